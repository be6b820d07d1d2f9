#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvilen {

// Texts for people outside the window (the session reader's reasons, orvilen-run's help and
// errors) are written in English and translated through gettext, domain "orvilen", from the
// catalogues of po/ (po/README.md).  The locale decides the language; the window asks for
// Russian whatever it says, since all its other texts are Russian.
//
// Mark a text with Tr("...") where it is used, so that xgettext finds it; a text with values
// takes them as %1, %2, ... through Subst, so that a translation may put them in its own order.

// Binds the catalogues and takes the language from the environment: the locale's messages and
// character set only (LC_MESSAGES, LC_CTYPE), so that printf's numbers keep their point.
// The catalogues are looked for beside the program first (<program's folder>/../share/locale,
// which is where the build puts them and where a package installs them), then in the folder the
// build was configured to install them to.  Call it once, at the start, before any thread.
void StartTranslation();

// From here on the core's texts are Russian, whatever the locale: what the window calls after
// StartTranslation.  It sets LANGUAGE in the environment, so the first call comes before any
// thread; and where the messages' locale is "C", which gettext never translates, it makes it
// "C.UTF-8".  QApplication sets the locale from the environment again: call it once more after.
void UseRussianTexts();

// The translation of `english` in the current language, or `english` itself.
const char* Tr(const char* english);

// Marks a text that is translated later, where it is shown (Tr of the same text): it stays
// English where the program reads it.
constexpr const char* TrLater(const char* english) {
  return english;
}

// `text` with %1 .. %9 replaced by the arguments; %% is one %.  A number without an argument
// stays as it is.
std::string Subst(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace orvilen
