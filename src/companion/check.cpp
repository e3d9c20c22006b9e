// check FILE: what the full-screen program would make of a register file, and --repair.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "register/register_file.h"
#include "shell.h"

namespace {

struct CheckOptions {
  std::string file;
  bool repair = false;
  std::string out;
  bool force = false;
};

// Empty, or a sign and digits and nothing else.
bool isNumber(const std::string& t) {
  std::size_t i = t.empty() || (t[0] != '-' && t[0] != '+') ? 0 : 1;
  if (i == t.size()) return t.empty();
  for (; i < t.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

// The part of a tariff that atoi reads: a sign and digits after leading white space, or
// nothing when there are no digits.
std::string leadingNumber(const std::string& t) {
  std::size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  const std::size_t start = i;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  const std::size_t digits = i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  return i == digits ? std::string() : t.substr(start, i - start);
}

std::string quoted(const std::string& cp866) { return "\"" + Utf8Of(cp866) + "\""; }

// A text field of the record by its offset in the image, for the 0x0D bytes found there.
struct TextField {
  const char* label;
  std::size_t offset, size;
  char* (*of)(TenantRecord&);
};

const TextField kTextFields[] = {
    {"last name", 0, 13, [](TenantRecord& r) { return r.zLastName; }},
    {"first name", 13, 13, [](TenantRecord& r) { return r.zFirstName; }},
    {"patronymic", 26, 13, [](TenantRecord& r) { return r.zName; }},
    {"address", 39, 25, [](TenantRecord& r) { return r.zAddr; }},
    {"gas tariff", 70, 5, [](TenantRecord& r) { return r.zTar.gaz; }},
    {"water tariff", 75, 5, [](TenantRecord& r) { return r.zTar.water; }},
    {"light tariff", 80, 5, [](TenantRecord& r) { return r.zTar.light; }},
    {"services", 85, 5, [](TenantRecord& r) { return r.zUVal; }},
};

struct Answer {
  const char* label;
  BOOL TenantRecord::zUslugi::*flag;
};
const Answer kAnswers[] = {{"gas", &TenantRecord::zUslugi::gaz},
                           {"water", &TenantRecord::zUslugi::water},
                           {"light", &TenantRecord::zUslugi::light}};

struct Tariff {
  const char* label;
  char (TenantRecord::zTarif::*text)[5];
};
const Tariff kTariffs[] = {{"gas tariff", &TenantRecord::zTarif::gaz},
                           {"water tariff", &TenantRecord::zTarif::water},
                           {"light tariff", &TenantRecord::zTarif::light}};

// The findings of one register, and the changes that remove them made to its records.
class Check {
 public:
  explicit Check(RegisterRead& reg) : reg_(reg) {}

  void run() {
    fileFindings();
    loneCRs_.assign(reg_.records.size() * std::size(kTextFields), false);
    for (std::size_t at : reg_.loneCRs) noteLoneCR(at);
    for (std::size_t i = 0; i < reg_.records.size(); ++i) tenantFindings(static_cast<int>(i) + 1);
  }

  const std::vector<std::string>& findings() const { return findings_; }
  const std::vector<std::string>& changes() const { return changes_; }

 private:
  void fileFindings() {
    const int present = static_cast<int>(reg_.records.size());
    if (!reg_.hasCount) {
      findings_.push_back(reg_.fileBytes == 0 ? "the file is empty: it has no count"
                                              : "1 byte: too short for the count");
    } else if (reg_.count < 0) {
      findings_.push_back("the count is " + std::to_string(reg_.count) + ": the program loads no tenant");
    } else if (reg_.count > present) {
      findings_.push_back("the count says " + std::to_string(reg_.count) + " tenants, the file holds " +
                          std::to_string(present) + " whole record" + (present == 1 ? "" : "s"));
    }
    if (reg_.hasCount && reg_.count != present) {
      changes_.push_back("count " + std::to_string(reg_.count) + " set to " + std::to_string(present));
    } else if (!reg_.hasCount) {
      changes_.push_back("count " + std::to_string(present) + " written");
    }
    if (reg_.partialBytes > 0) {
      findings_.push_back("a partial record at the end: " + std::to_string(reg_.partialBytes) + " of " +
                          std::to_string(kRecordSize) + " bytes");
      changes_.push_back("the partial record dropped");
    }
    if (reg_.trailingBytes > 0) {
      const std::string bytes = std::to_string(reg_.trailingBytes) + (reg_.trailingMore ? " or more" : "");
      findings_.push_back(bytes + " bytes after the last counted record");
      changes_.push_back("the " + bytes + " bytes after the last counted record dropped");
    }
  }

  // A 0x0D that stands for itself is only out of place in a text: no key types it there.
  // In the count, the answers, the sum or the link words it is a byte of a number.
  void noteLoneCR(std::size_t imageOffset) {
    if (imageOffset < 2) return;
    const std::size_t record = (imageOffset - 2) / kRecordSize, at = (imageOffset - 2) % kRecordSize;
    if (record >= reg_.records.size()) return;
    for (std::size_t f = 0; f < std::size(kTextFields); ++f)
      if (at >= kTextFields[f].offset && at < kTextFields[f].offset + kTextFields[f].size)
        loneCRs_[record * std::size(kTextFields) + f] = true;
  }

  void tenantFindings(int n) {
    TenantRecord& r = reg_.records[static_cast<std::size_t>(n) - 1];
    const std::string who = Who(n, r) + ", ";
    for (const Answer& a : kAnswers) {
      const BOOL flag = r.zUsl.*a.flag;
      if (flag == TRUE || flag == FALSE) continue;
      findings_.push_back(who + a.label + " answer " + std::to_string(flag) + ", neither 0 (no) nor 1 (yes)");
      r.zUsl.*a.flag = FALSE;  // the card shows the service only for 1
      changes_.push_back(who + a.label + " answer set to 0 (no), as the card shows it");
    }
    for (std::size_t f = 0; f < std::size(kTextFields); ++f) {
      const TextField& field = kTextFields[f];
      char* text = field.of(r);
      if (std::memchr(text, '\0', field.size) == nullptr) {
        findings_.push_back(who + field.label + ": no NUL, all " + std::to_string(field.size) +
                            " bytes are its text");
        text[field.size - 1] = '\0';
        changes_.push_back(who + field.label + " cut to " + std::to_string(field.size - 1) +
                           " characters and its NUL");
      }
      if (loneCRs_[(static_cast<std::size_t>(n) - 1) * std::size(kTextFields) + f]) {
        findings_.push_back(who + field.label +
                            ": a 0x0D byte not followed by 0x0A (not a line-end translation)");
        for (std::size_t i = 0; i < field.size; ++i)
          if (text[i] == '\r') text[i] = ' ';
        changes_.push_back(who + field.label + ": each 0x0D byte made a blank");
      }
    }
    for (const Tariff& t : kTariffs) {
      char(&field)[5] = r.zTar.*t.text;
      const std::string text = FieldText(field);
      if (isNumber(text)) continue;
      const std::string number = leadingNumber(text);
      findings_.push_back(who + t.label + " " + quoted(text) + " is not a number (counts as " +
                          std::to_string(TariffValue(field)) + ")");
      std::memset(field, ' ', sizeof field);
      field[0] = '\0';
      PutText(field, number);
      changes_.push_back(who + t.label + " " + quoted(text) + " set to " + quoted(number));
    }
    const std::string letters = ServiceLetters(r);
    if (FieldText(r.zUVal) != letters) {
      findings_.push_back(who + "services " + quoted(FieldText(r.zUVal)) + " where the answers give " +
                          quoted(letters));
      std::memset(r.zUVal, ' ', sizeof r.zUVal);
      r.zUVal[0] = '\0';
      PutText(r.zUVal, letters);
      changes_.push_back(who + "services set to " + quoted(letters));
    }
    const auto sum = static_cast<std::int16_t>(TariffSum(r));
    if (r.zMonthInfo != sum) {
      findings_.push_back(who + "monthly sum " + std::to_string(r.zMonthInfo) +
                          " where the tariffs add up to " + std::to_string(sum));
      r.zMonthInfo = sum;
      changes_.push_back(who + "monthly sum set to " + std::to_string(sum));
    }
  }

  RegisterRead& reg_;
  std::vector<bool> loneCRs_;  // per record and text field: a lone 0x0D was read there
  std::vector<std::string> findings_, changes_;
};

int runCheck(const CheckOptions& o) {
  RegisterRead reg;
  if (!ReadRegisterFile(o.file, reg, true)) return kDataProblem;
  Check check(reg);
  check.run();
  // the repaired register may be standard output: then the report goes to stderr
  std::FILE* report = o.repair && o.out == "-" ? stderr : stdout;
  const std::string name = Shown(o.file);
  for (const std::string& f : check.findings()) std::fprintf(report, "%s: %s\n", name.c_str(), f.c_str());
  const std::size_t n = check.findings().size();
  std::fprintf(report, "%s: %zu tenant%s, %s\n", name.c_str(), reg.records.size(),
               reg.records.size() == 1 ? "" : "s",
               n == 0 ? "nothing found" : (std::to_string(n) + " finding" + (n == 1 ? "" : "s")).c_str());
  if (!o.repair) return n == 0 ? kOk : kDataProblem;

  std::fflush(report);
  if (!WriteOutput(o.out, EncodeRegister(reg.records), o.force)) return kDataProblem;
  const std::string out = o.out == "-" ? "standard output" : o.out;
  for (const std::string& c : check.changes()) std::fprintf(report, "%s: %s\n", out.c_str(), c.c_str());
  std::fprintf(report, "%s: written, %zu tenant%s\n", out.c_str(), reg.records.size(),
               reg.records.size() == 1 ? "" : "s");
  return kOk;
}

}  // namespace

Command AddCheckCommand(CLI::App& app) {
  auto o = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand("check", "what is wrong with a register file; --repair mends it");
  check->add_option("FILE", o->file, "the register file (- for standard input)")->required();
  CLI::Option* repair = check->add_flag("--repair", o->repair, "write a mended register to OUT");
  CLI::Option* out = check->add_option("-o,--output", o->out, "the mended register (- for standard output)");
  repair->needs(out);
  out->needs(repair);
  check->add_flag("--force", o->force, "replace OUT when it exists");
  check->footer(
      "Reads the file as tenants reads it and reports, one line each: the count against the\n"
      "records present, a partial record at the end, bytes after the last counted record, a\n"
      "0x0D byte in a text that no line end explains, texts without their NUL, tariffs that\n"
      "are not numbers, answers other than 0 and 1, and service letters or a monthly sum that\n"
      "do not match the answers and tariffs. Exit status 1 when it found anything.\n"
      "--repair -o OUT writes the tenants that tenants loads from FILE, mended: the count set\n"
      "to the records present, each text cut to its field with its NUL, a stray 0x0D made a\n"
      "blank, a tariff cut to the number it counts as, the letters and sums recomputed; it\n"
      "says what it changed and never replaces an existing OUT unless --force.");
  return {check, [o] { return runCheck(*o); }};
}
