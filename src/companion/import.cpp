// import.cpp: `tenants-file import`, a register built from CSV rows as the entry builds
// each tenant; every row is checked before anything is written.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "csv_io.h"
#include "delimiter.h"
#include "encoding.h"
#include "shell.h"
#include "tenant_table.h"
#include "register/file_read.h"
#include "register/output_policy.h"
#include "register/register_file.h"
#include "register/tenant_fields.h"

namespace {

struct ImportOptions {
  std::string csv;
  std::string file;
  std::string delimiter = ",";
  std::string encoding;  // empty for UTF-8
  bool append = false;
  bool force = false;
  bool ignoreExtra = false;
};

// What is told of a file in an 8-bit code page: where it first shows, and which it looks like.
std::string notUtf8(const encoding::Sniffer& sniffer) {
  const std::string where = "line " + std::to_string(sniffer.firstLine()) + ": not UTF-8";
  const char* page = sniffer.guess();
  if (page == nullptr) {
    std::string names;
    for (const std::string& n : encoding::kNames) names += (names.empty() ? "" : ", ") + n;
    return where + ", nor like any code page --encoding takes (" + names + ")";
  }
  std::string upper = page;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return where + "; the file looks like " + upper + ": --encoding " + page + " reads it";
}

// Reads the CSV through the importer: the first row is the header. False when the CSV
// cannot be read, is not in its code page (UTF-8, or the one of --encoding, which is
// converted as it comes) or its header is unusable (told); the rows' problems are the
// importer's.
bool ReadTable(const ImportOptions& o, const std::string& name, table::Importer& importer) {
  std::unique_ptr<encoding::Converter> converter;
  if (!o.encoding.empty()) {
    converter = std::make_unique<encoding::Converter>(o.encoding);
    if (!converter->ok()) return Fail(name, o.encoding + ": " + ErrnoText()), false;
  }
  InputFile in;
  if (!(o.csv == "-" ? in.useStandardInput(true) : in.open(o.csv))) return Fail(name, in.failureText()), false;
  bool haveHeader = false, headerOk = true;
  csv::Reader reader(
      [&](const csv::RowView& row) {
        if (!headerOk) return;
        if (!haveHeader) {
          haveHeader = true;
          headerOk = importer.header(row.line, std::vector<std::string>(row.fields, row.fields + row.size));
        } else {
          importer.row(row.line, row.fields, row.size);
        }
      },
      o.delimiter[0]);
  encoding::Sniffer sniffer;
  std::vector<char> chunk(65536);
  std::string converted;
  bool ok = true;
  for (;;) {
    const ssize_t n = in.read(chunk.data(), chunk.size());
    if (n < 0) {
      ok = (Fail(name, in.failureText()), false);
      break;
    }
    if (n == 0) {
      ok = reader.finish();
      break;
    }
    const char* data = chunk.data();
    auto size = static_cast<std::size_t>(n);
    // Until the file shows whether it is UTF-8, a piece is looked at before it is read:
    // a file in another code page is told once, not as every text of every row.
    if (!sniffer.decided()) {
      sniffer.feed(data, size);
      if (!converter && sniffer.notUtf8()) {
        // the rows before are still read, so that a header of another separator is told too
        reader.feed(data, sniffer.before());
        ok = (Fail(name, notUtf8(sniffer)), false);
        break;
      }
      if (converter && sniffer.utf8()) {
        ok = (Fail(name, "the file looks like UTF-8 already: leave out --encoding"), false);
        break;
      }
    }
    if (converter) {
      if (!converter->convert(data, size, converted)) {
        ok = (Fail(name, converter->error()), false);
        break;
      }
      data = converted.data();
      size = converted.size();
    }
    if (!reader.feed(data, size) || !headerOk) {
      ok = false;
      break;
    }
  }
  if (!reader.error().empty()) Fail(name, reader.error());
  if (ok && !haveHeader) ok = (Fail(name, "no header row"), false);
  return ok && headerOk;
}

// "a, b and c": the texts joined, the last two by `last`.
std::string joined(const std::vector<std::string>& texts, const std::string& last) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i)
    out += (i == 0 ? "" : i + 1 == texts.size() ? last : ", ") + texts[i];
  return out;
}

// The columns of the fields of these kinds, for the help.
std::string columnsOf(std::initializer_list<FieldKind> kinds, const std::string& last) {
  std::vector<std::string> names;
  for (const TenantField& f : kTenantFields)
    if (std::find(kinds.begin(), kinds.end(), f.kind) != kinds.end()) names.emplace_back(f.column);
  return joined(names, last);
}

// "12, 12, 12 and 24": the characters each text takes.
std::string textRooms() {
  std::vector<std::string> rooms;
  for (const TenantField& f : kTenantFields)
    if (f.kind == FieldKind::kText) rooms.push_back(std::to_string(f.size - 1));
  return joined(rooms, " and ");
}

// The register's file as its records come, the tenants there first: written to the new file
// beside the name as they come where that file's start can be written again at the end
// (the count is known only then), held here where the output takes its bytes for good (a
// FIFO, a device, standard output). Either way nothing reaches the name before finish(),
// and a failure of the output is told only then, after whatever the rows had to say.
class RegisterOutput {
 public:
  RegisterOutput(const std::string& path, bool replace) : out_(path, replace, true) {
    held_.reserve(2 * kRecordSize * static_cast<std::size_t>(kMaxTenants));  // pages untouched cost nothing
    ahead_ = OutputWayFor(path, replace) == OutputWay::kNew || OutputWayFor(path, replace) == OutputWay::kReplace;
  }
  void add(const TenantRecord& r) {
    ++tenants_;
    if (!ahead_) {
      AppendRecordBytes(held_, r);
      return;
    }
    if (piece_.empty() && written_ == 0) {
      // the new file is made at the first record; room is left for a count of two bytes
      streaming_ = out_.open() && out_.rewritable();
      if (!streaming_) {
        ahead_ = false;
        if (!out_.open()) return;  // told at the end
        AppendRecordBytes(held_, r);
        return;
      }
      piece_.assign(2, '\0');
    }
    AppendRecordBytes(piece_, r);
    if (piece_.size() >= kPiece) pass();
  }
  int tenants() const { return tenants_; }
  bool finish() {
    const std::string count = CountBytes(tenants_);
    bool ok;
    if (streaming_) {
      ok = pass() && (count.size() == 2 ? out_.writeAt(0, count) : shiftBy(count)) && out_.commit();
    } else {
      ok = out_.write(count) && out_.write(held_) && out_.commit();
    }
    if (!ok) out_.tell();
    return ok;
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  bool pass() {
    const bool ok = piece_.empty() || out_.write(piece_);
    written_ += piece_.size();
    piece_.clear();
    return ok;
  }
  // A count that takes more than two bytes (one of them is 0x0A, as in 10 or 266): the
  // records move up to make room for it, read back and written again.
  bool shiftBy(const std::string& count) {
    std::string records(written_ - 2, '\0');
    return out_.readAt(2, records.data(), records.size()) && out_.writeAt(0, count + records);
  }

  OutputFile out_;
  bool ahead_;             // the records may go to the output before the end
  bool streaming_ = false;  // they do
  std::string piece_, held_;
  std::size_t written_ = 0;
  int tenants_ = 0;
};

int RunImport(const ImportOptions& o) {
  const std::string name = o.csv == "-" ? "standard input" : o.csv;
  RegisterOutput out(o.file, o.append || o.force);
  const auto keep = [&out](const TenantRecord& r) { out.add(r); };
  if (o.append) {
    RegisterRead old;
    if (!ReadRegisterFile(o.file, old, true, keep, false)) return kDataProblem;
    // Rewriting the file keeps only the records its count covers: anything else it holds
    // would be lost. (A 0x0D of its own is no loss: a count of 13 is one.)
    if (!old.whole() || old.partialBytes > 0 || old.trailingBytes > 0)
      return Fail(o.file, "is not a sound register (see tenants-file check); nothing written");
  }
  const int there = out.tenants();
  const int room = kMaxTenants - there;
  table::Importer importer([&name](const std::string& what) { Fail(name, what); }, o.ignoreExtra, room, keep);
  if (!ReadTable(o, name, importer)) return Fail(name, "nothing written");
  if (importer.rows() > room)
    Fail(name, std::to_string(importer.rows() + there) + " tenants in all" +
                   (o.append ? " (" + std::to_string(there) + " in " + o.file + ")" : "") +
                   ", at most " + std::to_string(kMaxTenants) + " in a register");
  if (!importer.ok()) return Fail(name, "nothing written");
  if (importer.rows() == 0) {
    if (o.append) return kOk;
    return Fail(name, "no tenants, and a register holds at least one; nothing written");
  }
  return out.finish() ? kOk : kDataProblem;
}

}  // namespace

Command AddImportCommand(CLI::App& app) {
  auto o = std::make_shared<ImportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "import", "Build a register from CSV rows, each tenant as the full-screen entry makes it");
  cmd->add_option("CSV", o->csv, "the CSV file (- reads standard input)")->required();
  cmd->add_option("-o,--output", o->file, "the register file to write")->required();
  cmd->add_flag("--append", o->append, "add the tenants after those of the existing register");
  cmd->add_flag("--force", o->force, "replace an existing register file");
  cmd->add_flag("--ignore-extra", o->ignoreExtra, "leave out columns of other names");
  cmd->add_option("--delimiter", o->delimiter, "the CSV field separator (default ,)")
      ->check(kDelimiterCheck);
  cmd->add_option("--encoding", o->encoding, "the CSV's code page when it is not UTF-8")
      ->check(CLI::IsMember(encoding::kNames, CLI::ignore_case));
  cmd->footer("The header row names the columns, in any order: " + columnsOf({FieldKind::kText}, ", ") +
              " (at most " + textRooms() + " characters of code page 866), " +
              columnsOf({FieldKind::kAnswer}, ", ") + " (Y or N, either case), " +
              columnsOf({FieldKind::kTariff}, ", ") + " (at most " + std::to_string(kTariffChars) +
              " digits, kept as written, empty for 0; only for a service received). " +
              columnsOf({FieldKind::kLetters, FieldKind::kSum}, " and ") +
              " may be there; they are computed. Every problem is told with its line and column, "
              "and then nothing is written.");
  return {cmd, [o] { return RunImport(*o); }};
}
