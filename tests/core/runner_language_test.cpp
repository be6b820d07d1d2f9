// orvilen-run speaks the locale's language: Russian on a Russian desktop, in its help, CLI11's
// words and errors, its own errors and the session reader's, and its text summary; English on
// an English one.  Only what is typed or read by programs stays as it is: option names, values,
// file names, the program's name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

struct TOutput {
  int Code = -1;
  std::string Text;  // standard output and standard error
};

// Runs the built runner in `lang` (LANG; nothing else of the locale set), from `dir`.
TOutput RunIn(const std::string& lang, const fs::path& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir.string() +
      "' && env -u LC_ALL -u LC_MESSAGES -u LC_CTYPE -u LANGUAGE LANG=" + lang + " " +
      ORVILEN_RUN_PATH + " " + args + " 2>&1";
  TOutput out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    out.Text.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  out.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool HasCyrillic(const std::string& text) {
  // Cyrillic letters are U+0400..U+04FF: lead bytes 0xD0..0xD3 in UTF-8.
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xD0 && b <= 0xD3) return true;
  }
  return false;
}

// The English words left in a Russian text: Latin words of two letters or more that are not an
// option, a file name, a value typed as it stands, a name the program does not translate or an
// abbreviation Russian astronomers write in Latin (RA and Dec for the axes, cos).
std::set<std::string> EnglishWords(const std::string& text) {
  static const std::set<std::string> kKept = {"CSV",   "JSON",   "json",    "text", "none", "true",
                                              "false", "SIGINT", "SIGTERM", "RA",   "Dec",  "cos"};
  std::set<std::string> found;
  const std::regex token("[^\\s]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), token);
       it != std::sregex_iterator(); ++it) {
    const std::string t = it->str();
    // Options, the program's name, paths, the boxes' own names, values as typed («xml») and
    // the sets of values.
    if (t.find_first_of("-/_{.") != std::string::npos || t.find("«") != std::string::npos) continue;
    static const std::regex word("[A-Za-z]{2,}");
    for (auto w = std::sregex_iterator(t.begin(), t.end(), word); w != std::sregex_iterator(); ++w)
      if (!kKept.count(w->str())) found.insert(w->str());
  }
  return found;
}

// The window's own messages, which stay word for word as the window writes them.
std::string WithoutTheWindowsMessages(const std::string& text) {
  return std::regex_replace(text, std::regex("Range check error\\."), "");
}

// The text without its «…» quotes: the window's captions that the English text names.
std::string Unquoted(const std::string& text) {
  std::string out;
  size_t from = 0;
  for (size_t open; (open = text.find("«", from)) != std::string::npos;) {
    const size_t close = text.find("»", open);
    if (close == std::string::npos) break;
    out += text.substr(from, open - from);
    from = close + std::string("»").size();
  }
  return out + text.substr(from);
}

class RunnerLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Russian locale must be there for a Russian desktop to be played.
    const std::string was = std::setlocale(LC_MESSAGES, nullptr);
    const bool russian = std::setlocale(LC_MESSAGES, "ru_RU.UTF-8") != nullptr;
    std::setlocale(LC_MESSAGES, was.c_str());
    if (!russian) GTEST_SKIP() << "the locale ru_RU.UTF-8 is not installed (locales-all)";
    Dir = fs::temp_directory_path() / ("orvilen-run-language-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    std::ofstream(Dir / "empty.jsonl").flush();
    std::ofstream(Dir / "hello.jsonl") << "hello\n";
    std::ofstream(Dir / "badlab.jsonl")
        << "{\"orvilen_session\":2,\"lab\":{\"seeing_arcsec\":\"x\"}}\n";
  }
  void TearDown() override {
    if (!Dir.empty()) fs::remove_all(Dir);
  }
  fs::path Dir;
};

TEST_F(RunnerLanguage, SpeaksTheLocalesLanguageEverywhereAUserReads) {
  const struct {
    const char* Args;
    int Code;
    std::vector<std::string> Russian, English;  // phrases each output holds
  } cases[] = {
      {"--help",
       0,
       {"Использование: ", "[ПАРАМЕТРЫ] [сеанс]", "\nАргументы:\n", "\nПараметры:\n",
        "  сеанс СЕАНС:ФАЙЛ  ", "Показать эту справку и выйти",
        "кадров в секунду («Частота кадров»); целое число (64 бита) (по умолчанию 50)",
        "  --csv ФАЙЛ  ", "--progress Исключает: --quiet", "Код возврата: 0 — прогон выполнен",
        "\nЛаборатория гидирования:\n", "  --dec-deg ЧИСЛО:ЧИСЛО от -90 до 90\n",
        "  --focal-mm ЧИСЛО:НЕОТРИЦАТЕЛЬНОЕ\n", "  --pe ЧИСЛО x 3  ",
        "  --resist-frames ЦЕЛОЕ:ЦЕЛОЕ от 1 до 100000\n"},
       {"Usage: ", "[OPTIONS] [session]", "\nPositionals:\n", "\nOptions:\n",
        "  session SESSION:FILE  ", "Print this help message and exit",
        "frame rate, frames a second («Частота кадров»); a whole number (64 bits) (default 50)",
        "  --csv FILE  ", "--progress Excludes: --quiet", "Exit status: 0 the run ran",
        "\nGuiding lab:\n", "  --dec-deg FLOAT:FLOAT in [-90 - 90]\n",
        "  --focal-mm FLOAT:NONNEGATIVE\n", "  --pe FLOAT x 3  ",
        "  --resist-frames INT:INT in [1 - 100000]\n"}},
      {"--bogus",
       2,
       {"orvilen-run: Неизвестный или лишний аргумент: --bogus\n"
        "Список параметров выводит --help.\n"},
       {"orvilen-run: The following argument was not expected: --bogus\n"
        "Run with --help for the options.\n"}},
      {"--csv",
       2,
       {"orvilen-run: --csv: не задано значение ФАЙЛ\n"},
       {"orvilen-run: --csv: 1 required FILE missing\n"}},
      {"--hold 1",
       2,
       {"--hold: значений нужно не меньше 2, а задано 1\n"},
       {"--hold: At least 2 required but received 1\n"}},
      {"--format xml",
       2,
       {"--format: «xml» — не одно из {text,json}\n"},
       {"--format: xml not in {text,json}\n"}},
      {"--quiet --progress",
       2,
       {"--progress и --quiet нельзя задать вместе\n"},
       {"--progress excludes --quiet\n"}},
      {"--rate x",
       2,
       {"--rate: «x» — не целое число от "},
       {"--rate: \"x\" is not a whole number from "}},
      {"--hold 1 2",
       2,
       {"--hold задаётся только вместе с --capture-at\n"},
       {"--hold needs --capture-at\n"}},
      {"missing.jsonl",
       2,
       {"orvilen-run: сеанс: нет файла missing.jsonl\n"},
       {"orvilen-run: session: File does not exist: missing.jsonl\n"}},
      {"empty.jsonl",
       2,
       {"orvilen-run: empty.jsonl:1: файл пуст\n"},
       {"orvilen-run: empty.jsonl:1: the file is empty\n"}},
      {"hello.jsonl",
       2,
       {"orvilen-run: hello.jsonl:1: не JSON\n"},
       {"orvilen-run: hello.jsonl:1: not JSON\n"}},
      {"badlab.jsonl",
       2,
       {"orvilen-run: badlab.jsonl:1: «lab»: «seeing_arcsec» — не число\n"},
       {"orvilen-run: badlab.jsonl:1: \"lab\": \"seeing_arcsec\" is not a number\n"}},
      {"--pe 1 2 3 4",
       2,
       {"orvilen-run: --pe: по три числа на каждую гармонику\n"},
       {"orvilen-run: --pe: takes three numbers a harmonic\n"}},
      // The lab's checks: nan is no number in a range, and zero is the bound written out.
      {"--dec-deg nan",
       2,
       {"orvilen-run: --dec-deg: «nan» — не число от -90 до 90\n"},
       {"orvilen-run: --dec-deg: \"nan\" is not a number from -90 to 90\n"}},
      {"--focal-mm -1",
       2,
       {"orvilen-run: --focal-mm: «-1» — не неотрицательное число\n"},
       {"orvilen-run: --focal-mm: \"-1\" is not a number of zero or more\n"}},
      {"--csv . --frames 1",
       2,
       {"orvilen-run: --csv: . — папка\n"},
       {"orvilen-run: --csv: . is a folder\n"}},
      // The window's own message stays as the window writes it; the frame is named in Russian.
      {"--rate 3000000000 --frames 2 --no-fps",
       1,
       {"orvilen-run: кадр 0: Range check error.\n", "кадров: 0\n", "СКО h: —\n"},
       {"orvilen-run: frame 0: Range check error.\n", "frames: 0\n", "rms h: —\n"}},
      {"--frames 40 --capture-at 2 --no-fps",
       0,
       {"кадров: 40\n", "охват: кадры с 3 по 40, все «Запуски» (1)\n",
        "кадров с гидированием: 38\n", " пкс\n", "потери звезды, кадры:"},
       {"frames: 40\n", "covers: frames 3 to 40, every Start (1)\n", "frames guided: 38\n", " px\n",
        "lost at frame:"}},
      // The lab's lines: the scale of 1000 mm and 5 µm, a frame of 1/50 s.
      {"--frames 40 --capture-at 2 --no-fps --focal-mm 1000 --pixel-um 5",
       0,
       {"лаб. масштаб: 1.031325 ″/пкс\n", "лаб. время кадра: 0.020000 с\n",
        "лаб. СКО по RA: ", " пкс (", "лаб. дрейф по Dec: "},
       {"lab scale: 1.031325 ″/px\n", "lab frame time: 0.020000 s\n", "lab rms ra: ", " px (",
        "lab drift dec: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const TOutput ru = RunIn("ru_RU.UTF-8", Dir, c.Args);
    const TOutput en = RunIn("C.UTF-8", Dir, c.Args);
    EXPECT_EQ(ru.Code, c.Code) << ru.Text;
    EXPECT_EQ(en.Code, c.Code) << en.Text;
    EXPECT_TRUE(HasCyrillic(Unquoted(ru.Text))) << ru.Text;
    const auto english = EnglishWords(WithoutTheWindowsMessages(ru.Text));
    EXPECT_TRUE(english.empty()) << ::testing::PrintToString(english) << " in\n" << ru.Text;
    EXPECT_FALSE(HasCyrillic(Unquoted(en.Text))) << en.Text;
    for (const auto& phrase : c.Russian)
      EXPECT_NE(ru.Text.find(phrase), std::string::npos) << phrase << " in\n" << ru.Text;
    for (const auto& phrase : c.English)
      EXPECT_NE(en.Text.find(phrase), std::string::npos) << phrase << " in\n" << en.Text;
  }
}

// The columns of the help line up in characters, whatever the bytes of the words before them.
TEST_F(RunnerLanguage, TheHelpsColumnsLineUpInRussian) {
  for (const char* lang : {"ru_RU.UTF-8", "C.UTF-8"}) {
    SCOPED_TRACE(lang);
    const TOutput help = RunIn(lang, Dir, "--help");
    std::set<size_t> columns;
    const std::regex line("\n(  [^ \n][^\n]*?  +)[^ \n]");
    for (auto it = std::sregex_iterator(help.Text.begin(), help.Text.end(), line);
         it != std::sregex_iterator(); ++it) {
      size_t width = 0;
      for (const char ch : (*it)[1].str()) width += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      columns.insert(width);
    }
    EXPECT_EQ(columns, std::set<size_t>{30}) << help.Text;
  }
}

}  // namespace
