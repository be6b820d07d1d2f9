// The text of an error as the user sees it, the same in the window's box and in a headless
// replay's report.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "orvilen/arith.h"
#include "orvilen/cancel.h"
#include "orvilen/errortext.h"

namespace orvilen {
namespace {

std::optional<std::string> TextOf(const std::function<void()>& fail) {
  try {
    fail();
  } catch (...) {
    return CurrentErrorText();
  }
  ADD_FAILURE() << "nothing was thrown";
  return std::nullopt;
}

TEST(ErrorText, EachKindOfFailureHasItsTextOrNone) {
  const struct {
    const char* Name;
    std::function<void()> Throw;
    std::optional<std::string> Text;
  } cases[] = {
      {"program error", [] { throw TError(kRangeCheckError); }, "Range check error"},
      {"no memory", [] { throw std::bad_alloc(); }, "Out of memory"},
      {"library error", [] { throw std::runtime_error("Bad thing (x)"); }, "Bad thing (x)"},
      {"foreign object", [] { throw 42; }, "Unknown error"},
      {"silent abort", [] { throw TAbort(); }, std::nullopt},
      {"frame cancelled", [] { throw TCancelled(); }, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TextOf(c.Throw), c.Text) << c.Name;
}

TEST(ErrorText, APeriodComesOnlyAfterACharacterAboveIt) {
  const struct {
    std::string In, Out;
  } cases[] = {
      {"Range check error", "Range check error."},
      {"(Null) into type (Integer)", "(Null) into type (Integer)"},
      {"Done.", "Done."},
      {"", ""},
      {"Stop!", "Stop!"},     // '!' comes before '.'
      {"path/", "path/."},    // '/' comes after it
      {"code 1", "code 1."},  // so do the digits
      {"Ошибка", "Ошибка."},  // and every byte of a letter beyond ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(WithFinalPeriod(c.In), c.Out) << c.In;
}

}  // namespace
}  // namespace orvilen
