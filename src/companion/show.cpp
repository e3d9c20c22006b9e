// show FILE N, show FILE --name LASTNAME: one tenant's every field, one a line.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "register/i18n.h"
#include "shell.h"

namespace {

struct ShowOptions {
  std::string file;
  int number = 0;
  std::string name;
  bool raw = false;
};

// Whether any byte behind the field's NUL is other than the blanks and NULs that the blank
// record and the line editor leave there.
template <std::size_t N>
bool holdsMoreBehindNul(const char (&field)[N]) {
  const std::size_t length = strnlen(field, N);
  for (std::size_t i = length; i < N; ++i)
    if (field[i] != ' ' && field[i] != '\0') return true;
  return false;
}

template <std::size_t N>
std::string hexBytes(const char (&field)[N]) {
  std::string out;
  char byte[4];
  for (std::size_t i = 0; i < N; ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(field[i]));
    out += byte;
  }
  return out;
}

class Card {
 public:
  explicit Card(bool raw) : raw_(raw) {}

  void line(const std::string& label, const std::string& value) {
    const std::size_t cells = Cells(label);
    out_ += label + ':' + std::string(cells < kLabelWidth ? kLabelWidth - cells : 1, ' ') + value;
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
    out_ += '\n';
  }

  // A text field: its text, and what a reader cannot see in it.
  template <std::size_t N>
  void text(const std::string& label, const char (&field)[N]) {
    std::string value = Utf8Text(field);
    if (!HasNul(field))
      value += "  (no NUL: all " + std::to_string(N) + " bytes)";
    else if (holdsMoreBehindNul(field) && !raw_)
      value += "  (more behind its NUL: --raw shows it)";
    line(label, value);
    if (raw_ && (!HasNul(field) || holdsMoreBehindNul(field))) line("  " + heading(N_("bytes")), hexBytes(field));
  }

  void answer(const std::string& label, BOOL flag) {
    line(label, flag == TRUE ? "yes" : flag == FALSE ? "no" : std::to_string(flag) + " (neither yes nor no)");
  }

  const std::string& text() const { return out_; }

  // A label in UTF-8 like the values beside it, whatever the locale's character set.
  static std::string heading(const char* label) { return i18n::Utf8(_(label)); }

 private:
  static constexpr std::size_t kLabelWidth = 14;
  bool raw_;
  std::string out_;
};

int runShow(const ShowOptions& o) {
  RegisterRead reg;
  if (!ReadRegisterFile(o.file, reg)) return kDataProblem;
  const int tenants = static_cast<int>(reg.records.size());
  int n = o.number;
  if (!o.name.empty()) {
    n = 0;
    for (int i = 0; i < tenants && n == 0; ++i)
      if (HasLastName(reg.records[static_cast<std::size_t>(i)], o.name)) n = i + 1;
    if (n == 0) return Fail(Shown(o.file), i18n::Format(_("no tenant has the last name %s"), {o.name}));
  } else if (n < 1 || n > tenants) {
    return Fail(Shown(o.file), i18n::Format(ngettext("no tenant %s: the register holds %s",
                                                     "no tenant %s: the register holds %s", static_cast<unsigned long>(tenants)),
                                            {std::to_string(n), std::to_string(tenants)}));
  }
  const TenantRecord& r = reg.records[static_cast<std::size_t>(n - 1)];
  Card card(o.raw);
  // the labels are for people and translated; the values stay as scripts read them
  card.line(Card::heading(N_("Tenant")), std::to_string(n) + " of " + std::to_string(tenants));
  card.text(Card::heading(N_("Last name")), r.zLastName);
  card.text(Card::heading(N_("First name")), r.zFirstName);
  card.text(Card::heading(N_("Patronymic")), r.zName);
  card.text(Card::heading(N_("Address")), r.zAddr);
  card.answer(Card::heading(N_("Gas")), r.zUsl.gaz);
  card.answer(Card::heading(N_("Water")), r.zUsl.water);
  card.answer(Card::heading(N_("Light")), r.zUsl.light);
  card.text(Card::heading(N_("Gas tariff")), r.zTar.gaz);
  card.text(Card::heading(N_("Water tariff")), r.zTar.water);
  card.text(Card::heading(N_("Light tariff")), r.zTar.light);
  card.text(Card::heading(N_("Services")), r.zUVal);
  card.line(Card::heading(N_("Monthly sum")), std::to_string(r.zMonthInfo));
  std::fwrite(card.text().data(), 1, card.text().size(), stdout);
  return WholeOrTold(o.file, reg);
}

}  // namespace

Command AddShowCommand(CLI::App& app) {
  auto o = std::make_shared<ShowOptions>();
  CLI::App* show = app.add_subcommand("show", _("one tenant's every field"));
  show->add_option("FILE", o->file, _("the register file (- for standard input)"))->required();
  CLI::Option* number = show->add_option("N", o->number, _("the tenant's number in the list, from 1"));
  CLI::Option* name =
      show->add_option("--name", o->name, _("the first tenant with exactly this last name (case counts)"));
  number->excludes(name);
  show->add_flag("--raw", o->raw,
                 _("also the bytes of every text field that holds more than blanks behind its NUL "
                   "or has no NUL"));
  show->footer(_(
      "One field a line, as the tenant card shows them and more: the answers, the tariffs,\n"
      "the service letters and the monthly sum. Give N or --name."));
  return {show, [o, number, name] {
            if (number->count() == 0 && name->count() == 0) {
              std::fprintf(stderr, "tenants-file: %s\n%s\n", _("show needs N or --name"),
                           _("Try 'tenants-file show --help'."));
              return kUsage;
            }
            return runShow(*o);
          }};
}
