#pragma once

// CLI11's own words in the user's language: the frame of --help (its headings, the usage line,
// the value names) and its parse errors, which it writes in English.
#include <CLI/CLI.hpp>

#include <string>

namespace orvilen::run {

// CLI11's help as it lays it out, with its words translated and its columns counted in
// characters, not bytes, so that Cyrillic lines up.
class TCliFormatter : public CLI::Formatter {
 public:
  TCliFormatter();
  std::string make_group(std::string group, bool isPositional,
                         std::vector<const CLI::Option*> options) const override;
  std::string make_option(const CLI::Option* option, bool isPositional) const override;
  std::string make_option_name(const CLI::Option* option, bool isPositional) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
};

// The message of CLI11's error, translated: the names and values it quotes stay as they are.
// A message of a form it does not know stays as CLI11 wrote it.
std::string CliErrorText(const CLI::App& app, const CLI::Error& error);

}  // namespace orvilen::run
