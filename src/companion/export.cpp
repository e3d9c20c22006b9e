// export.cpp: `tenants-file export`, the register as CSV (RFC 4180, UTF-8) or JSON.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "subcommands.h"
#include "base/i18n.h"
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

// The output made as the register is read, a piece of the file at a time: each piece's
// rows are handed on once the piece is read, so standard output or a pipe gets them as
// they come, and no more than a piece's rows is ever held. The head (the CSV's header row,
// JSON's bracket) waits for the first record or the end, by when the file is known to be
// a register: a file that is none writes nothing.
class Rows {
 public:
  Rows(OutputFile& out, std::string head) : out_(out), head_(std::move(head)) {}
  // Room for `most` more bytes after the rows; where they go. keep() ends them at `end`.
  char* room(std::size_t most) {
    begin();
    reserve(most);
    return bytes_.get() + size_;
  }
  void keep(const char* end) { size_ = static_cast<std::size_t>(end - bytes_.get()); }
  void append(std::string_view bytes) {
    begin();
    reserve(bytes.size());
    std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  // Hands on the rows made so far.
  bool pass() {
    if (size_ == 0) return true;
    const bool ok = out_.write(std::string_view(bytes_.get(), size_));
    size_ = 0;
    return ok;
  }
  bool finish(std::string_view tail) {
    append(tail);
    return pass() && out_.commit();
  }

 private:
  void begin() {
    if (started_) return;
    started_ = true;
    append(head_);
  }
  void reserve(std::size_t more) {
    if (capacity_ - size_ >= more) return;
    // a piece of the register holds at most 683 records
    capacity_ = std::max({capacity_ * 2, size_ + more, 700 * table::CsvRows::kMostBytes});
    std::unique_ptr<char[]> bigger(new char[capacity_]);
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
  }

  OutputFile& out_;
  std::string head_;
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0, capacity_ = 0;
  bool started_ = false;
};

std::string CsvHeader(const ExportOptions& o) {
  std::string header = o.bom ? "\xEF\xBB\xBF" : "";
  csv::Writer w(header, o.delimiter[0]);
  for (std::string_view name : table::kColumns) w.field(name);
  w.endRow();
  return header;
}

// True when both names are one file: exporting over the register would lose it.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return a != "-" && b != "-" && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int RunExport(const ExportOptions& o) {
  if (SameFile(o.file, o.out)) return Fail(o.out, _("is the register being exported"));
  OutputFile out(o.out, o.force);
  const bool json = o.format == "json";
  Rows rows(out, json ? "[" : CsvHeader(o));
  const table::CsvRows csv(o.delimiter[0]);
  // one object a line, in the columns' order, the sum a number
  const std::unique_ptr<const table::JsonRows> objects = json ? std::make_unique<table::JsonRows>() : nullptr;
  std::size_t exported = 0;
  const auto row = [&](const TenantRecord& r) {
    if (json) {
      rows.append(exported++ == 0 ? "\n  " : ",\n  ");
      rows.keep(objects->put(r, rows.room(table::JsonRows::kMostBytes)));
    } else {
      rows.keep(csv.put(r, rows.room(table::CsvRows::kMostBytes)));
    }
  };
  RegisterRead read;
  if (!ReadRegisterFile(o.file, read, false, row, false, [&rows] { return rows.pass(); })) return kDataProblem;
  if (!rows.finish(!json ? "" : exported == 0 ? "]\n" : "\n]\n")) return kDataProblem;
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
  cmd->add_option(_("FILE"), o->file, _("the register file (- reads standard input)"))->required();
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
