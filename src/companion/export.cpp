// export.cpp: `tenants-file export`, the register as CSV (RFC 4180, UTF-8) or JSON.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <string>

#include "commands.h"
#include "register/i18n.h"
#include "csv_io.h"
#include "delimiter.h"
#include "shell.h"
#include "tenant_table.h"
#include "register/tenant_fields.h"

namespace {

struct ExportOptions {
  std::string file;
  std::string out = "-";
  std::string format = "csv";
  std::string delimiter = ",";
  bool bom = false;
  bool force = false;
};

// The CSV written as the register is read, so that no record is kept. Room is made for the
// CSV of the largest register: the pages that a smaller one leaves untouched cost nothing.
bool Csv(const ExportOptions& o, RegisterRead& read, std::string& out) {
  out = o.bom ? "\xEF\xBB\xBF" : "";
  out.reserve(128 * (kMaxTenants + 1));  // a tenant of Cyrillic names takes about 110
  csv::Writer w(out, o.delimiter[0]);
  for (std::string_view name : table::kColumns) w.field(name);
  w.endRow();
  table::ValueViews v;
  const auto row = [&w, &v](const TenantRecord& r) {
    table::PutValues(r, v);
    for (std::string_view value : v.values) w.field(value);
    w.endRow();
  };
  return ReadRegisterFile(o.file, read, false, row, false);
}

// One object a line, in the columns' order, the sum a number.
std::string Json(const std::vector<TenantRecord>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto values = table::Values(records[i]);
    nlohmann::ordered_json object;
    for (std::size_t c = 0; c < values.size(); ++c) {
      const TenantField& f = kTenantFields[c];
      if (f.kind == FieldKind::kSum)
        object[std::string(f.column)] = FieldWord(records[i], f);
      else
        object[std::string(f.column)] = values[c];
    }
    out += (i == 0 ? "\n  " : ",\n  ") + object.dump(-1, ' ', false);
  }
  return out + (records.empty() ? "]\n" : "\n]\n");
}

// True when both names are one file: exporting over the register would lose it.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return a != "-" && b != "-" && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int RunExport(const ExportOptions& o) {
  if (SameFile(o.file, o.out)) return Fail(o.out, _("is the register being exported"));
  RegisterRead read;
  std::string bytes;
  if (o.format == "json") {
    if (!ReadRegisterFile(o.file, read)) return kDataProblem;
    bytes = Json(read.records);
  } else if (!Csv(o, read, bytes)) {
    return kDataProblem;
  }
  if (!WriteOutput(o.out, bytes, o.force)) return kDataProblem;
  // A register cut short exports the tenants the full-screen program would load, and says so.
  if (!read.whole())
    return Fail(Shown(o.file),
                i18n::Format(ngettext("holds %s of its %s record; those were exported (see tenants-file check)",
                                      "holds %s of its %s records; those were exported (see tenants-file check)",
                                      static_cast<unsigned long>(read.count < 0 ? 0 : read.count)),
                             {std::to_string(read.tenants), std::to_string(read.count)}));
  return kOk;
}

}  // namespace

Command AddExportCommand(CLI::App& app) {
  auto o = std::make_shared<ExportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "export", _("Write the register as CSV (RFC 4180, UTF-8, CR LF) or as JSON"));
  cmd->add_option("FILE", o->file, _("the register file (- reads standard input)"))->required();
  cmd->add_option("-o,--output", o->out, _("where to write (default -, standard output)"));
  cmd->add_flag("--force", o->force, _("replace the file named with -o when it exists"));
  cmd->add_option("--format", o->format, _("csv (the default) or json"))
      ->check(CLI::IsMember({"csv", "json"}));
  cmd->add_option("--delimiter", o->delimiter, _("the CSV field separator (default ,)"))
      ->check(kDelimiterCheck);
  cmd->add_flag("--bom", o->bom, _("start the CSV with a UTF-8 byte-order mark"));
  // the column names are the CSV's own and never translated
  std::string names;
  for (std::string_view n : table::kColumns) names += (names.empty() ? "" : ", ") + std::string(n);
  cmd->footer(i18n::Format(_("Columns: %s. gas, water and light are Y or N; each text is taken up to its NUL."),
                           {names}));
  return {cmd, [o] { return RunExport(*o); }};
}
