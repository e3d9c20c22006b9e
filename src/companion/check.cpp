// check FILE: what the full-screen program would make of a register file, and --repair.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "register/i18n.h"
#include "register/register_file.h"
#include "shell.h"

namespace {

struct CheckOptions {
  std::string file;
  bool repair = false;
  std::string out;
  bool force = false;
};

// Whether the field holds its NUL. memchr looks at a short field in one vector compare,
// with no branch on where the text ends, which varies from tenant to tenant.
template <std::size_t N>
bool endsInField(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

// Whether two fields hold the same text up to their NULs (or their ends).
bool sameText(const char (&a)[5], const char (&b)[5]) {
  for (std::size_t i = 0; i < sizeof a; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

std::string quoted(const std::string& cp866) { return "\"" + Utf8Of(cp866) + "\""; }

// A text field of the record by its offset in the image, for the 0x0D bytes found there.
struct TextField {
  const char* label;
  std::size_t offset, size;  // in the image
  std::size_t member;        // in TenantRecord
  char* of(TenantRecord& r) const { return reinterpret_cast<char*>(&r) + member; }
};

const TextField kTextFields[] = {
    {N_("last name"), 0, 13, offsetof(TenantRecord, zLastName)},
    {N_("first name"), 13, 13, offsetof(TenantRecord, zFirstName)},
    {N_("patronymic"), 26, 13, offsetof(TenantRecord, zName)},
    {N_("address"), 39, 25, offsetof(TenantRecord, zAddr)},
    {N_("gas tariff"), 70, 5, offsetof(TenantRecord, zTar.gaz)},
    {N_("water tariff"), 75, 5, offsetof(TenantRecord, zTar.water)},
    {N_("light tariff"), 80, 5, offsetof(TenantRecord, zTar.light)},
    {N_("services"), 85, 5, offsetof(TenantRecord, zUVal)},
};

struct Answer {
  const char* label;
  BOOL TenantRecord::zUslugi::*flag;
};
const Answer kAnswers[] = {{N_("gas answer %s, neither 0 (no) nor 1 (yes)"), &TenantRecord::zUslugi::gaz},
                           {N_("water answer %s, neither 0 (no) nor 1 (yes)"), &TenantRecord::zUslugi::water},
                           {N_("light answer %s, neither 0 (no) nor 1 (yes)"), &TenantRecord::zUslugi::light}};
const char* const kAnswerSet[] = {N_("gas answer set to 0 (no), as the card shows it"),
                                  N_("water answer set to 0 (no), as the card shows it"),
                                  N_("light answer set to 0 (no), as the card shows it")};

struct Tariff {
  const char* label;
  char (TenantRecord::zTarif::*text)[5];
};
const Tariff kTariffs[] = {{N_("gas tariff"), &TenantRecord::zTarif::gaz},
                           {N_("water tariff"), &TenantRecord::zTarif::water},
                           {N_("light tariff"), &TenantRecord::zTarif::light}};

// The findings of one register, and the changes that remove them made to its records.
class Check {
 public:
  explicit Check(RegisterRead& reg) : reg_(reg) {}

  // The record just read, the last of the register so far: a counted one, or one of the
  // whole records after them, which are tenants all the same.
  void tenant(TenantRecord& r) {
    const std::size_t record = seen_++, end = 2 + kRecordSize * (record + 1);
    unsigned crFields = 0;
    for (; crSeen_ < reg_.loneCRs.size() && reg_.loneCRs[crSeen_] < end; ++crSeen_)
      crFields |= loneCRFields(reg_.loneCRs[crSeen_]);
    tenantFindings(static_cast<int>(record) + 1, r, crFields);
  }

  // The file's findings, once it is read; they come before the tenants'.
  void finish() {
    std::vector<std::string> findings, changes;
    findings_.swap(findings);
    changes_.swap(changes);
    fileFindings();
    findings_.insert(findings_.end(), findings.begin(), findings.end());
    changes_.insert(changes_.end(), changes.begin(), changes.end());
  }

  const std::vector<std::string>& findings() const { return findings_; }
  const std::vector<std::string>& changes() const { return changes_; }

 private:
  void fileFindings() {
    const int counted = static_cast<int>(reg_.tenants);
    const int present = counted + static_cast<int>(reg_.uncounted);
    if (!reg_.hasCount) {
      findings_.push_back(reg_.fileBytes == 0 ? _("the file is empty: it has no count")
                                              : _("1 byte: too short for the count"));
    } else if (reg_.count < 0) {
      findings_.push_back(i18n::Format(_("the count is %s: the program loads no tenant"), {std::to_string(reg_.count)}));
    } else if (reg_.count > present) {
      findings_.push_back(i18n::Format(ngettext("the count says %2$s tenants, the file holds %1$s whole record",
                                                "the count says %2$s tenants, the file holds %1$s whole records",
                                                static_cast<unsigned long>(present)),
                                       {std::to_string(present), std::to_string(reg_.count)}));
    }
    if (reg_.uncounted > 0) {
      const unsigned long n = reg_.uncounted;
      findings_.push_back(i18n::Format(reg_.trailingMore ? ngettext("%s or more whole tenant after the %s counted",
                                                                    "%s or more whole tenants after the %s counted", n)
                                                         : ngettext("%s whole tenant after the %s counted",
                                                                    "%s whole tenants after the %s counted", n),
                                       {std::to_string(n), std::to_string(counted)}));
    }
    const int kept = std::min(present, kMaxTenants);
    if (reg_.hasCount && reg_.count != kept) {
      changes_.push_back(i18n::Format(_("count %s set to %s"), {std::to_string(reg_.count), std::to_string(kept)}));
    } else if (!reg_.hasCount) {
      changes_.push_back(i18n::Format(_("count %s written"), {std::to_string(kept)}));
    }
    if (present > kept)
      changes_.push_back(i18n::Format(_("the tenants after the %sth dropped: a register holds at most %s"),
                                      {std::to_string(kept), std::to_string(kMaxTenants)}));
    if (reg_.partialBytes > 0) {
      findings_.push_back(i18n::Format(_("a partial record at the end: %s of %s bytes"),
                                       {std::to_string(reg_.partialBytes), std::to_string(kRecordSize)}));
      changes_.push_back(_("the partial record dropped"));
    }
    const std::size_t leftOver = reg_.tailBytes - kRecordSize * reg_.uncounted;
    if (reg_.uncounted > 0 && leftOver > 0 && !reg_.trailingMore) {
      // after whole tenants the rest is a record that the file did not finish
      findings_.push_back(i18n::Format(_("a partial record at the end: %s of %s bytes"),
                                       {std::to_string(leftOver), std::to_string(kRecordSize)}));
      changes_.push_back(_("the partial record dropped"));
    } else if (reg_.uncounted == 0 && reg_.trailingBytes > 0) {
      const unsigned long n = reg_.trailingBytes;
      const std::string bytes = std::to_string(n);
      if (reg_.trailingMore) {
        findings_.push_back(i18n::Format(_("%s or more bytes after the last counted record"), {bytes}));
        changes_.push_back(i18n::Format(_("the %s or more bytes after the last counted record dropped"), {bytes}));
      } else {
        findings_.push_back(i18n::Format(ngettext("%s byte after the last counted record",
                                                  "%s bytes after the last counted record", n), {bytes}));
        changes_.push_back(i18n::Format(ngettext("the %s byte after the last counted record dropped",
                                                 "the %s bytes after the last counted record dropped", n), {bytes}));
      }
    }
  }

  // The text field (a bit of kTextFields) that a lone 0x0D of the image lies in. Only there
  // is it out of place, as no key types it; in the count, the answers, the sum or the link
  // words it is a byte of a number.
  static unsigned loneCRFields(std::size_t imageOffset) {
    if (imageOffset < 2) return 0;
    const std::size_t at = (imageOffset - 2) % kRecordSize;
    for (std::size_t f = 0; f < std::size(kTextFields); ++f)
      if (at >= kTextFields[f].offset && at < kTextFields[f].offset + kTextFields[f].size) return 1u << f;
    return 0;
  }

  void tenantFindings(int n, TenantRecord& r, unsigned crFields) {
    // named as the tenant was read, before any change; most tenants need no name
    std::string whoText;
    auto who = [&] { return whoText.empty() ? whoText = Who(n, r) + ", " : whoText; };
    for (std::size_t i = 0; i < std::size(kAnswers); ++i) {
      const Answer& a = kAnswers[i];
      const BOOL flag = r.zUsl.*a.flag;
      if (flag == TRUE || flag == FALSE) continue;
      findings_.push_back(who() + i18n::Format(_(a.label), {std::to_string(flag)}));
      r.zUsl.*a.flag = FALSE;  // the card shows the service only for 1
      changes_.push_back(who() + _(kAnswerSet[i]));
    }
    const bool allEnd = endsInField(r.zLastName) && endsInField(r.zFirstName) &&
                        endsInField(r.zName) && endsInField(r.zAddr) && endsInField(r.zTar.gaz) &&
                        endsInField(r.zTar.water) && endsInField(r.zTar.light) &&
                        endsInField(r.zUVal);
    for (std::size_t f = 0; f < std::size(kTextFields) && (!allEnd || crFields != 0); ++f) {
      const TextField& field = kTextFields[f];
      char* text = field.of(r);
      if (std::memchr(text, '\0', field.size) == nullptr) {
        findings_.push_back(who() + i18n::Format(_("%s: no NUL, all %s bytes are its text"),
                                                 {_(field.label), std::to_string(field.size)}));
        text[field.size - 1] = '\0';
        changes_.push_back(who() + i18n::Format(_("%s cut to %s characters and its NUL"),
                                                {_(field.label), std::to_string(field.size - 1)}));
      }
      if ((crFields >> f) & 1u) {
        findings_.push_back(who() + i18n::Format(_("%s: a 0x0D byte not followed by 0x0A (not a line-end translation)"),
                                                 {_(field.label)}));
        for (std::size_t i = 0; i < field.size; ++i)
          if (text[i] == '\r') text[i] = ' ';
        changes_.push_back(who() + i18n::Format(_("%s: each 0x0D byte made a blank"), {_(field.label)}));
      }
    }
    for (const Tariff& t : kTariffs) {
      char(&field)[5] = r.zTar.*t.text;
      if (IsTariffText(std::string_view(field, strnlen(field, sizeof field)))) continue;
      const std::string text = FieldText(field);
      // the number it counts as, and empty for 0, which an empty tariff counts as too; no
      // digits can hold a number below 0, so that becomes empty as well
      const int value = TariffValue(field);
      const std::string number = value <= 0 ? std::string() : std::to_string(value);
      findings_.push_back(who() + i18n::Format(_("%s %s, expected at most %s digits (counts as %s)"),
                                               {_(t.label), quoted(text), std::to_string(kTariffChars),
                                                std::to_string(value)}));
      std::memset(field, ' ', sizeof field);
      field[0] = '\0';
      PutText(field, number);
      changes_.push_back(who() + i18n::Format(_("%s %s set to %s"), {_(t.label), quoted(text), quoted(number)}));
    }
    const Letters expected = ServiceLetters(r);
    if (!sameText(r.zUVal, expected.text)) {
      const std::string letters = expected.text;
      findings_.push_back(who() + i18n::Format(_("services %s where the answers give %s"),
                                               {quoted(FieldText(r.zUVal)), quoted(letters)}));
      std::memset(r.zUVal, ' ', sizeof r.zUVal);
      r.zUVal[0] = '\0';
      PutText(r.zUVal, letters);
      changes_.push_back(who() + i18n::Format(_("services set to %s"), {quoted(letters)}));
    }
    const auto sum = static_cast<std::int16_t>(TariffSum(r));
    if (r.zMonthInfo != sum) {
      findings_.push_back(who() + i18n::Format(_("monthly sum %s where the tariffs add up to %s"),
                                               {std::to_string(r.zMonthInfo), std::to_string(sum)}));
      r.zMonthInfo = sum;
      changes_.push_back(who() + i18n::Format(_("monthly sum set to %s"), {std::to_string(sum)}));
    }
  }

  RegisterRead& reg_;
  std::size_t seen_ = 0;    // the records before
  std::size_t crSeen_ = 0;  // the lone 0x0D bytes of the records before
  std::vector<std::string> findings_, changes_;
};

int runCheck(const CheckOptions& o) {
  RegisterRead reg;
  Check check(reg);
  // only a repair needs the records once they are looked at
  if (!ReadRegisterFile(o.file, reg, true, [&check](TenantRecord& r) { check.tenant(r); }, o.repair))
    return kDataProblem;
  check.finish();
  // the repaired register may be standard output: then the report goes to stderr
  std::FILE* report = o.repair && o.out == "-" ? stderr : stdout;
  const std::string name = Shown(o.file);
  for (const std::string& f : check.findings()) std::fprintf(report, "%s: %s\n", name.c_str(), f.c_str());
  const std::size_t n = check.findings().size();
  const std::size_t tenants = reg.tenants + reg.uncounted;
  const std::string found =
      n == 0 ? _("nothing found") : i18n::Format(ngettext("%s finding", "%s findings", n), {std::to_string(n)});
  std::fprintf(report, "%s: %s\n", name.c_str(),
               i18n::Format(ngettext("%s tenant, %s", "%s tenants, %s", tenants), {std::to_string(tenants), found})
                   .c_str());
  if (!o.repair) return n == 0 ? kOk : kDataProblem;

  std::fflush(report);
  if (!WriteOutput(o.out, EncodeRegister(reg.records), o.force)) return kDataProblem;
  const std::string out = o.out == "-" ? _("standard output") : o.out;
  for (const std::string& c : check.changes()) std::fprintf(report, "%s: %s\n", out.c_str(), c.c_str());
  std::fprintf(report, "%s: %s\n", out.c_str(),
               i18n::Format(ngettext("written, %s tenant", "written, %s tenants", reg.records.size()),
                            {std::to_string(reg.records.size())})
                   .c_str());
  return kOk;
}

}  // namespace

Command AddCheckCommand(CLI::App& app) {
  auto o = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand("check", _("what is wrong with a register file; --repair mends it"));
  check->add_option("FILE", o->file, _("the register file (- for standard input)"))->required();
  CLI::Option* repair = check->add_flag("--repair", o->repair, _("write a mended register to OUT"));
  CLI::Option* out = check->add_option("-o,--output", o->out, _("the mended register (- for standard output)"));
  repair->needs(out);
  out->needs(repair);
  check->add_flag("--force", o->force, _("replace OUT when it exists"));
  check->footer(_(
      "Reads the file as tenants reads it and reports, one line each: the count against the\n"
      "records present, whole tenants after the counted ones (which tenants does not load),\n"
      "a partial record at the end, bytes after the last counted record, a 0x0D byte in a\n"
      "text that no line end explains, texts without their NUL, tariffs that are not at most\n"
      "4 digits, answers other than 0 and 1, and service letters or a monthly sum that do not\n"
      "match the answers and tariffs. Exit status 1 when it found anything. A file that\n"
      "plainly is not a register (text where the count and the first tenant stand) is told\n"
      "as such, once. --repair -o OUT writes every whole record of FILE as a tenant, those\n"
      "after the counted ones too, mended: the count set to the records present, each text\n"
      "cut to its field with its NUL, a stray 0x0D made a blank, a tariff cut to the number\n"
      "it counts as (empty for none above 0), the letters and sums recomputed; it says what\n"
      "it changed and never replaces an existing OUT unless --force."));
  return {check, [o] { return runCheck(*o); }};
}
