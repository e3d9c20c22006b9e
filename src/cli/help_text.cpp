// CLI11's help and errors through the catalog.
#include "cli/help_text.h"

#include <regex>
#include <sstream>
#include <vector>

#include "base/i18n.h"

namespace i18n {

namespace {

// The type names CLI11 shows after an option, and the validators' names.
const char* typeWord(const std::string& word) {
  // Matching is exact and case-sensitive. The null for any other word tells typeName to copy that
  // word unchanged.
  if (word == "TEXT") return _("TEXT");
  if (word == "INT") return _("INT");
  if (word == "UINT") return _("UINT");
  if (word == "CHAR") return _("CHAR");
  return nullptr;
}

// "TEXT:{csv,json}" with each known word translated.
std::string typeName(const std::string& name) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = name.find(':', from);
    // For "TEXT:{csv,json}" the colon is at 4, so the first word is "TEXT" and `from` becomes 5;
    // the next search finds no colon, npos takes the rest, and "{csv,json}" is copied as it
    // stands.
    const std::string word = name.substr(from, colon == std::string::npos ? colon : colon - from);
    const char* translated = typeWord(word);
    out += translated != nullptr ? translated : word;
    if (colon == std::string::npos) return out;
    out += ':';
    from = colon + 1;
  }
}

}  // namespace

// The labels are looked up once, here, so the locale and the text domain must be set before a
// formatter is built.
HelpFormatter::HelpFormatter() {
  label("Usage", _("Usage"));
  label("OPTIONS", _("OPTIONS"));
  label("SUBCOMMAND", _("COMMAND"));
  label("SUBCOMMANDS", _("COMMAND"));
  label("Positionals", _("Positionals"));
  label("REQUIRED", _("REQUIRED"));
  label("Needs", _("Needs"));
  label("Excludes", _("Excludes"));
}

std::string HelpFormatter::row(const std::string& name, const std::string& description) const {
  // CLI11 pads in bytes; a translated word of two-byte letters would push its text right
  const std::string left = "  " + name;
  // With a column width of 30, a left part of 20 cells gets 10 spaces; one of 30 or more puts the
  // description on a line of its own, indented by 30.
  const std::size_t cells = Cells(left);
  std::string out = left;
  if (!description.empty()) {
    if (cells >= column_width_)
      out += "\n" + std::string(column_width_, ' ');
    else
      out += std::string(column_width_ - cells, ' ');
    for (char c : description) {
      out += c;
      if (c == '\n') out += std::string(column_width_, ' ');
    }
  }
  return out + "\n";
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool positional) const {
  return row(make_option_name(opt, positional) + make_option_opts(opt), make_option_desc(opt));
}

// An option text set on the option replaces everything else here, the Needs and Excludes lists
// included.
std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
  // CLI11's own layout, with the type name's words translated
  if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
  std::ostringstream out;
  // Size 0 is a flag, which takes no value: type, default, count and REQUIRED are left out, but
  // Needs and Excludes still follow.
  if (opt->get_type_size() != 0) {
    if (!opt->get_type_name().empty()) out << " " << typeName(opt->get_type_name());
    if (!opt->get_default_str().empty()) out << "=" << opt->get_default_str();
    // Tested before the minimum, so an unlimited option that needs at least 2 values shows "..."
    // and not " x 2".
    if (opt->get_expected_max() == CLI::detail::expected_max_vector_size)
      out << " ...";
    else if (opt->get_expected_min() > 1)
      out << " x " << opt->get_expected();
    if (opt->get_required()) out << " " << get_label("REQUIRED");
  }
  if (!opt->get_needs().empty()) {
    out << " " << get_label("Needs") << ":";
    for (const CLI::Option* op : opt->get_needs()) out << " " << op->get_name();
  }
  if (!opt->get_excludes().empty()) {
    out << " " << get_label("Excludes") << ":";
    for (const CLI::Option* op : opt->get_excludes()) out << " " << op->get_name();
  }
  return out.str();
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  return row(sub->get_display_name(true), sub->get_description());
}

// CLI11 copies the formatter, option defaults and group into a subcommand when it is added, so
// this must run before the subcommands are defined.
void TranslateHelp(CLI::App& app) {
  app.formatter(std::make_shared<HelpFormatter>());
  app.option_defaults()->group(_("Options"));
  app.group(_("Subcommands"));
  TranslateCommandsHelp(app);
}

void TranslateCommandsHelp(CLI::App& app) {
  // The help option is created with its app, before the defaults above change, so its group is set
  // directly. The pointer is null where an app has no help option.
  if (CLI::Option* help = app.get_help_ptr())
    help->group(_("Options"))->description(_("Print this help message and exit"));
  // An empty filter gives every subcommand defined so far; called without an argument, it would
  // give only those parsed. Ones added later need another call.
  for (CLI::App* sub : app.get_subcommands({})) TranslateCommandsHelp(*sub);
}

std::string ParseErrorText(const CLI::ParseError& e) {
  // A named copy, because the match results point into this string.
  const std::string what = e.what();
  struct Pattern {
    std::regex english;
    const char* message;
  };
  // the texts of CLI11 2.x that a wrong command line of these programs meets, as CLI11
  // words them: in English the message stays CLI11's own
  static const Pattern patterns[] = {
      {std::regex("The following argument was not expected: (.*)"),
       N_("The following argument was not expected: %s")},
      {std::regex("The following arguments were not expected: (.*)"),
       N_("The following arguments were not expected: %s")},
      {std::regex("A subcommand is required"), N_("A subcommand is required")},
      {std::regex("(.*) is required"), N_("%s is required")},
      {std::regex("(.*) requires (.*)"), N_("%s requires %s")},
      {std::regex("(.*) excludes (.*)"), N_("%s excludes %s")},
      {std::regex("(.*): ([0-9]+) required (.*) missing"), N_("%s: %s required %s missing")},
      {std::regex("Could not convert: (.*) = (.*)"), N_("Could not convert: %s = %s")},
      {std::regex("(.*): (.*) not in \\{(.*)\\}"), N_("%s: %s not in {%s}")},
  };
  std::smatch m;
  // The first full match wins, so order matters: "A subcommand is required" would also fit "(.*)
  // is required", which would leave "A subcommand" in English.
  for (const Pattern& p : patterns) {
    if (!std::regex_match(what, m, p.english)) continue;
    // "--year: 1 required INT missing" gives "--year", "1" and "INT". Groups a pattern lacks stay
    // empty, and Format ignores arguments its message does not use.
    std::string parts[3];
    for (std::size_t i = 1; i < m.size() && i <= 3; ++i) parts[i - 1] = m[i].str();
    return Format(_(p.message), {parts[0], parts[1], parts[2]});
  }
  return what;
}

std::string ParseErrorText(const CLI::ParseError& e, const CLI::App& app) {
  const std::vector<std::string> rest = app.remaining(true);
  // The cast needs the error as it was caught by reference; a copy sliced to ParseError would fall
  // through to the pattern table.
  if (dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr || rest.empty()) return ParseErrorText(e);
  std::string typed;
  for (const std::string& arg : rest) typed += (typed.empty() ? "" : " ") + arg;
  // The count is of arguments, not words: one quoted argument with a space in it still takes the
  // singular.
  return Format(rest.size() > 1 ? _("The following arguments were not expected: %s")
                                : _("The following argument was not expected: %s"),
                {typed});
}

}  // namespace i18n
