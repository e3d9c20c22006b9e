// set.cpp: `tenants-file set`, tenants corrected in place under the entry's rules: one by
// its number, guarded by its last name, or every tenant at once for a new tariff.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "subcommands.h"
#include "base/i18n.h"
#include "server_io.h"
#include "shell.h"
#include "tenant_table.h"
#include "files/file_read.h"
#include "files/named_file.h"
#include "register/record_image.h"
#include "register/register_content.h"
#include "register/server_name.h"
#include "register/tenant_fields.h"

namespace {

struct SetOptions {
  std::string file;
  std::string number;              // N, or with --all the first FIELD=VALUE
  std::vector<std::string> items;  // FIELD=VALUE
  std::string lastName;
  bool all = false;
};

// One FIELD=VALUE, checked: a text already in code page 866, an answer as a BOOL, a tariff
// as its digits.
struct Assignment {
  const TenantField* field = nullptr;
  std::string bytes;
  BOOL answer = FALSE;
};

// The columns of the fields a correction may name: of one kind, or all of them.
std::string columnsOf(std::optional<FieldKind> kind, bool all = false) {
  std::string names;
  for (const TenantField& f : kTenantFields)
    if (IsTyped(f.kind) && (!kind || f.kind == *kind) && (!all || f.kind != FieldKind::kText))
      names += (names.empty() ? "" : ", ") + std::string(f.column);
  return names;
}

// Checks every FIELD=VALUE, telling each problem; the assignments in the table's order
// (the answers before the tariffs, as the entry asks them), or nothing when one is bad.
std::optional<std::vector<Assignment>> checkedAssignments(const SetOptions& o) {
  std::vector<std::optional<Assignment>> byField(kTenantFieldCount);
  bool ok = true;
  const auto bad = [&](const std::string& what) { ok = (Fail(o.file, what), false); };
  for (const std::string& item : o.items) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) {
      bad(i18n::Format(_("\"%s\": expected FIELD=VALUE"), {table::Shown(item)}));
      continue;
    }
    const std::string column = item.substr(0, eq), value = item.substr(eq + 1);
    std::size_t c = 0;
    while (c < kTenantFieldCount && kTenantFields[c].column != column) ++c;
    if (c == kTenantFieldCount) {
      bad(i18n::Format(_("unknown field \"%s\" (the fields: %s)"), {table::Shown(column), columnsOf(std::nullopt, o.all)}));
      continue;
    }
    const TenantField& f = kTenantFields[c];
    if (!IsTyped(f.kind)) {
      bad(i18n::Format(_("%s is computed from the answers and the tariffs, never set"), {column}));
      continue;
    }
    if (o.all && f.kind == FieldKind::kText) {
      bad(i18n::Format(_("%s is set one tenant at a time, not with --all"), {column}));
      continue;
    }
    if (byField[c]) {
      bad(i18n::Format(_("%s given twice"), {column}));
      continue;
    }
    Assignment a;
    a.field = &f;
    std::string why;
    if (f.kind == FieldKind::kText) {
      a.bytes.resize(f.size - 1);
      std::size_t n = 0;
      if (!table::TextBytes(value, f.size - 1, a.bytes.data(), n, why)) {
        bad(column + ": " + why);
        continue;
      }
      a.bytes.resize(n);
    } else if (f.kind == FieldKind::kAnswer) {
      const ServiceAnswer answer = AnswerOf(value);
      if (answer == ServiceAnswer::kNone) {
        bad(column + ": " + table::NoAnswer(value));
        continue;
      }
      a.answer = answer == ServiceAnswer::kYes ? TRUE : FALSE;
    } else if (!IsTariffText(value)) {
      bad(column + ": " + table::RefusedTariff(value));
      continue;
    } else {
      a.bytes = value;
    }
    byField[c] = a;
  }
  // a tariff together with its service's N is refused whichever tenant it is for
  for (std::size_t c = 0; c < kTenantFieldCount; ++c) {
    const TenantField& f = kTenantFields[c];
    if (f.kind != FieldKind::kTariff || !byField[c] || byField[c]->bytes.empty()) continue;
    for (std::size_t a = 0; a < kTenantFieldCount; ++a)
      if (kTenantFields[a].kind == FieldKind::kAnswer && kTenantFields[a].service == f.service && byField[a] &&
          byField[a]->answer == FALSE)
        bad(std::string(f.column) + ": " + table::TariffNotReceived(*f.service));
  }
  if (!ok) return std::nullopt;
  std::vector<Assignment> out;
  for (const std::optional<Assignment>& a : byField)
    if (a) out.push_back(*a);
  return out;
}

// Puts a text (code page 866, within the field) and its NUL into a field as the line editor
// leaves a field typed over: the bytes behind the NUL stay; an empty text empties it.
void putField(char* field, const std::string& text) {
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
}


// The field of a kind (an answer, a tariff) that belongs to service `s`.
const TenantField& fieldOf(FieldKind kind, Service s) {
  for (const TenantField& f : kTenantFields)
    if (f.kind == kind && f.service == s) return f;
  return kTenantFields[0];  // every service has both; never reached
}

// Applies the assignments to one tenant. A field is written only where its text up to its
// NUL, its answer or its tariff differs from what it holds, so a correction that changes
// nothing leaves every byte as it was; the letters and the sum are made again only where an
// answer or a tariff changed. A tariff for a service the tenant does not receive is left
// out with `skipNotReceived` (--all), else refused: false with the reason in `why`.
bool correct(TenantRecord& r, const std::vector<Assignment>& assignments, bool skipNotReceived, std::string& why) {
  bool services = false;
  for (const Assignment& a : assignments) {
    const TenantField& f = *a.field;
    char* bytes = FieldBytes(r, f);
    if (f.kind == FieldKind::kText) {
      if (FieldText(bytes, f.size) != a.bytes) putField(bytes, a.bytes);
    } else if (f.kind == FieldKind::kAnswer) {
      if (FieldWord(r, f) == a.answer) continue;
      SetFieldWord(r, f, static_cast<std::int16_t>(a.answer));
      services = true;
      // a service no longer received keeps no tariff
      if (a.answer == FALSE) FieldBytes(r, fieldOf(FieldKind::kTariff, *f.service))[0] = '\0';
    } else {  // a tariff: the answers stand before it in the table, so they are applied
      // received as the card and the letters take it: the answer is TRUE
      if (FieldWord(r, fieldOf(FieldKind::kAnswer, *f.service)) != TRUE) {
        if (skipNotReceived || a.bytes.empty()) continue;
        why = std::string(f.column) + ": " + table::TariffNotReceived(*f.service);
        return false;
      }
      if (FieldText(bytes, f.size) == a.bytes) continue;
      putField(bytes, a.bytes);
      services = true;
    }
  }
  if (services) MakeLettersAndSum(r);
  return true;
}

// The file's bytes, read whole; false with the problem told.
bool readWhole(const std::string& path, std::string& bytes, struct stat& st) {
  InputFile in;
  if (!in.open(path)) return Fail(path, in.failureText()), false;
  if (!in.regular()) return Fail(path, _("not a regular file; a register is corrected where it lies")), false;
  st = in.status();
  char chunk[65536];
  for (;;) {
    const ssize_t n = in.read(chunk, sizeof chunk);
    if (n < 0) return Fail(path, in.failureText()), false;
    if (n == 0) return true;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

// Writes the corrected register over the file read, as a save does: a new file renamed
// over it, never over another file that took its name meanwhile.
bool writeBack(const std::string& path, const std::string& bytes, const struct stat& st) {
  NamedFileRules rules;
  rules.onPurpose = true;
  rules.expect = &st;
  if (WriteNamedFile(path, bytes, rules)) return true;
  Fail(path, errno == EPERM ? _("is write-protected, and is never replaced") : WriteErrorText());
  return false;
}

// The corrections of `assignments` applied to the tenants `o` names in `content`, each
// only where it changes something; false with the reason (nothing is then to be written).
bool correctContent(const SetOptions& o, const std::vector<Assignment>& assignments, RegisterContent& content,
                    int& corrected, std::string& why) {
  const int tenants = static_cast<int>(content.records());
  int first = 1, last = tenants;
  if (!o.all) {
    const int n = std::stoi(o.number);
    if (n < 1 || n > tenants) {
      why = i18n::Format(ngettext("no tenant %s: the register holds %s", "no tenant %s: the register holds %s",
                                  static_cast<unsigned long>(tenants)),
                         {std::to_string(n), std::to_string(tenants)});
      return false;
    }
    first = last = n;
  }
  corrected = 0;
  for (int n = first; n <= last; ++n) {
    auto* image = reinterpret_cast<std::uint8_t*>(&content.images[static_cast<std::size_t>(n - 1) * kRecordSize]);
    TenantRecord r;
    DecodeRecord(image, r);
    if (!o.all && !HasLastName(r, o.lastName)) {
      why = i18n::Format(_("%s, not %s: the register has changed since; nothing written"),
                         {Who(n, r), table::Shown(o.lastName)});
      return false;
    }
    const TenantRecord was = r;
    std::string problem;
    if (!correct(r, assignments, o.all, problem)) {
      why = Who(n, r) + ": " + problem + "; " + _("nothing written");
      return false;
    }
    if (std::memcmp(&was, &r, sizeof r) == 0) continue;
    // the fields only: the DOS program's link words stay as the register holds them
    std::uint8_t fields[kRecordSize];
    EncodeRecord(r, fields);
    std::memcpy(image, fields, kLinkWordsOffset);
    ++corrected;
  }
  return true;
}

int told(const SetOptions& o, int corrected) {
  if (corrected == 0) {
    std::printf("%s\n", i18n::Format(_("%s: nothing to change; not written"), {o.file}).c_str());
    return kOk;
  }
  std::printf("%s\n", i18n::Format(ngettext("%s: %s tenant corrected", "%s: %s tenants corrected",
                                            static_cast<unsigned long>(corrected)),
                                   {o.file, std::to_string(corrected)})
                          .c_str());
  return kOk;
}

// A register on the server: read under its row's lock, corrected and written in one
// transaction, so that no save of another program falls between the read and the write.
int setOnServer(const SetOptions& o, const std::vector<Assignment>& assignments) {
  int corrected = 0;
  std::string why;
  bool changed = false;
  const auto edit = [&](RegisterContent& content, std::string& refusal) {
    return correctContent(o, assignments, content, corrected, refusal);
  };
  if (!ChangeServerRegister(*ServerRegisterName(o.file), edit, changed, why)) return Fail(o.file, why);
  return told(o, changed ? corrected : 0);
}

int runSet(const SetOptions& o) {
  const std::optional<std::vector<Assignment>> assignments = checkedAssignments(o);
  if (!assignments) return Fail(o.file, _("nothing written"));
  if (ServerRegisterName(o.file)) return setOnServer(o, *assignments);

  WriterLock lock;
  if (!LockForWriting(o.file, lock)) return kDataProblem;
  RegisterRead judged;  // what every reading command says of the file, the same way
  if (!ReadRegisterFile(o.file, judged, false, nullptr, false)) return kDataProblem;
  std::string file;
  struct stat st {};
  if (!readWhole(o.file, file, st)) return kDataProblem;
  bool exact = false;
  RegisterContent content = SplitRegisterFile(file, exact);
  // every byte not corrected must come back as it is
  if (!exact)
    return Fail(o.file, _("holds a byte 0x0A without its 0x0D, which a register written again cannot keep; nothing written"));
  int corrected = 0;
  std::string why;
  if (!correctContent(o, *assignments, content, corrected, why)) return Fail(o.file, why);
  if (corrected == 0) return told(o, 0);
  if (!writeBack(o.file, JoinRegisterFile(content), st)) return kDataProblem;
  return told(o, corrected);
}

// A wrong command line: told with the hint to the command's help.
int usage(const std::string& what) {
  std::fprintf(stderr, "tenants-file: %s\n%s\n", what.c_str(), CommandHelpHint("set").c_str());
  return kUsage;
}

}  // namespace

Command AddSetCommand(CLI::App& app) {
  auto o = std::make_shared<SetOptions>();
  CLI::App* cmd = app.add_subcommand("set", _("tenants corrected in place, under the entry's rules"));
  cmd->add_option("REGISTER", o->file, _("the register file"))->required();
  cmd->add_option("N", o->number, _("the tenant's number in the list, from 1, as list shows it"));
  cmd->add_option("FIELD=VALUE", o->items, _("a field and its new value"));
  CLI::Option* lastName =
      cmd->add_option("--last-name", o->lastName, _("the last name tenant N has (the register has not changed since)"));
  CLI::Option* all = cmd->add_flag("--all", o->all, _("correct every tenant (answers and tariffs only)"));
  all->excludes(lastName);
  cmd->footer(i18n::Format(
      // TRANSLATORS: the field names (the 1st, 2nd and 3rd %s) are the CSV's own and stay as they are
      _("FIELD is a column of export: %s (texts), %s (Y or N), %s (at most %s digits). Values are "
        "taken as import takes them; a service answered N loses its tariff, and the letters and "
        "the monthly sum are computed again when an answer or a tariff changes. With --all a "
        "tariff is set only for the tenants who receive the service. A field that already holds "
        "the value is left byte for byte, and a register nothing changes in is not written. A bad "
        "field or value, or another last name at N, is told, and then nothing is written."),
      {columnsOf(FieldKind::kText), columnsOf(FieldKind::kAnswer), columnsOf(FieldKind::kTariff),
       std::to_string(kTariffChars)}));
  return {cmd, [o, lastName] {
            if (o->file == "-") return usage(_("set corrects a register file, not standard input"));
            // with --all there is no N: what took its place is the first FIELD=VALUE
            if (o->all && !o->number.empty()) {
              if (o->number.find('=') == std::string::npos) return usage(_("--all takes no N"));
              o->items.insert(o->items.begin(), o->number);
              o->number.clear();
            }
            if (!o->all && o->number.empty()) return usage(_("set needs N or --all"));
            if (!o->all) {
              if (o->number.find_first_not_of("0123456789") != std::string::npos || o->number.size() > 5)
                return usage(i18n::Format(_("N must be a tenant's number, not \"%s\""), {table::Shown(o->number)}));
              if (lastName->count() == 0) return usage(_("set N needs --last-name, the last name tenant N has"));
            }
            if (o->items.empty()) return usage(_("set needs at least one FIELD=VALUE"));
            return runSet(*o);
          }};
}
