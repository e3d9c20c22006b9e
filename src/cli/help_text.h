// help_text.h: both programs' --help and command-line errors in the reader's language: CLI11's
// own words (Usage, OPTIONS, REQUIRED, ...) through the catalog, columns laid out in cells.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace i18n {

// CLI11's help with its fixed words translated and its columns as wide in terminal cells as
// in English, whatever the bytes of a translated word.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();
  std::string make_option(const CLI::Option* opt, bool positional) const override;
  std::string make_option_opts(const CLI::Option* opt) const override;
  std::string make_subcommand(const CLI::App* sub) const override;

 private:
  std::string row(const std::string& name, const std::string& description) const;
};

// Sets the translated formatter, group names and help text on `app`; called before its
// options and commands are added, which take them over.
void TranslateHelp(CLI::App& app);
// The help flag's group and text in the commands added since, which CLI11 gives its own.
void TranslateCommandsHelp(CLI::App& app);

// The message of a command line CLI11 refused, in the reader's language where it is one
// of CLI11's usual ones (an unknown argument, a missing or wrong value), else as CLI11 said it.
std::string ParseErrorText(const CLI::ParseError& e);
// The same, with the arguments `app` did not expect named in the order they were typed:
// CLI11 2.1 names them last first.
std::string ParseErrorText(const CLI::ParseError& e, const CLI::App& app);

}  // namespace i18n
