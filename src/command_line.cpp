// The command line: CLI11 for the options, the box's own rules for the file name.
#include "command_line.h"

#include <langinfo.h>
#include <locale.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <ostream>
#include <string>

#include "register/cp866.h"
#include "register/help_text.h"
#include "register/i18n.h"

namespace {

constexpr int kBoxChars = 12;  // what the "Open a file" box holds
constexpr int kUsageError = 2;
constexpr const char* kUsage = N_("Usage: tenants [OPTIONS] [FILE]");

constexpr const char* kFooter = N_(
    "FILE is opened at start as if F3 had been pressed and FILE typed into the \"Open a\n"
    "file\" box: at most 12 characters, all of code page 866. A FILE that does not exist\n"
    "yet starts an empty register that F2 saves under that name.\n"
    "\n"
    "Keys: Insert add a tenant, Delete delete it, Up/Down move, PgUp/PgDn a page,\n"
    "Home/End (also with Ctrl) the first/last tenant, F7 find, F4 card, F5 receipt,\n"
    "F2 save, F3 open, Alt-F3 close, F8 debug line, F10 menus, F1 about, Ctrl-Z\n"
    "suspend, Alt-X quit (save first).\n"
    "\n"
    "Manual: man tenants. The register from the shell: tenants-file --help.");

// Decodes in the locale's character set for as long as it lives; the C locale's ASCII is
// taken to be UTF-8, as nearly every terminal is.
class ArgumentLocale {
 public:
  ArgumentLocale() {
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") != 0) return;
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8_ != static_cast<locale_t>(0)) old_ = uselocale(utf8_);
  }
  ~ArgumentLocale() {
    if (utf8_ == static_cast<locale_t>(0)) return;
    uselocale(old_);
    freelocale(utf8_);
  }
  ArgumentLocale(const ArgumentLocale&) = delete;
  ArgumentLocale& operator=(const ArgumentLocale&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(0);
  locale_t old_ = static_cast<locale_t>(0);
};

std::optional<std::u32string> decode(const std::string& bytes) {
  std::u32string text;
  std::mbstate_t state{};
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    wchar_t ch = 0;
    const std::size_t n = std::mbrtowc(&ch, p, left, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0)
      return std::nullopt;
    text += static_cast<char32_t>(ch);
    p += n;
    left -= n;
  }
  return text;
}

std::string codePoint(char32_t ch) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(ch));
  return buf;
}

// A character as the user's terminal can show it without acting on it.
std::string shown(char32_t ch) {
  if (!std::iswprint(static_cast<wint_t>(ch))) return codePoint(ch);
  char buf[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(ch), &state);
  if (n == static_cast<std::size_t>(-1)) return codePoint(ch);
  return "'" + std::string(buf, n) + "'";
}

// The name for messages: its printable characters, anything else as a code.
std::string shownName(const std::string& bytes, const std::optional<std::u32string>& text) {
  std::string out;
  if (!text) {
    for (unsigned char c : bytes) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(buf);
    }
    return out;
  }
  for (char32_t ch : *text) {
    const std::string s = shown(ch);
    out += s[0] == '\'' ? s.substr(1, s.size() - 2) : s;
  }
  return out;
}

// The name in code page 866 as the box would hold it once typed, or "" with `why` set.
std::string boxName(const std::string& arg, std::string& why) {
  const std::optional<std::u32string> text = decode(arg);
  const std::string name = shownName(arg, text);
  if (!text) {
    why = i18n::Format(_("%s: not a name in the character set of the locale"), {name});
    return {};
  }
  if (text->empty()) {
    why = _("the file name is empty");
    return {};
  }
  if (text->size() > kBoxChars) {
    why = i18n::Format(ngettext("%s: %s character; the \"Open a file\" box holds at most 12",
                                "%s: %s characters; the \"Open a file\" box holds at most 12", text->size()),
                       {name, std::to_string(text->size())});
    return {};
  }
  std::string bytes;
  for (char32_t ch : *text) {
    const int byte = cp866::fromUnicode(ch);
    // 0xFF (the no-break space) ends the box's field as the end of input does.
    if (byte < 0 || byte == 0xFF) {
      const bool printable = byte < 0 && std::iswprint(static_cast<wint_t>(ch));
      why = printable ? i18n::Format(_("%s: %s is not in code page 866"), {name, shown(ch)})
                      : i18n::Format(_("%s: %s cannot be typed into the \"Open a file\" box"), {name, codePoint(ch)});
      return {};
    }
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

std::string lowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// A wrong command line: one line that says why, then the usage unless the name was wrong.
CommandLine wrong(std::ostream& err, const std::string& why, bool usage) {
  err << "tenants: " << why << "\n";
  if (usage) err << _(kUsage) << "\n" << _("Run 'tenants --help' for the options and keys.") << "\n";
  CommandLine line;
  line.run = false;
  line.status = kUsageError;
  return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err) {
  CLI::App app{_("tenants: the tenant register of a housing office, full screen (80 x 25)."),
               "tenants"};
  i18n::TranslateHelp(app);
  app.set_version_flag("--version", "tenants " TENANTS_VERSION,
                       _("Display program version information and exit"));
  app.footer(_(kFooter));
  std::string file;
  bool noMouse = false;
  app.get_formatter()->column_width(14);
  CLI::Option* fileOption = app.add_option(_("FILE"), file, _("the register file to open at start"))->type_name("");
  app.add_flag("--no-mouse", noMouse, _("leave the mouse to the terminal and its selection"));
  const ArgumentLocale locale;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help or --version
    CommandLine line;
    line.run = false;
    line.status = app.exit(e, out, err);
    return line;
  } catch (const CLI::ParseError& e) {
    // the message quotes the arguments, which may hold anything
    const std::string what = i18n::ParseErrorText(e, app);
    return wrong(err, lowerFirst(shownName(what, decode(what))), true);
  }
  CommandLine line;
  line.mouse = !noMouse;
  if (fileOption->count() > 0) {
    std::string why;
    line.file = boxName(file, why);
    if (line.file.empty()) return wrong(err, why, false);
  }
  return line;
}
