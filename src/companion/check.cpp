// check FILE: what the full-screen program would make of a register file, and --repair.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "subcommands.h"
#include "base/i18n.h"
#include "files/journal.h"
#include "register/register_file.h"
#include "files/state_folder.h"
#include "register/tenant_fields.h"
#include "shell.h"

namespace {

struct CheckOptions {
  std::string file;
  bool repair = false;
  std::string out;
  bool force = false;
};

// Whether two fields hold the same text up to their NULs (or their ends).
bool sameText(const char* a, const char* b, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

std::string quoted(const std::string& cp866) { return "\"" + Utf8Of(cp866) + "\""; }

// A field as the findings name it: its label in the reader's language, in lower case.
std::string named(const TenantField& f) { return i18n::Lower(i18n::Text(f.label)); }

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

  // The text field (a bit of the field's place in the table) that a lone 0x0D of the image
  // lies in. Only there is it out of place, as no key types it; in the count, the answers,
  // the sum or the link words it is a byte of a number.
  static unsigned loneCRFields(std::size_t imageOffset) {
    if (imageOffset < 2) return 0;
    const std::size_t at = (imageOffset - 2) % kRecordSize;
    for (std::size_t f = 0; f < kTenantFieldCount; ++f) {
      const TenantField& field = kTenantFields[f];
      if (IsText(field.kind) && at >= field.offset && at < field.offset + field.size) return 1u << f;
    }
    return 0;
  }

  // Each kind of field has its test, made on every tenant in one pass over the fields known
  // at compile time, and its finding, told and mended by a function of the field's row.
  void tenantFindings(int n, TenantRecord& r, unsigned crFields) {
    // named as the tenant was read, before any change; most tenants need no name
    std::string whoText;
    auto who = [&] { return whoText.empty() ? whoText = Who(n, r) + ", " : whoText; };
    const auto answer = [&](const TenantField& f, std::int16_t flag) {
      findings_.push_back(who() + i18n::Format(_("%s answer %s, neither 0 (no) nor 1 (yes)"),
                                               {named(f), std::to_string(flag)}));
      SetFieldWord(r, f, FALSE);  // the card shows the service only for 1
      changes_.push_back(who() + i18n::Format(_("%s answer set to 0 (no), as the card shows it"), {named(f)}));
    };
    const auto text = [&](const TenantField& f, bool lacksNul, bool loneCR) {
      char* bytes = FieldBytes(r, f);
      if (lacksNul) {
        findings_.push_back(who() + i18n::Format(_("%s: no NUL, all %s bytes are its text"),
                                                 {named(f), std::to_string(f.size)}));
        bytes[f.size - 1] = '\0';
        changes_.push_back(who() + i18n::Format(_("%s cut to %s characters and its NUL"),
                                                {named(f), std::to_string(f.size - 1)}));
      }
      if (loneCR) {
        findings_.push_back(who() + i18n::Format(_("%s: a 0x0D byte not followed by 0x0A (not a line-end translation)"),
                                                 {named(f)}));
        for (std::size_t i = 0; i < f.size; ++i)
          if (bytes[i] == '\r') bytes[i] = ' ';
        changes_.push_back(who() + i18n::Format(_("%s: each 0x0D byte made a blank"), {named(f)}));
      }
    };
    const auto tariff = [&](const TenantField& f) {
      char* field = FieldBytes(r, f);
      const std::string was = FieldText(field, f.size);
      // the number it counts as, and empty for 0, which an empty tariff counts as too; no
      // digits can hold a number below 0, so that becomes empty as well
      const int value = TariffValue(field);
      const std::string number = value <= 0 ? std::string() : std::to_string(value);
      findings_.push_back(who() + i18n::Format(_("%s %s, expected at most %s digits (counts as %s)"),
                                               {named(f), quoted(was), std::to_string(kTariffChars),
                                                std::to_string(value)}));
      std::memset(field, ' ', f.size);
      field[0] = '\0';
      PutText(field, f.size, number);
      changes_.push_back(who() + i18n::Format(_("%s %s set to %s"), {named(f), quoted(was), quoted(number)}));
    };
    const auto letters = [&](const TenantField& f, const std::string& expected) {
      char* field = FieldBytes(r, f);
      findings_.push_back(who() + i18n::Format(_("%s %s where the answers give %s"),
                                               {named(f), quoted(FieldText(field, f.size)), quoted(expected)}));
      std::memset(field, ' ', f.size);
      field[0] = '\0';
      PutText(field, f.size, expected);
      changes_.push_back(who() + i18n::Format(_("%s set to %s"), {named(f), quoted(expected)}));
    };
    const auto sum = [&](const TenantField& f, std::int16_t expected) {
      findings_.push_back(who() + i18n::Format(_("%s %s where the tariffs add up to %s"),
                                               {named(f), std::to_string(FieldWord(r, f)), std::to_string(expected)}));
      SetFieldWord(r, f, expected);
      changes_.push_back(who() + i18n::Format(_("%s set to %s"), {named(f), std::to_string(expected)}));
    };

    ForEachField([&](auto field) {
      if constexpr (field.kind == FieldKind::kAnswer) {
        const std::int16_t flag = FieldWord(r, field);
        if (flag != TRUE && flag != FALSE) answer(field.row(), flag);
      }
    });
    bool allEnd = true;
    ForEachField([&](auto field) {
      if constexpr (IsText(field.kind)) allEnd &= HasNul(FieldBytes(r, field), field.size);
    });
    if (!allEnd || crFields != 0) {
      ForEachField([&](auto field) {
        if constexpr (IsText(field.kind)) {
          const bool lacksNul = !HasNul(FieldBytes(r, field), field.size);
          const bool loneCR = (crFields >> field.index) & 1u;
          if (lacksNul || loneCR) text(field.row(), lacksNul, loneCR);
        }
      });
    }
    ForEachField([&](auto field) {
      if constexpr (field.kind == FieldKind::kTariff) {
        const char* bytes = FieldBytes(r, field);
        if (!IsTariffText(std::string_view(bytes, strnlen(bytes, field.size)))) tariff(field.row());
      }
    });
    ForEachField([&](auto field) {
      if constexpr (field.kind == FieldKind::kLetters) {
        const Letters expected = ServiceLetters(r);
        if (!sameText(FieldBytes(r, field), expected.text, field.size)) letters(field.row(), expected.text);
      }
    });
    ForEachField([&](auto field) {
      if constexpr (field.kind == FieldKind::kSum) {
        const auto expected = static_cast<std::int16_t>(TariffSum(r));
        if (FieldWord(r, field) != expected) sum(field.row(), expected);
      }
    });
  }

  RegisterRead& reg_;
  std::size_t seen_ = 0;    // the records before
  std::size_t crSeen_ = 0;  // the lone 0x0D bytes of the records before
  std::vector<std::string> findings_, changes_;
};

// The file as a journal's recovery judges it: there (a regular file) and the hash of its
// bytes, so that a journal whose last save named those bytes counts as saved.
JournalBase fileNow(const std::string& path) {
  JournalBase now;
  now.path = ResolvedPath(path);
  now.noted = HashOfRegularFile(path, now.hash);
  return now;
}

// The state folder or files in it that were not read, each said once: they stay as they are.
void tellLeftInState() {
  std::string folder;
  StateDoubt why = StateDoubt::kNone;
  if (StateFolderRefusal(folder, why))
    Note(i18n::Format(_("%s: the state folder is not used: %s"), {folder, StateDoubtReason(why)}));
  for (const LeftInState& left : UnsaidLeftInState())
    Note(i18n::Format(_("%s: left in place and not read: %s"), {left.path, StateDoubtReason(left.why)}));
}

// What the full-screen program's journals hold for this register: the unsaved changes
// that the next Open would offer back, those a running program still holds, and journals
// that cannot be read. Nothing when there are none. Journals are not findings of the file.
void tellJournals(std::FILE* report, const std::string& name, const std::string& file) {
  if (file == "-") return;
  std::vector<FoundJournal> found = FindJournals(JournalFolder(), ResolvedPath(file), true);
  tellLeftInState();
  if (found.empty()) return;
  const JournalBase now = fileNow(file);
  std::size_t waiting = 0, added = 0, removed = 0, held = 0, broken = 0;
  for (FoundJournal& f : found) {
    if (f.held) {
      ++held;
    } else if (f.contents.state == JournalContents::State::kBroken) {
      ++broken;
    } else if (!f.takenOver && JudgeJournal(f.contents, now) == JournalVerdict::kOffer) {
      const JournalChanges changes = ChangesOf(f.contents.entries);
      ++waiting;
      added += changes.added;
      removed += changes.removed;
    }
    ReleaseJournal(f);
  }
  const auto counted = [](const char* format, std::size_t n) { return i18n::Format(format, {std::to_string(n)}); };
  const auto tell = [&](const std::string& text) { std::fprintf(report, "%s: %s\n", name.c_str(), text.c_str()); };
  if (waiting > 0)
    tell(i18n::Format(_("%1$s (%2$s, %3$s removed); tenants offers them back at its next Open"),
                      {counted(ngettext("%s journal of unsaved changes waiting",
                                        "%s journals of unsaved changes waiting", waiting),
                               waiting),
                       counted(ngettext("%s tenant added", "%s tenants added", added), added),
                       std::to_string(removed)}));
  if (held > 0)
    tell(counted(ngettext("%s journal of unsaved changes held by a running tenants",
                          "%s journals of unsaved changes held by a running tenants", held),
                 held));
  if (broken > 0)
    tell(counted(ngettext("%s journal that cannot be read; tenants puts it aside at its next Open",
                          "%s journals that cannot be read; tenants puts them aside at its next Open", broken),
                 broken));
}

int runCheck(const CheckOptions& o) {
  // A repair written over the register it reads is one save: read and write under the
  // writers' lock. Another OUT is locked for the write alone.
  WriterLock lock;
  const bool overItself = o.repair && o.file != "-" && o.out != "-" && SamePlace(PlaceOf(o.file), PlaceOf(o.out));
  if (overItself && !LockForWriting(o.out, lock)) return kDataProblem;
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
  tellJournals(report, name, o.file);
  if (!o.repair) return n == 0 ? kOk : kDataProblem;

  std::fflush(report);
  if (!lock.held() && !LockForWriting(o.out, lock)) return kDataProblem;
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
  check->add_option(_("FILE"), o->file, _("the register file (- for standard input)"))->required();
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
      "it changed and never replaces an existing OUT unless --force. Journals of unsaved\n"
      "changes that the full-screen program left for FILE are told after the summary, with\n"
      "how many tenants they add and remove."));
  return {check, [o] { return runCheck(*o); }};
}
