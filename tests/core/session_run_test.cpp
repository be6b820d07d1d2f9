// orvilen-run as a user runs it: the same options give the same bytes; its session replays to
// the same CSV; bad options and bad files exit 2 naming them, a failing frame exits 1 with the
// window's message and its frame.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvilen/guidingcsv.h"
#include "orvilen/sessionfile.h"
#include "support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orvilen;

// Run's findings about one child process: how it ended and what it wrote to standard error.
struct TResult {
  // Stays -1 when the child did not end by its own exit, for instance on a signal, so it can match
  // none of the expected codes 0, 1 and 2.
  int Exit = -1;
  std::string Err;
};

// Reads in binary so that a comparison is byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RunnerTest : public ::testing::Test {
 protected:
  // Runs orvilen-run with `args` (already quoted for the shell), standard error to a file.
  TResult Run(const std::string& args) const {
    const fs::path err = Dir / "stderr";
    const std::string command = std::string(ORVILEN_RUN_PATH) + " " + args + " 2>" + err.string();
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(err)};
  }
  std::string In(const char* name) const { return (Dir / name).string(); }
  std::string In(const std::string& name) const { return (Dir / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream out(Dir / name, std::ios::binary);
    out << text;
  }
  // The names in the folder: what a run left there.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir.Path()))
      if (entry.path().filename() != "stderr") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  const TScratchDir Dir;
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
    // The inner blocks close each stream, and so flush it, before a command reads the file.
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
  // Exit 2 stands for options and files refused before the run, exit 1 for a frame that failed
  // during it.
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
    // find("") succeeds on any text, so a case that expects silence has to compare the whole
    // output.
    if (c.Err.empty())
      EXPECT_EQ(r.Err, "");
    else
      EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
  }
}

// A run whose Start fails writes a session that replays to the same failure, and a session that
// goes on after its Start failed names that failure, not the frames that follow it.
TEST_F(RunnerTest, AFailedStartIsReplayedAndNamed) {
  const struct {
    const char* Args;
    const char* Message;
  } cases[] = {
      {"--rate 0", "frame 0: Floating point division by zero."},
      {"--sky-width 0", "frame 0: Range check error."},
      {"--stars 2147483648", "frame 0: Range check error."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const TResult made =
        Run(std::string(c.Args) + " --frames 100 --summary none --save-session " + In("f.jsonl"));
    EXPECT_EQ(made.Exit, 1) << made.Err;
    EXPECT_NE(made.Err.find(c.Message), std::string::npos) << made.Err;
    const std::string text = Slurp(Dir / "f.jsonl");
    EXPECT_NE(text.find("{\"end\":0}"), std::string::npos) << text;
    const TResult replayed = Run(In("f.jsonl") + " --summary none");
    EXPECT_EQ(replayed.Exit, 1) << replayed.Err;
    EXPECT_NE(replayed.Err.find(c.Message), std::string::npos) << replayed.Err;
    // A file that says frames ran after it, as earlier runners wrote: the cause comes first.
    std::string longer = text;
    longer.replace(longer.find("{\"end\":0}"), 9, "{\"end\":100}");
    Write("g.jsonl", longer);
    const TResult old = Run(In("g.jsonl") + " --summary none");
    EXPECT_EQ(old.Exit, 1) << old.Err;
    EXPECT_EQ(old.Err.find("orvilen-run: " + std::string(c.Message)), 0u) << old.Err;
  }
}

// The summary and the CSV cover every frame of every Start, numbered as the session numbers
// them, beyond the graph's window of frames.
// A Stop and a new Start between two frames: the Stop's mark goes with the run it ends, before
// the later Start's line, and that Start's own marks after it, as frames that wait in the
// stream do not change.
TEST_F(RunnerTest, TheMarksOfARunGoBeforeTheLineOfTheStartThatFollows) {
  ASSERT_EQ(Run("--frames 6 --capture-at 2 --summary none --save-session " + In("one.jsonl")).Exit,
            0);
  std::string text = Slurp(Dir / "one.jsonl");
  const size_t header = text.find('\n') + 1;
  std::string start = text.substr(header, text.find('\n', header) + 1 - header);
  start.replace(start.find("\"f\":0"), 5, "\"f\":4");
  text.erase(text.find("{\"end\":"));
  Write("two.jsonl", text + "{\"f\":4,\"action\":\"stop\"}\n" + start + "{\"end\":8}\n");
  const TResult r = Run(In("two.jsonl") + " --summary none --csv " + In("two.csv"));
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const std::string csv = Slurp(Dir / "two.csv");
  const size_t stop = csv.find("kind=stop\n"), line = csv.find("# start 2 after frame 4\n"),
               second = csv.find("kind=start\n", line);
  ASSERT_NE(stop, std::string::npos) << csv;
  ASSERT_NE(line, std::string::npos) << csv;
  EXPECT_LT(stop, line) << csv;
  EXPECT_NE(second, std::string::npos) << csv;
  EXPECT_EQ(csv.compare(csv.rfind('\n', second) + 1, 14, "# mark: frame="), 0) << csv;
}

TEST_F(RunnerTest, FiguresCoverEveryFrameOfEveryStart) {
  // The first Start loses its star at once; the second guides to the end.
  ASSERT_EQ(
      Run("--speed 20 --frames 100 --capture-at 3 --summary none --save-session " + In("a.jsonl"))
          .Exit,
      0);
  ASSERT_EQ(
      Run("--speed 1 --frames 100 --capture-at 3 --summary none --save-session " + In("b.jsonl"))
          .Exit,
      0);
  std::string first = Slurp(Dir / "a.jsonl"), second = Slurp(Dir / "b.jsonl");
  first.erase(first.find("{\"end\":"));
  second.erase(0, second.find('\n') + 1);  // the header
  for (const auto& [from, to] :
       {std::pair{"{\"f\":0,", "{\"f\":100,"}, std::pair{"{\"f\":3,", "{\"f\":103,"},
        std::pair{"{\"end\":100}", "{\"end\":200}"}})
    for (size_t at; (at = second.find(from)) != std::string::npos;)
      second.replace(at, std::string(from).size(), to);
  Write("two.jsonl", first + second);
  const TResult r = Run(In("two.jsonl") + " --format json --csv " + In("two.csv") + " --summary " +
                        In("two.json"));
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const std::string summary = Slurp(Dir / "two.json"), csv = Slurp(Dir / "two.csv");
  EXPECT_NE(summary.find("\"lost_at\":[4]"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"frames_guided\":97"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"covers\":{\"first_frame\":4,\"last_frame\":200,\"starts\":2}"),
            std::string::npos)
      << summary;
  // The second Start's line, its own marks, then its first guided frame.
  const size_t second2 = csv.find("\n# start 2 after frame 100\n");
  ASSERT_NE(second2, std::string::npos) << csv;
  size_t row = csv.find('\n', second2 + 1) + 1;
  while (csv.compare(row, 8, "# mark: ") == 0) row = csv.find('\n', row) + 1;
  EXPECT_EQ(csv.compare(row, 4, "104,"), 0) << csv.substr(second2, 400);
  EXPECT_NE(csv.find("\n200,4000000,"), std::string::npos);
  // The file reads back whole, its notes skipped, its marks in the session's numbering: the
  // second run's Start acts on frame 101, after the first run's Stop.
  std::istringstream in(csv);
  const TGuidingCsv read = ReadGuidingCsv(in);
  EXPECT_EQ(read.Frames.front().Frame, 4);
  EXPECT_EQ(read.Frames.back().Frame, 200);
  std::vector<std::pair<TMarkKind, int64_t>> starts;
  for (const TGuidingMark& m : read.Marks)
    if (m.Kind == TMarkKind::Start || m.Kind == TMarkKind::Stop)
      starts.push_back({m.Kind, m.Frame});
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.front(), std::pair(TMarkKind::Start, int64_t{1}));
  EXPECT_NE(std::find(starts.begin(), starts.end(), std::pair(TMarkKind::Start, int64_t{101})),
            starts.end())
      << csv.substr(0, 2000);

  // More frames than the graph keeps: all of them counted.
  const TResult longRun = Run("--speed 1 --frames 100010 --capture-at 3 --format json --csv " +
                              In("long.csv") + " --summary " + In("long.json"));
  ASSERT_EQ(longRun.Exit, 0) << longRun.Err;
  EXPECT_NE(Slurp(Dir / "long.json").find("\"frames_guided\":100007"), std::string::npos)
      << Slurp(Dir / "long.json");
  const std::string longCsv = Slurp(Dir / "long.csv");
  EXPECT_NE(longCsv.find("\n4,"), std::string::npos);
  EXPECT_NE(longCsv.find("\n100010,"), std::string::npos);
}

// Nothing guided is no figure, not perfect guiding; a capture that finds nothing says so.
TEST_F(RunnerTest, NothingGuidedGivesNoFigures) {
  const struct {
    const char* Args;
    const char* Json;
    const char* Text;
    const char* Err;
  } cases[] = {
      {"--frames 10 --capture-at 10", "\"rms_total\":null", "rms total: —\n", ""},
      {"--frames 10", "\"peak_h\":null", "peak h: —\n", ""},
      {"--frames 20 --capture-at 3 --hold 1000000 1000000", "\"captures_found_nothing\":1",
       "captures that found nothing: 1\n",
       "warning: the capture after frame 3 at 1000000 1000000 finds no star"},
      {"--frames 20 --capture-at 3", "\"captures_found_nothing\":0", "frames guided: 17\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const TResult json = Run(std::string(c.Args) + " --format json --summary " + In("s.json"));
    EXPECT_EQ(json.Exit, 0) << json.Err;
    EXPECT_NE(Slurp(Dir / "s.json").find(c.Json), std::string::npos) << Slurp(Dir / "s.json");
    EXPECT_NE(json.Err.find(c.Err), std::string::npos) << json.Err;
    if (!*c.Err) {
      EXPECT_EQ(json.Err, "");
    }
    ASSERT_EQ(Run(std::string(c.Args) + " --summary " + In("s.txt")).Exit, 0);
    EXPECT_NE(Slurp(Dir / "s.txt").find(c.Text), std::string::npos) << Slurp(Dir / "s.txt");
  }
}

// Outputs as a Unix tool writes them: checked, in place where they are not regular files,
// whole or not at all where they are; names that cannot be outputs refused before the run.
TEST_F(RunnerTest, OutputsAreWrittenWholeOrNotAtAll) {
  const std::string run = std::string(ORVILEN_RUN_PATH) + " --frames 200 --capture-at 3";
  const std::string expected = [&] {
    EXPECT_EQ(Run("--frames 200 --capture-at 3 --summary none --csv " + In("ref.csv")).Exit, 0);
    return Slurp(Dir / "ref.csv");
  }();
  ASSERT_FALSE(expected.empty());
  fs::remove(Dir / "ref.csv");
  fs::create_directory(Dir / "folder");
  Write("old.csv", "old\n");
  Write("input.jsonl", "{}\n");
  const struct {
    std::string Args;  // after the run's options, with the shell's redirections
    int Exit;
    const char* Err;
  } cases[] = {
      {"> /dev/full", 3, "standard output: cannot be written: No space left on device"},
      {"--csv - --summary none > /dev/full", 3, "No space left on device"},
      {"--csv " + In("folder"), 2, "is a folder"},
      {"--csv " + In("missing/x.csv"), 2, "does not exist"},
      {"--summary ''", 2, "--summary: the file name is empty"},
      {"--csv ''", 2, "--csv: the file name is empty"},
      {"--csv " + In("old.csv") + " --summary " + In("old.csv"), 2, "name the same file"},
      {"--csv " + In("new.csv") + " --save-session " + In("./new.csv"), 2, "name the same file"},
      // A file too large for the process's limit: the write fails, the old file stays.
      {"--csv " + In("old.csv") + " --summary none", 3, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const std::string limit = c.Exit == 3 && c.Args.find("old.csv") != std::string::npos
                                  ? "trap '' XFSZ; ulimit -f 4; "
                                  : "";
    const std::string err = In("stderr");
    const int status =
        std::system(("sh -c \"" + limit + run + " " + c.Args + " 2>" + err + "\"").c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.Exit) << Slurp(err);
    EXPECT_NE(Slurp(err).find(c.Err), std::string::npos) << Slurp(err);
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "input.jsonl", "old.csv"}));
    EXPECT_EQ(Slurp(Dir / "old.csv"), "old\n");
    EXPECT_TRUE(fs::is_empty(Dir / "folder"));
  }
  // Standard output's own file given as another output.
  const TResult own = Run("--frames 5 --csv " + In("own.csv") + " > " + In("own.csv"));
  EXPECT_EQ(own.Exit, 2);
  EXPECT_NE(own.Err.find("--summary and --csv name the same file"), std::string::npos) << own.Err;
  fs::remove(Dir / "own.csv");
  // The session being replayed is no output.
  ASSERT_EQ(Run("--frames 5 --summary none --save-session " + In("in.jsonl")).Exit, 0);
  const TResult self = Run(In("in.jsonl") + " --csv " + In("in.jsonl"));
  EXPECT_EQ(self.Exit, 2);
  EXPECT_NE(self.Err.find("is the session being read"), std::string::npos) << self.Err;
  fs::remove(Dir / "in.jsonl");

  // Written in place: a FIFO stays one and its reader gets the CSV; a process substitution
  // and /dev/stdout take it as standard output does.
  ASSERT_EQ(::mkfifo(In("fifo").c_str(), 0600), 0);
  std::string fromFifo;
  std::thread reader([&] { fromFifo = Slurp(Dir / "fifo"); });
  EXPECT_EQ(Run("--frames 200 --capture-at 3 --summary none --csv " + In("fifo")).Exit, 0);
  reader.join();
  EXPECT_EQ(fromFifo, expected);
  EXPECT_TRUE(fs::is_fifo(Dir / "fifo"));
  fs::remove(Dir / "fifo");
  // /dev/fd/1 rather than /dev/stdout: the same link into /proc, but a runner that wrongly
  // renames a file over it fails there instead of replacing the system's /dev/stdout.
  for (const std::string& to :
       {"--csv >(cat > " + In("sub.csv") + ")", "--csv /dev/fd/1 > " + In("sub.csv")}) {
    SCOPED_TRACE(to);
    fs::remove(Dir / "sub.csv");
    const int status = std::system(
        ("bash -c '" + run + " --summary none " + to + "; s=$?; wait; exit $s'").c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    for (int i = 0; i < 100 && Slurp(Dir / "sub.csv").size() < expected.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Slurp(Dir / "sub.csv"), expected);
  }
  fs::remove(Dir / "sub.csv");
  // A symlink is followed: the link stays, its target gets the text.
  fs::create_symlink("target.csv", Dir / "link.csv");
  EXPECT_EQ(Run("--frames 200 --capture-at 3 --summary none --csv " + In("link.csv")).Exit, 0);
  EXPECT_TRUE(fs::is_symlink(Dir / "link.csv"));
  EXPECT_EQ(Slurp(Dir / "target.csv"), expected);
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "input.jsonl", "link.csv", "old.csv",
                                               "target.csv"}));
}

// Values out of range are refused with the range in words; --version and the help say what
// the program and its options are.
TEST_F(RunnerTest, OptionsAreCheckedAndDescribed) {
  const struct {
    std::string Args;
    std::string Err;
  } cases[] = {
      {"--frames 9223372036854775808",
       "--frames: \"9223372036854775808\" is not a whole number from 0 to 9223372036854775807"},
      {"--frames -1", "--frames: \"-1\" is not a whole number from 0 to 9223372036854775807"},
      {"--camera-x 99999999999999999999999",
       "--camera-x: \"99999999999999999999999\" is not a whole number from "
       "-9223372036854775808 to 9223372036854775807"},
      {"--rate ''", "--rate: \"\" is not a whole number"},
      {"--seed 4294967296", "--seed: \"4294967296\" is not a whole number from 0 to 4294967295"},
      {"--frames 10 --capture-at 11", "--capture-at: \"11\" is not a whole number from 0 to 10"},
      {"--capture-at 3 --hold 1 2147483648", "--hold: \"2147483648\" is not a whole number"},
      {"--speed 1.5", "--speed: \"1.5\" is not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const TResult r = Run(c.Args + " --summary " + In("s"));
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(Dir / "s"));
  }
  EXPECT_EQ(Run("--version > " + In("version")).Exit, 0);
  EXPECT_EQ(Slurp(Dir / "version").rfind("orvilen-run ", 0), 0u) << Slurp(Dir / "version");
  EXPECT_EQ(Run("--help > " + In("help")).Exit, 0);
  const std::string help = Slurp(Dir / "help");
  for (const char* words : {"frame rate, frames a second", "«Частота кадров»", "«Скорость звезд»",
                            "pixels", "Exit status", "3 an output could not be written"})
    EXPECT_NE(help.find(words), std::string::npos) << words;
  EXPECT_EQ(help.find("cxSpinEdit"), std::string::npos) << help;
}

// Every box of the table is an option, named in the help and on both manual pages, or a key of
// the settings line, with the value its option gave.
TEST_F(RunnerTest, EveryBoxOfTheTableIsAnOptionAndASetting) {
  ASSERT_EQ(Run("--help > " + In("help")).Exit, 0);
  const std::string help = Slurp(Dir / "help");
  const std::string page = Slurp(fs::path(ORVILEN_SOURCE_DIR) / "packaging/orvilen-run.1");
  const std::string russianPage =
      Slurp(fs::path(ORVILEN_SOURCE_DIR) / "packaging/ru/orvilen-run.1");
  std::string options;
  std::vector<std::string> given;
  int64_t value = 20;
  for (const TControlDesign& d : ControlDesigns()) {
    if (d.Option.empty()) continue;
    SCOPED_TRACE(d.Option);
    const std::string option(d.Option);
    const std::string defaultWords =
        "(default " + (d.Default ? std::to_string(*d.Default) : std::string("empty")) + ")";
    const size_t at = help.find("  " + option + " N ");
    ASSERT_NE(at, std::string::npos) << help;
    const std::string entry = help.substr(at, help.find("\n  -", at + 1) - at);
    EXPECT_NE(entry.find(std::string(d.Meaning).substr(0, 20)), std::string::npos) << entry;
    EXPECT_NE(entry.find(defaultWords), std::string::npos) << entry;
    std::string escaped;  // as a manual page writes it
    for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(escaped), std::string::npos) << escaped;
    EXPECT_NE(russianPage.find(escaped), std::string::npos) << escaped;
    options += " " + option + " " + std::to_string(value);
    given.push_back(" " + std::string(d.SettingKey) + "=" + std::to_string(value) + " ");
    value += 7;
  }
  EXPECT_FALSE(given.empty());
  Run(options + " --frames 0 --summary none --csv " + In("c.csv"));
  const std::string csv = Slurp(Dir / "c.csv");
  const std::string settings = csv.substr(0, csv.find('\n')) + " ";
  for (const std::string& part : given)
    EXPECT_NE(settings.find(part), std::string::npos) << part << " in " << settings;
  size_t last = 0;  // every box, in the table's order
  for (const TControlDesign& d : ControlDesigns()) {
    const size_t at = settings.find(" " + std::string(d.SettingKey) + "=");
    ASSERT_NE(at, std::string::npos) << d.SettingKey << " in " << settings;
    EXPECT_GT(at, last) << d.SettingKey;
    last = at;
  }
}

// The CSV's first line says what made the run; its time counts microseconds of the rate.
TEST_F(RunnerTest, TheCsvSaysWhatMadeIt) {
  ASSERT_EQ(Run("--rate 2000 --seed 9 --camera-x 5 --frames 20 --capture-at 3 --hold 300 60 "
                "--summary none --csv " +
                In("c.csv"))
                .Exit,
            0);
  std::string csv = Slurp(Dir / "c.csv");
  const std::string settings = csv.substr(0, csv.find('\n'));
  for (const char* part : {"version=", " seed=9 ", " frame_rate=2000 ", " camera_x=5 ",
                           " camera_y=1 ", " capture_at=3 ", " hold=300,60 ", " frames=20"})
    EXPECT_NE(settings.find(part), std::string::npos) << part << " in " << settings;
  ASSERT_EQ(Run("--rate 2000 --frames 20 --capture-at 3 --summary none --csv " + In("c.csv")).Exit,
            0);
  csv = Slurp(Dir / "c.csv");
  EXPECT_NE(csv.find(" hold=star "), std::string::npos);
  // 500 microseconds a frame at 2000 frames a second, not the timer's whole milliseconds.
  EXPECT_NE(csv.find("\n4,2000,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n20,10000,"), std::string::npos) << csv;
}

// Progress shows on standard error when asked for, and not when silenced.  The runs last a few
// seconds, past the second before progress shows: frames that guide nothing draw nothing, so the
// stars' moves are what takes the time.
TEST_F(RunnerTest, ProgressShowsWhenAsked) {
  const TResult shown = Run("--frames 300000 --stars 500 --summary none --progress");
  EXPECT_EQ(shown.Exit, 0);
  EXPECT_NE(shown.Err.find("frames a second"), std::string::npos) << shown.Err;
  EXPECT_NE(shown.Err.find("left"), std::string::npos) << shown.Err;
  const TResult quiet = Run("--frames 300000 --stars 500 --summary none --quiet");
  EXPECT_EQ(quiet.Err, "");
}

// SIGINT and SIGTERM end the run at the next frame with the outputs of what ran.
TEST_F(RunnerTest, ASignalEndsTheRunWithWhatRan) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string csv = In("i.csv"), summary = In("i.json"), saved = In("i.jsonl");
    std::vector<std::string> args = {ORVILEN_RUN_PATH,
                                     "--frames",
                                     "1000000000",
                                     "--capture-at",
                                     "3",
                                     "--format",
                                     "json",
                                     "--csv",
                                     csv,
                                     "--summary",
                                     summary,
                                     "--save-session",
                                     saved,
                                     "--quiet"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ORVILEN_RUN_PATH, nullptr, &attr, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    // Once it is guiding: the CSV has rows.
    for (int i = 0; i < 500 && Slurp(csv).size() < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (const auto& entry : fs::directory_iterator(Dir.Path()))
        if (entry.path().filename().string().starts_with(".i.csv."))
          if (fs::file_size(entry.path()) > 100) i = 1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    const std::string json = Slurp(summary), rows = Slurp(csv);
    EXPECT_NE(json.find("\"interrupted\":true"), std::string::npos) << json;
    EXPECT_NE(rows.find("\n# interrupted after frame "), std::string::npos);
    // The session saved ends where the run did, and replays to the same rows.
    const TResult replay = Run(saved + " --csv " + In("r.csv") + " --summary none");
    EXPECT_EQ(replay.Exit, 0) << replay.Err;
    const std::string again = Slurp(Dir / "r.csv");
    auto body = [](std::string text) {
      text.erase(0, text.find('\n'));
      const size_t note = text.find("\n# interrupted");
      if (note != std::string::npos) text.erase(note + 1, text.find('\n', note + 1) - note);
      return text;
    };
    EXPECT_EQ(body(again), body(rows));
    EXPECT_GT(body(rows).size(), 1000u);
  }
}

// A session repeats no key, and holds no more events than its bound.
TEST_F(RunnerTest, SessionsRefuseTwiceGivenKeysAndEndlessEvents) {
  ASSERT_EQ(Run("--frames 5 --summary none --save-session " + In("s.jsonl")).Exit, 0);
  const std::string text = Slurp(Dir / "s.jsonl");
  const struct {
    std::string From, To, Err;
  } cases[] = {
      {"{\"end\":5}", "{\"end\":5,\"end\":6}", "s2.jsonl:3: the key \"end\" is given twice"},
      {"\"cxSpinEdit1\":50,", "\"cxSpinEdit1\":50,\"cxSpinEdit1\":60,",
       "s2.jsonl:1: the key \"cxSpinEdit1\" is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.To);
    std::string changed = text;
    changed.replace(changed.find(c.From), c.From.size(), c.To);
    Write("s2.jsonl", changed);
    const TResult r = Run(In("s2.jsonl") + " --summary none");
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
  }
  std::string many = text.substr(0, text.find("{\"end\""));
  for (int i = 0; i < 11; ++i) many += "{\"f\":0,\"action\":\"stop\"}\n";
  std::istringstream in(many + "{\"end\":0}\n");
  try {
    orvilen::ReadSession(in, "many", 10);
    ADD_FAILURE() << "read without complaint";
  } catch (const orvilen::TSessionError& e) {
    EXPECT_NE(std::string(e.what()).find("many:12: more than 10 events"), std::string::npos)
        << e.what();
  }
}

// Whatever an option set does, the session it writes replays to the same exit, messages,
// summary and rows: edge values of every kind, as a user's script may give them.
TEST_F(RunnerTest, EverySessionWrittenReplaysAsItRan) {
  const char* sets[] = {
      "--rate -1",
      "--rate 2147483648",
      "--rate 1000000",
      "--stars 0",
      "--stars -5",
      "--sky-width 1 --sky-height 1",
      "--sky-height -2147483648",
      "--camera-width 0",
      "--camera-height 9223372036854775807",
      "--camera-x -100 --camera-y 5000",
      "--camera-x 2147483647",
      "--speed -7 --flicker -3",
      "--speed 2147483647",
      "--flicker 1000",
      "--capture-at 0",
      "--capture-at 30",
      "--capture-at 3 --hold -1 -1",
      "--capture-at 3 --hold 2147483647 0",
      "--seed 0 --capture-at 3",
      "--seed 4294967295 --capture-at 3",
  };
  for (const char* set : sets) {
    SCOPED_TRACE(set);
    const std::string run = std::string(set) + " --frames 30 --format json";
    const TResult made = Run(run + " --summary " + In("a.json") + " --csv " + In("a.csv") +
                             " --save-session " + In("a.jsonl"));
    EXPECT_TRUE(made.Exit == 0 || made.Exit == 1) << made.Err;
    const TResult again =
        Run(In("a.jsonl") + " --format json --summary " + In("b.json") + " --csv " + In("b.csv"));
    EXPECT_EQ(again.Exit, made.Exit) << again.Err;
    // The warnings of the capture's aim are the options' own; the messages of the steps agree.
    auto steps = [](const std::string& err) {
      std::string kept;
      std::istringstream lines(err);
      for (std::string line; std::getline(lines, line);)
        if (line.find("warning:") == std::string::npos) kept += line + "\n";
      return kept;
    };
    EXPECT_EQ(steps(again.Err), steps(made.Err));
    // But for the frames asked: the options asked for 30, the session for those that ran.
    auto ran = [](std::string json) {
      const size_t at = json.find("\"frames_asked\":");
      return json.erase(at, json.find(',', at) - at);
    };
    EXPECT_EQ(ran(Slurp(Dir / "b.json")), ran(Slurp(Dir / "a.json")));
    auto rows = [](const std::string& csv) { return csv.substr(csv.find('\n')); };
    EXPECT_EQ(rows(Slurp(Dir / "b.csv")), rows(Slurp(Dir / "a.csv")));
  }
}

}  // namespace
