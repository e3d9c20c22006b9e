// import.cpp: `tenants-file import`, a register built from CSV rows as the entry builds
// each tenant; every row is checked before anything is written.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "subcommands.h"
#include "csv_io.h"
#include "delimiter.h"
#include "encoding.h"
#include "base/i18n.h"
#include "shell.h"
#include "server_io.h"
#include "tenant_table.h"
#include "files/file_read.h"
#include "files/output_policy.h"
#include "register/register_content.h"
#include "register/register_file.h"
#include "register/server_name.h"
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
  const std::string line = std::to_string(sniffer.firstLine());
  const char* page = sniffer.guess();
  if (page == nullptr) {
    std::string names;
    for (const std::string& n : encoding::kNames) names += (names.empty() ? "" : ", ") + n;
    return i18n::Format(_("line %s: not UTF-8, nor like any code page --encoding takes (%s)"), {line, names});
  }
  std::string upper = page;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return i18n::Format(_("line %s: not UTF-8; the file looks like %s: --encoding %s reads it"), {line, upper, page});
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
        ok = (Fail(name, _("the file looks like UTF-8 already: leave out --encoding")), false);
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
  if (ok && !haveHeader) ok = (Fail(name, _("no header row")), false);
  return ok && headerOk;
}

// "a, b and c": the texts joined by commas, the last two by "and" in the reader's language
// when `lastByAnd`.
std::string joined(const std::vector<std::string>& texts, bool lastByAnd) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i == 0)
      out = texts[i];
    else if (i + 1 == texts.size() && lastByAnd)
      // TRANSLATORS: the last two items of a list, "12, 12, 12 and 24" or "services and monthly_sum"
      out = i18n::Format(_("%s and %s"), {out, texts[i]});
    else
      out += ", " + texts[i];
  }
  return out;
}

// The columns of the fields of these kinds, for the help.
std::string columnsOf(std::initializer_list<FieldKind> kinds, bool lastByAnd) {
  std::vector<std::string> names;
  for (const TenantField& f : kTenantFields)
    if (std::find(kinds.begin(), kinds.end(), f.kind) != kinds.end()) names.emplace_back(f.column);
  return joined(names, lastByAnd);
}

// "12, 12, 12 and 24": the characters each text takes.
std::string textRooms() {
  std::vector<std::string> rooms;
  for (const TenantField& f : kTenantFields)
    if (f.kind == FieldKind::kText) rooms.push_back(std::to_string(f.size - 1));
  return joined(rooms, true);
}

// The register --append adds to, read whole; false, with the problem told, when it cannot
// be read or is not sound.
bool readOld(const std::string& file, RegisterRead& old) {
  old = RegisterRead{};
  if (!ReadRegisterFile(file, old, true)) return false;
  // Rewriting the file keeps only the records its count covers: anything else it holds
  // would be lost. (A 0x0D of its own is no loss: a count of 13 is one.)
  if (!old.whole() || old.partialBytes > 0 || old.trailingBytes > 0)
    return (Fail(file, _("is not a sound register (see tenants-file check); nothing written")), false);
  return true;
}

// "N tenants in all (M in FILE), at most 32767 in a register" for too many.
int tooMany(const ImportOptions& o, const std::string& name, std::size_t old, std::size_t rows) {
  const std::string all = std::to_string(old + rows), most = std::to_string(kMaxTenants);
  return Fail(name, o.append ? i18n::Format(_("%s tenants in all (%s in %s), at most %s in a register"),
                                            {all, std::to_string(old), o.file, most})
                             : i18n::Format(_("%s tenants in all, at most %s in a register"), {all, most}));
}

// The register's file as the imported records come: written to the new file beside the
// name as they come where nothing goes before them (no --append) and that file's start can
// be written again at the end (the count is known only then); held here otherwise, where
// the output takes its bytes for good (a FIFO, a device, standard output) or the register
// appended to goes first. Either way nothing reaches the name before finish(), and a
// failure of the output is told only then, after whatever the rows had to say.
class RegisterOutput {
 public:
  RegisterOutput(const std::string& path, bool replace, bool first)
      : out_(path, replace, true), path_(path), server_(ServerRegisterName(path)), replace_(replace), append_(!first) {
    const OutputWay way = OutputWayFor(path, replace);
    ahead_ = first && path != "-" && !server_ && (way == OutputWay::kNew || way == OutputWay::kReplace);
    if (!ahead_) held_.reserve(2 * kRecordSize * static_cast<std::size_t>(kMaxTenants));  // pages untouched cost nothing
  }
  void add(const TenantRecord& r) {
    ++tenants_;
    if (!ahead_) {
      AppendRecordBytes(held_, r);
      return;
    }
    if (!streaming_) {
      // the new file is made at the first record, with room for a count of two bytes; one
      // that cannot be made is told at the end, and nothing more is written meanwhile
      streaming_ = out_.open() && out_.rewritable();
      if (!streaming_) {
        ahead_ = false;
        held_.reserve(2 * kRecordSize * static_cast<std::size_t>(kMaxTenants));
        AppendRecordBytes(held_, r);
        return;
      }
      piece_.assign(2, '\0');
    }
    AppendRecordBytes(piece_, r);
    if (piece_.size() >= kPiece) pass();
  }
  // Writes the count, the records of `before` and those added, and commits. On the server,
  // an append is added to the register as it stands there, `fits` asked of its tenants.
  bool finish(const std::vector<TenantRecord>& before, const std::function<bool(std::size_t)>& fits) {
    const std::string count = CountBytes(static_cast<int>(before.size()) + tenants_);
    bool ok;
    if (server_) {  // a register on the server takes the whole file's parts at once
      bool exact = false;
      std::string why;
      const RegisterContent added = SplitRegisterFile(count + held_, exact);
      if (append_ ? AppendServerRegister(*server_, added.images, fits, why)
                  : WriteServerRegister(*server_, added, replace_, why))
        return true;
      Fail(path_, why);
      return false;
    }
    if (streaming_) {
      ok = pass() && (count.size() == 2 ? out_.writeAt(0, count) : shiftBy(count)) && out_.commit();
    } else {
      std::string first;
      for (const TenantRecord& r : before) AppendRecordBytes(first, r);
      ok = out_.write(count) && out_.write(first) && out_.write(held_) && out_.commit();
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
  std::string path_;
  std::optional<std::string> server_;  // NAME of pg:NAME
  bool replace_;
  bool append_;
  bool ahead_;              // the records may go to the output before the end
  bool streaming_ = false;  // they do
  std::string piece_, held_;
  std::size_t written_ = 0;
  int tenants_ = 0;
};

// The CSV is read before the writers' lock is taken, since it may come from a pipe that
// takes its time; the register --append adds to is read at once to tell its problems, and
// again under the lock, so that what another program saved meanwhile is kept. A register
// on the server is read only in the transaction that appends, under its row's lock.
int RunImport(const ImportOptions& o) {
  const std::string name = Shown(o.csv);
  RegisterRead old;
  const bool onServer = ServerRegisterName(o.file).has_value();
  if (o.append && !onServer && !readOld(o.file, old)) return kDataProblem;
  const int room = kMaxTenants - static_cast<int>(old.records.size());
  RegisterOutput out(o.file, o.append || o.force, !o.append);
  table::Importer importer([&name](const std::string& what) { Fail(name, what); }, o.ignoreExtra, room,
                           [&out](const TenantRecord& r) { out.add(r); });
  if (!ReadTable(o, name, importer)) return Fail(name, _("nothing written"));
  const auto rows = static_cast<std::size_t>(importer.rows());
  if (importer.rows() > room) tooMany(o, name, old.records.size(), rows);
  if (!importer.ok()) return Fail(name, _("nothing written"));
  if (rows == 0 && !o.append) return Fail(name, _("no tenants, and a register holds at least one; nothing written"));
  const auto fits = [&](std::size_t held) {
    if (held + rows <= static_cast<std::size_t>(kMaxTenants)) return true;
    tooMany(o, name, held, rows);
    return false;
  };
  if (onServer) return out.finish({}, fits) ? kOk : kDataProblem;  // the server's lock, not the folder's
  if (rows == 0) return kOk;
  WriterLock lock;
  if (!LockForWriting(o.file, lock)) return kDataProblem;
  if (o.append) {
    if (!readOld(o.file, old)) return kDataProblem;
    if (old.records.size() + rows > static_cast<std::size_t>(kMaxTenants))
      return (tooMany(o, name, old.records.size(), rows), Fail(name, _("nothing written")));
  }
  return out.finish(old.records, fits) ? kOk : kDataProblem;
}

}  // namespace

Command AddImportCommand(CLI::App& app) {
  auto o = std::make_shared<ImportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "import", _("Build a register from CSV rows, each tenant as the full-screen entry makes it"));
  cmd->add_option("CSV", o->csv, _("the CSV file (- reads standard input)"))->required();
  cmd->add_option("-o,--output", o->file, _("the register file to write"))->required();
  cmd->add_flag("--append", o->append, _("add the tenants after those of the existing register"));
  cmd->add_flag("--force", o->force, _("replace an existing register file"));
  cmd->add_flag("--ignore-extra", o->ignoreExtra, _("leave out columns of other names"));
  cmd->add_option("--delimiter", o->delimiter, _("the CSV field separator (default ,)"))
      ->check(kDelimiterCheck);
  cmd->add_option("--encoding", o->encoding, _("the CSV's code page when it is not UTF-8"))
      ->check(CLI::IsMember(encoding::kNames, CLI::ignore_case));
  cmd->footer(i18n::Format(
      // TRANSLATORS: the column names (the 1st, 3rd, 4th and 6th %s) are the CSV's own and
      // stay as they are
      _("The header row names the columns, in any order: %s (at most %s characters of code page "
        "866), %s (Y or N, either case), %s (at most %s digits, kept as written, empty for 0; only "
        "for a service received). %s may be there; they are computed. Every problem is told with "
        "its line and column, and then nothing is written."),
      {columnsOf({FieldKind::kText}, false), textRooms(), columnsOf({FieldKind::kAnswer}, false),
       columnsOf({FieldKind::kTariff}, false), std::to_string(kTariffChars),
       columnsOf({FieldKind::kLetters, FieldKind::kSum}, true)}));
  return {cmd, [o] { return RunImport(*o); }};
}
