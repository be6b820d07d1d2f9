// orvilen-run as a user runs it: the same options give the same bytes; its session replays to
// the same CSV; bad options and bad files exit 2 naming them, a failing frame exits 1 with the
// window's message and its frame.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct TResult {
  int Exit = -1;
  std::string Err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() /
          ("orvilen-run-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Runs orvilen-run with `args` (already quoted for the shell), standard error to a file.
  TResult Run(const std::string& args) const {
    const fs::path err = Dir / "stderr";
    const std::string command = std::string(ORVILEN_RUN_PATH) + " " + args + " 2>" + err.string();
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(err)};
  }
  std::string In(const char* name) const { return (Dir / name).string(); }

  fs::path Dir;
};

TEST_F(RunnerTest, TheSameOptionsGiveTheSameBytes) {
  const std::string options =
      "--speed 3 --flicker 40 --seed 77 --frames 400 --capture-at 3 --sums --format json";
  for (const char* n : {"1", "2"}) {
    const std::string s = n;
    ASSERT_EQ(
        Run(options + " --csv " + In(("a" + s + ".csv").c_str()) + " --summary " +
            In(("a" + s + ".json").c_str()) + " --save-session " + In(("a" + s + ".jsonl").c_str()))
            .Exit,
        0);
  }
  for (const char* f : {"a%.csv", "a%.json", "a%.jsonl"}) {
    std::string one = f, two = f;
    one.replace(one.find('%'), 1, "1");
    two.replace(two.find('%'), 1, "2");
    EXPECT_EQ(Slurp(Dir / one), Slurp(Dir / two)) << f;
    EXPECT_FALSE(Slurp(Dir / one).empty()) << f;
  }
  // The session it wrote replays, checking every frame, to the same CSV and summary.
  ASSERT_EQ(
      Run(In("a1.jsonl") + " --format json --csv " + In("b.csv") + " --summary " + In("b.json"))
          .Exit,
      0);
  // But for the settings line, which says what it was made from.
  auto rows = [](const std::string& csv) { return csv.substr(csv.find('\n')); };
  EXPECT_EQ(rows(Slurp(Dir / "b.csv")), rows(Slurp(Dir / "a1.csv")));
  EXPECT_EQ(Slurp(Dir / "b.json"), Slurp(Dir / "a1.json"));
  EXPECT_NE(Slurp(Dir / "a1.json").find("\"frames_guided\":397"), std::string::npos)
      << Slurp(Dir / "a1.json");
}

TEST_F(RunnerTest, ExitsNameWhatWentWrong) {
  {
    std::ofstream out(In("bad.jsonl"));
    out << "{\"orvilen_session\":1}\n";
  }
  {
    std::ofstream out(In("notjson.jsonl"));
    out << "{\"orvilen_session\":1,\"background\":0,\"face\":0,\"images\":[[1,1],[1,1],[1,1]],"
           "\"boxes\":{\"cxSpinEdit1\":50,\"cxSpinEdit2\":50,\"cxSpinEdit3\":1000,"
           "\"cxSpinEdit4\":800,\"cxSpinEdit5\":5,\"cxSpinEdit6\":20,\"camera_h\":640,"
           "\"camera_v\":480,\"camera_pos_h\":1,\"camera_pos_v\":1,\"hold_h\":1,\"hold_v\":1,"
           "\"GidErrorH\":null,\"GidErrorV\":null}}\nnot json\n";
  }
  struct TCase {
    std::string Args;
    int Exit;
    std::string Err;  // what standard error holds
  };
  const TCase cases[] = {
      {"--stars many", 2, "--stars"},
      {"--frames -3", 2, "--frames"},
      {"--no-such-option", 2, "--no-such-option"},
      {"--hold 3 4", 2, "--capture-at"},
      {"--format xml", 2, "--format"},
      {In("missing.jsonl"), 2, "missing.jsonl"},
      {In("bad.jsonl") + " --stars 3", 2, "--stars"},
      {In("bad.jsonl"), 2, "bad.jsonl:1: \"background\" is missing"},
      {In("notjson.jsonl"), 2, "notjson.jsonl:2: not JSON"},
      {"--frames 4 --camera-x 99999999999 --summary none", 1,
       "orvilen-run: frame 1: Range check error.\n"},
      {"--frames 2 --sky-width 0 --summary none", 1, "orvilen-run: frame 0: Range check error.\n"},
      {"--frames 5 --summary none", 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args);
    const TResult r = Run(c.Args);
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    if (c.Err.empty())
      EXPECT_EQ(r.Err, "");
    else
      EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
  }
}

}  // namespace
