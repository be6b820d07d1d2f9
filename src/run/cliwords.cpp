/*
 * Puts CLI11's help and parse errors into the user's language. The formatter loads its translated
 * labels once, when it is made, and overrides the steps of CLI11's layout that write names,
 * columns and group headings. CliErrorText matches the English message against a table of patterns
 * and fills the quoted parts into the translated sentence. Both go through TypeName and the
 * formatter's labels, so an error names a value as the help does.
 */
#include "cliwords.h"

#include <regex>
#include <sstream>
#include <utility>

#include "texts.h"

namespace orvilen::run {

namespace {

// The words CLI11 puts in the help, each under its own English as the label's key: headings,
// the usage line's, the names of values and of the positional argument.
constexpr const char* kLabels[] = {
    TrLater("Usage"),    TrLater("OPTIONS"),  TrLater("Positionals"), TrLater("Options"),
    TrLater("REQUIRED"), TrLater("Excludes"), TrLater("Needs"),       TrLater("Env"),
    TrLater("FILE"),     TrLater("SESSION"),  TrLater("TEXT"),        TrLater("session"),
    TrLater("FLOAT"),    TrLater("INT"),      TrLater("NONNEGATIVE"), TrLater("Guiding lab"),
};

// Characters, not bytes: a UTF-8 continuation byte starts no character.
size_t Width(const std::string& text) {
  size_t n = 0;
  // In "é", bytes 0xC3 0xA9, the second gives 0x80 under the mask and is not counted, so the width
  // is 1.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// One part of a value's name: a label, or a range check's "FLOAT in [-90 - 90]".
std::string TypePart(const CLI::Formatter& f, const std::string& part) {
  static const std::regex range("(\\S+) in \\[(.*) - (.*)\\]");
  std::smatch m;
  // The pattern wants spaces around the middle dash, so the minus sign in "-90 - 90" stays with
  // its number: the groups are FLOAT, -90 and 90. Only the first goes through the labels.
  if (std::regex_match(part, m, range))
    return Say(Tr("%1 in [%2 - %3]"), {f.get_label(m[1].str()), m[2].str(), m[3].str()});
  return f.get_label(part);
}

// The value's name with each part (the type and its checks, "SESSION:FILE") translated.
std::string TypeName(const CLI::Formatter& f, const std::string& type) {
  std::string out;
  size_t from = 0;
  while (true) {
    const size_t colon = type.find(':', from);
    // At the last part colon is npos, and substr cuts the overlong count at the end of the text.
    // "SESSION:FILE" gives the parts from 0 and from 8.
    out += TypePart(f, type.substr(from, colon - from));
    if (colon == std::string::npos) break;
    out += ':';
    from = colon + 1;
  }
  return out;
}

}  // namespace

TCliFormatter::TCliFormatter() {
  // Tr runs here, so the language has to be set before a formatter is made; main calls
  // StartTranslation first.
  for (const char* key : kLabels) label(key, Tr(key));
}

std::string TCliFormatter::make_group(std::string group, bool isPositional,
                                      std::vector<const CLI::Option*> options) const {
  // Only the heading is translated. The options keep the English group name, which
  // LabSettingsFromOptions compares with "Guiding lab".
  return CLI::Formatter::make_group(get_label(group), isPositional, std::move(options));
}

std::string TCliFormatter::make_option(const CLI::Option* option, bool isPositional) const {
  // CLI11's layout (detail::format_help) with the first column measured in characters.
  const std::string name = "  " + make_option_name(option, isPositional) + make_option_opts(option);
  const std::string description = make_option_desc(option);
  const size_t width = get_column_width();
  std::string out = name;
  if (!description.empty()) {
    // A name that fills the column sends the description to a line of its own; a name of 12
    // characters in a column of 30 gets 18 spaces.
    if (Width(name) >= width)
      out += "\n" + std::string(width, ' ');
    else
      out += std::string(width - Width(name), ' ');
    for (const char c : description) {
      out += c;
      if (c == '\n') out += std::string(width, ' ');
    }
  }
  return out + "\n";
}

std::string TCliFormatter::make_option_name(const CLI::Option* option, bool isPositional) const {
  // Only the positional's name is a word for the user to read; dashed names are typed as they
  // stand and must not be translated.
  if (isPositional) return get_label(option->get_name(true, false));
  return option->get_name(false, true);
}

std::string TCliFormatter::make_option_opts(const CLI::Option* option) const {
  // CLI11's own, with the value's name and the words translated.
  if (!option->get_option_text().empty()) return " " + option->get_option_text();
  std::ostringstream out;
  // A flag has type size 0 and takes no value, so it shows no value name, default, count or
  // REQUIRED.
  if (option->get_type_size() != 0) {
    if (!option->get_type_name().empty()) out << " " << TypeName(*this, option->get_type_name());
    if (!option->get_default_str().empty()) out << "=" << option->get_default_str();
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size)
      out << " ...";
    else if (option->get_expected_min() > 1)
      out << " x " << option->get_expected();
    if (option->get_required()) out << " " << get_label("REQUIRED");
  }
  if (!option->get_envname().empty())
    out << " (" << get_label("Env") << ":" << option->get_envname() << ")";
  if (!option->get_needs().empty()) {
    out << " " << get_label("Needs") << ":";
    for (const CLI::Option* other : option->get_needs()) out << " " << other->get_name();
  }
  if (!option->get_excludes().empty()) {
    out << " " << get_label("Excludes") << ":";
    for (const CLI::Option* other : option->get_excludes()) out << " " << other->get_name();
  }
  return out.str();
}

std::string CliErrorText(const CLI::App& app, const CLI::Error& error) {
  const std::string english = error.what();
  const auto formatter = app.get_formatter();
  // An option's name as the help shows it: the positional argument's is translated.
  auto name = [&](const std::string& n) { return formatter ? formatter->get_label(n) : n; };
  auto type = [&](const std::string& t) {
    const auto* f = dynamic_cast<const CLI::Formatter*>(formatter.get());
    return f ? TypeName(*f, t) : t;
  };
  // CLI11's messages (CLI/Error.hpp, CLI/Validators.hpp), each with its English as written there.
  struct TForm {
    const char* Pattern;
    const char* Text;  // the English, %1 .. %3 the pattern's groups
    int Names;         // the first this many groups are options' names
    int Type = 0;      // the group, from 1, that is a value's name
  };
  // The first pattern that fits wins, so a wide one such as the last must come after narrower ones
  // it could also match.
  static const TForm kForms[] = {
      {"The following argument was not expected: (.*)",
       TrLater("The following argument was not expected: %1"), 0},
      {"The following arguments were not expected: (.*)",
       TrLater("The following arguments were not expected: %1"), 0},
      {"(\\S+): At least (\\d+) required but received (\\d+)",
       TrLater("%1: At least %2 required but received %3"), 1},
      {"(\\S+): At Most (\\d+) required but received (\\d+)",
       TrLater("%1: At Most %2 required but received %3"), 1},
      {"(\\S+): (\\d+) required (.*) missing", TrLater("%1: %2 required %3 missing"), 1, 3},
      {"Expected exactly (\\d+) arguments to (\\S+), got (\\d+)",
       TrLater("Expected exactly %1 arguments to %2, got %3"), 0},
      {"Expected at least (\\d+) arguments to (\\S+), got (\\d+)",
       TrLater("Expected at least %1 arguments to %2, got %3"), 0},
      {"(\\S+) was given a disallowed flag override",
       TrLater("%1 was given a disallowed flag override"), 1},
      {"(\\S+) excludes (\\S+)", TrLater("%1 excludes %2"), 2},
      {"(\\S+) requires (\\S+)", TrLater("%1 requires %2"), 2},
      {"(\\S+) is required", TrLater("%1 is required"), 1},
      {"Could not convert: (\\S+) = (.*)", TrLater("Could not convert: %1 = %2"), 1},
      {"The value (.*) is not an allowed value for (\\S+)",
       TrLater("The value %1 is not an allowed value for %2"), 0},
      {"(\\S+): too many inputs for a flag", TrLater("%1: too many inputs for a flag"), 1},
      {"(\\S+): Should be true/false or a number", TrLater("%1: Should be true/false or a number"),
       1},
      {"(\\S+): File does not exist: (.*)", TrLater("%1: File does not exist: %2"), 1},
      {"(\\S+): File is actually a directory: (.*)",
       TrLater("%1: File is actually a directory: %2"), 1},
      {"(\\S+): Value (.*) not in range (.*) to (.*)",
       TrLater("%1: Value %2 not in range %3 to %4"), 1},
      {"(\\S+): (.*) not in (\\{.*\\})", TrLater("%1: %2 not in %3"), 1},
  };
  for (const TForm& form : kForms) {
    const std::regex pattern(form.Pattern);
    std::smatch m;
    // The whole message must fit, or a pattern such as "(\S+) is required" could catch a piece of
    // a longer one.
    if (!std::regex_match(english, m, pattern)) continue;
    std::string values[4];
    // m[0] is the whole message, so group i lands in values[i - 1]. For "--quiet excludes
    // --progress" m.size() is 3, both groups count as names, and the last two values stay empty.
    for (size_t i = 1; i < m.size() && i <= 4; ++i)
      values[i - 1] = static_cast<int>(i) <= form.Names ? name(m[i].str()) : m[i].str();
    // In "--csv: 1 required FILE missing" group 3 is the value's name, so values[2] goes through
    // TypeName and reads as it does in the help.
    if (form.Type > 0) values[form.Type - 1] = type(values[form.Type - 1]);
    return Say(Tr(form.Text), {values[0], values[1], values[2], values[3]});
  }
  return english;
}

}  // namespace orvilen::run
