#include "orvilen/i18n.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orvilen {

namespace {

constexpr const char* kDomain = "orvilen";

// Where the catalogues stand relative to the program: <prefix>/bin/x and <prefix>/share/locale.
std::string CataloguesBesideProgram() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path folder = program.parent_path().parent_path() / "share" / "locale";
  if (!std::filesystem::is_directory(folder, error)) return {};
  return folder.string();
}

}  // namespace

void StartTranslation() {
  // Only the messages and the character set: the numbers that the runner writes keep their
  // decimal point whatever the locale.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  std::string folder = CataloguesBesideProgram();
  if (folder.empty()) folder = ORVILEN_LOCALE_DIR;
  bindtextdomain(kDomain, folder.c_str());
  // The texts go to UTF-8 terminals and into Qt's QString::fromUtf8 whatever the locale's
  // character set.
  bind_textdomain_codeset(kDomain, "UTF-8");
}

void UseRussianTexts() {
  // LANGUAGE beats the locale for gettext, but only where the messages' locale is not "C".  Set
  // once: a second call, after QApplication has set the locale from the environment again, only
  // mends the messages' locale.
  const char* language = std::getenv("LANGUAGE");
  if (language == nullptr || std::strcmp(language, "ru") != 0) setenv("LANGUAGE", "ru", 1);
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
    std::setlocale(LC_MESSAGES, "C.UTF-8");
}

const char* Tr(const char* english) {
  return dgettext(kDomain, english);
}

std::string Subst(std::string_view text, std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> values(args);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (next >= '1' && next <= '9' && static_cast<size_t>(next - '1') < values.size()) {
        out += values[static_cast<size_t>(next - '1')];
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace orvilen
