// show FILE N, show FILE --name LASTNAME: one tenant's every field, one a line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "subcommands.h"
#include "base/i18n.h"
#include "register/tenant_fields.h"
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
bool holdsMoreBehindNul(const char* field, std::size_t size) {
  const std::size_t length = strnlen(field, size);
  for (std::size_t i = length; i < size; ++i)
    if (field[i] != ' ' && field[i] != '\0') return true;
  return false;
}

std::string hexBytes(const char* field, std::size_t size) {
  std::string out;
  char byte[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(field[i]));
    out += byte;
  }
  return out;
}

class Card {
 public:
  // The values stand in one column, two blanks past the longest label and its colon.
  explicit Card(bool raw) : raw_(raw), labelWidth_(Cells(message(N_("Tenant"))) + 3) {
    for (const TenantField& f : kTenantFields) labelWidth_ = std::max(labelWidth_, Cells(message(f.label)) + 3);
  }

  void line(const std::string& label, const std::string& value) {
    const std::size_t cells = Cells(label);
    out_ += label + ':' + std::string(cells + 1 < labelWidth_ ? labelWidth_ - cells - 1 : 1, ' ') + value;
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
    out_ += '\n';
  }

  // A text field: its text, and what a reader cannot see in it.
  void text(const std::string& label, const char* field, std::size_t size) {
    std::string value = Utf8Of(FieldText(field, size));
    if (!HasNul(field, size))
      value += "  " + i18n::Format(message(N_("(no NUL: all %s bytes)")).c_str(), {std::to_string(size)});
    else if (holdsMoreBehindNul(field, size) && !raw_)
      value += "  " + message(N_("(more behind its NUL: --raw shows it)"));
    line(label, value);
    if (raw_ && (!HasNul(field, size) || holdsMoreBehindNul(field, size)))
      line("  " + message(N_("bytes")), hexBytes(field, size));
  }

  void answer(const std::string& label, std::int16_t flag) {
    // TRANSLATORS: show's value of a service's answer
    line(label, flag == TRUE    ? message(N_("yes"))
                : flag == FALSE ? message(N_("no"))
                                : i18n::Format(message(N_("%s (neither yes nor no)")).c_str(), {std::to_string(flag)}));
  }

  const std::string& text() const { return out_; }

  // A label or a value's words in the reader's language, in UTF-8 like the texts beside
  // them, whatever the locale's character set.
  static std::string message(std::string_view text) { return i18n::Utf8(i18n::Text(text)); }

 private:
  bool raw_;
  std::size_t labelWidth_;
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
  // labels and words for people, in the reader's language; the numbers as in C
  const std::string place =
      // TRANSLATORS: show's place of the tenant in the register, "2 of 15"
      i18n::Format(Card::message(N_("%s of %s")).c_str(), {std::to_string(n), std::to_string(tenants)});
  card.line(Card::message(N_("Tenant")), place);
  for (const TenantField& f : kTenantFields) {
    const std::string label = Card::message(f.label);
    if (IsText(f.kind))
      card.text(label, FieldBytes(r, f), f.size);
    else if (f.kind == FieldKind::kAnswer)
      card.answer(label, FieldWord(r, f));
    else
      card.line(label, std::to_string(FieldWord(r, f)));
  }
  std::fwrite(card.text().data(), 1, card.text().size(), stdout);
  return WholeOrTold(o.file, reg);
}

}  // namespace

Command AddShowCommand(CLI::App& app) {
  auto o = std::make_shared<ShowOptions>();
  CLI::App* show = app.add_subcommand("show", _("one tenant's every field"));
  show->add_option(_("FILE"), o->file, _("the register file (- for standard input)"))->required();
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
                           CommandHelpHint("show").c_str());
              return kUsage;
            }
            return runShow(*o);
          }};
}
