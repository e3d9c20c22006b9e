// The command line: CLI11 for the options, the box's own rules for the file name.
#include "program/5_loop/command_line.h"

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

#include "base/cp866.h"
#include "cli/help_text.h"
#include "base/i18n.h"

namespace {

constexpr std::size_t kBoxChars = 12;  // what the "Open a file" box holds
constexpr int kUsageError = 2;
constexpr const char* kUsage = N_("Usage: tenants [OPTIONS] [FILE]");

constexpr const char* kFooter = N_(
    "FILE is opened at start as if F3 had been pressed and FILE typed into the \"Open a\n"
    "file\" box; a path the box cannot hold is opened as it is, and the boxes show\n"
    "its last part. A FILE that does not exist yet starts an empty register that F2\n"
    "saves there.\n"
    "\n"
    "Keys: Insert add a tenant, F6 or Enter correct it, Delete delete it,\n"
    "Alt-Backspace bring back the last deleted, Up/Down move, PgUp/PgDn a page,\n"
    "Home/End (also with Ctrl) the first/last tenant, F7 find, F4 card, F5\n"
    "receipt, Alt-F5 receipt on the printer, F2 save, F3 open, Alt-F3 close, F8\n"
    "debug line, F10 menus, F1 about, Ctrl-Z suspend, Alt-X quit (save first).\n"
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

// The name in code page 866 as the box holds it once typed, or "" when the box cannot hold
// it whole: more than 12 characters, or one that cannot be typed there.
std::string boxName(const std::string& arg) {
  const std::optional<std::u32string> text = decode(arg);
  if (!text || text->size() > kBoxChars) return {};
  std::string bytes;
  for (char32_t ch : *text) {
    const int byte = cp866::fromUnicode(ch);
    // 0xFF (the no-break space) ends the box's field as the end of input does.
    if (byte < 0 || byte == 0xFF) return {};
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

// The name a path shows in the boxes and the debug line: its last part, cut to what the
// box holds, a character the box cannot show as '?'.
std::string nameOfPath(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  std::string last = path;
  if (end != std::string::npos) {
    const std::size_t slash = path.rfind('/', end);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    last = path.substr(start, end + 1 - start);
  }
  std::string bytes;
  const std::optional<std::u32string> text = decode(last);
  if (text) {
    for (char32_t ch : *text) {
      const int byte = cp866::fromUnicode(ch);
      bytes += byte < 0 || byte == 0xFF ? '?' : static_cast<char>(byte);
    }
  } else {
    for (unsigned char c : last) bytes += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return bytes.substr(0, kBoxChars);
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
    if (file.empty()) return wrong(err, _("the file name is empty"), false);
    line.file = boxName(file);
    if (line.file.empty()) {
      line.path = file;
      line.file = nameOfPath(file);
    }
  }
  return line;
}
