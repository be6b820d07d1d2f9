// The texts outside the window: English as written, Russian from the built catalogue when the
// window asks for it, values put where each language wants them.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "orvilen/i18n.h"
#include "orvilen/session.h"
#include "orvilen/sessionfile.h"

namespace orvilen {
namespace {

TEST(Subst, PutsEachValueWhereItsNumberStands) {
  const struct {
    const char* Text;
    std::initializer_list<std::string_view> Args;
    const char* Expected;
  } cases[] = {
      {"frame %1 comes after frame %2", {"2", "3"}, "frame 2 comes after frame 3"},
      {"после %2 идёт %1", {"a", "b"}, "после b идёт a"},
      {"%1%1", {"x"}, "xx"},
      {"100%% of %1", {"frames"}, "100% of frames"},
      {"%3 has no value", {"a"}, "%3 has no value"},  // left as it is
      {"ends in %", {"a"}, "ends in %"},
      {"%1", {"%2"}, "%2"},  // a value is not read again
  };
  for (const auto& c : cases) EXPECT_EQ(Subst(c.Text, c.Args), c.Expected) << c.Text;
}

std::string ReadError(const std::string& text) {
  std::istringstream in(text);
  try {
    ReadSession(in, "s.jsonl");
  } catch (const TSessionError& e) {
    return e.what();
  }
  return "(read)";
}

std::string Header() {
  const std::string text = SessionText(TSession());
  return text.substr(0, text.find('\n') + 1);
}

// Russian as the window asks for it, and back to the locale the test found afterwards.
class RussianTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* language = std::getenv("LANGUAGE")) Language_ = language;
    Messages_ = std::setlocale(LC_MESSAGES, nullptr);
    StartTranslation();
    UseRussianTexts();
  }
  void TearDown() override {
    if (Language_)
      setenv("LANGUAGE", Language_->c_str(), 1);
    else
      unsetenv("LANGUAGE");
    std::setlocale(LC_MESSAGES, Messages_.c_str());
  }

 private:
  std::optional<std::string> Language_;
  std::string Messages_;
};

TEST_F(RussianTexts, TheSessionReadersReasonsAreRussianWithTheirValues) {
  const std::string h = Header();
  const struct {
    std::string Text;
    const char* Expected;
  } cases[] = {
      {"", "s.jsonl:1: файл пуст"},
      {"hello\n", "s.jsonl:1: не JSON"},
      {h + "{\"f\":0,\"action\":\"bar\",\"bar\":1,\"position\":2147483648}\n{\"end\":0}\n",
       "s.jsonl:2: «position» вне допустимых значений (-2147483648 .. 2147483647)"},
      {h + "{\"f\":3,\"action\":\"stop\"}\n{\"f\":2,\"action\":\"stop\"}\n{\"end\":3}\n",
       "s.jsonl:3: кадр 2 идёт после кадра 3"},
      {h + "{\"f\":0,\"action\":\"jump\"}\n{\"end\":0}\n",
       "s.jsonl:2: неизвестное действие «jump»"},
      {"{\"orvilen_session\":3}\n", "s.jsonl:1: сеанс версии 3, а программа читает версии 1 и 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadError(c.Text), c.Expected);
  // The pictures' names are translated one by one; the field the program reads stays English.
  const TSessionMismatch mismatch(4, 25, "sky, object view", {0, 2});
  EXPECT_STREQ(mismatch.what(), "кадр 25: изображение неба, вида объекта расходится с записанным");
  EXPECT_EQ(mismatch.Which, "sky, object view");
}

// A test run, like a program that never asked for a language, reads English.
TEST(EnglishTexts, AreTheSourcesOwn) {
  EXPECT_EQ(ReadError("hello\n"), "s.jsonl:1: not JSON");
  EXPECT_STREQ(TSessionMismatch(4, 25, "camera", {1}).what(),
               "frame 25: the camera differs from the recorded one");
}

}  // namespace
}  // namespace orvilen
