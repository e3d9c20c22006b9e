// Reads any bytes as CSV: fed whole or in small pieces it must give the same rows and the
// same error, and the same as libcsv gives (the reading the reader is held to), no row may
// pass the length limit, and what the writer makes of the rows must read back as the same
// rows. The rows then go through import's checks, with the first as
// the header: every record built keeps its texts within their fields, and exports to the
// row it came from, and export's CSV and JSON rows of every such record, and of the input's
// first bytes taken as a record, are what the CSV writer and nlohmann make of its values.
// The look at its code page stays within the bytes it is given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "csv_io.h"
#include "encoding.h"
#include "json_reference.h"
#include "libcsv_reference.h"
#include "tenant_table.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "csv_fuzz: %s\n", what);
  std::abort();
}

struct Parsed {
  std::vector<csv::Row> rows;
  std::string error;
};

template <typename Reader = csv::Reader>
Parsed Read(const std::string& input, std::size_t piece) {
  Parsed p;
  Reader reader([&](const csv::Row& row) { p.rows.push_back(row); });
  bool ok = true;
  for (std::size_t at = 0; ok && at < input.size(); at += piece)
    ok = reader.feed(input.data() + at, std::min(piece, input.size() - at));
  if (ok) reader.finish();
  p.error = reader.error();
  return p;
}

template <std::size_t N>
bool Terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

// Export's rows made straight from a record are what the CSV writer and nlohmann's ordered
// object make of its values, whatever bytes the record holds.
void CheckExportRows(const TenantRecord& r) {
  static const table::CsvRows comma(','), semicolon(';');
  static const table::JsonRows objects;
  const auto values = table::Values(r);
  for (const auto* rows : {&comma, &semicolon}) {
    std::string expected;
    csv::Writer w(expected, rows == &comma ? ',' : ';');
    for (const std::string& value : values) w.field(value);
    w.endRow();
    char out[table::CsvRows::kMostBytes];
    require(std::string(out, rows->put(r, out)) == expected, "a CSV row is not what the writer writes");
  }
  char out[table::JsonRows::kMostBytes];
  require(std::string(out, objects.put(r, out)) == reference::JsonObject(r), "a JSON object is not what nlohmann dumps");
}

void CheckImport(const std::vector<csv::Row>& rows) {
  if (rows.empty()) return;
  long told = 0;
  table::Importer importer([&](const std::string&) { ++told; }, rows[0].fields.size() % 2 == 0);
  if (!importer.header(rows[0].line, rows[0].fields)) {
    require(told > 0, "a header was refused without a word");
    return;
  }
  std::vector<std::size_t> kept;  // the rows that became records
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const long before = told;
    importer.row(rows[i].line, rows[i].fields);
    if (told == before) kept.push_back(i);
  }
  require(importer.ok() == (told == 0), "the import's result does not match what it told");
  require(importer.records().size() == kept.size(), "a row was refused without a word");
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const TenantRecord& r = importer.records()[k];
    require(Terminated(r.zLastName) && Terminated(r.zFirstName) && Terminated(r.zName) &&
                Terminated(r.zAddr) && Terminated(r.zTar.gaz) && Terminated(r.zTar.water) &&
                Terminated(r.zTar.light) && Terminated(r.zUVal),
            "an imported text has no NUL in its field");
    require(table::Values(r)[0] == rows[kept[k]].fields[0] || rows[0].fields[0] != "last_name",
            "an imported last name exports as another text");
    CheckExportRows(r);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // the input's first bytes as a record's, hostile as they come
  if (size >= sizeof(TenantRecord)) {
    TenantRecord r;
    std::memcpy(&r, data, sizeof r);
    CheckExportRows(r);
  }
  const Parsed whole = Read(input, input.size() + 1);
  const Parsed pieces = Read(input, size == 0 ? 1 : data[0] % 7 + 1);
  require(whole.error == pieces.error, "the error depends on how the input was split");
  require(whole.rows.size() == pieces.rows.size(), "the rows depend on how the input was split");
  for (const std::size_t piece : {input.size() + 1, size == 0 ? std::size_t{1} : data[size - 1] % 5 + 1}) {
    const Parsed libcsv = Read<reference::LibcsvReader>(input, piece);
    require(libcsv.error == whole.error, "the error is not libcsv's");
    require(libcsv.rows.size() == whole.rows.size(), "the rows are not libcsv's");
    for (std::size_t i = 0; i < libcsv.rows.size(); ++i)
      require(libcsv.rows[i].fields == whole.rows[i].fields && libcsv.rows[i].line == whole.rows[i].line,
              "a row is not libcsv's");
  }

  long line = 0;
  std::string rewritten;
  csv::Writer writer(rewritten);
  for (std::size_t i = 0; i < whole.rows.size(); ++i) {
    const csv::Row& row = whole.rows[i];
    require(row.fields == pieces.rows[i].fields && row.line == pieces.rows[i].line,
            "a row depends on how the input was split");
    require(row.line > line, "rows do not start on later and later lines");
    line = row.line;
    std::size_t bytes = 0;
    for (const std::string& field : row.fields) {
      bytes += field.size() + 1;
      writer.field(field);
    }
    require(bytes <= csv::kMaxRowBytes && row.fields.size() <= csv::kMaxRowFields,
            "a row passed the length limit");
    writer.endRow();
  }

  CheckImport(whole.rows);

  // The look at a file's code page, whole and in pieces: the first byte that is no UTF-8
  // lies on a line the file has, and the bytes before its line are within the piece.
  for (const std::size_t piece : {input.size() + 1, std::size_t{3}}) {
    encoding::Sniffer sniffer;
    std::size_t at = 0;
    for (; !sniffer.decided() && at < input.size(); at += piece) {
      const std::size_t n = std::min(piece, input.size() - at);
      sniffer.feed(input.data() + at, n);
      require(sniffer.before() <= n, "the bytes before the line pass the piece");
    }
    require(!sniffer.notUtf8() || (sniffer.firstLine() >= 1 && sniffer.firstLine() <= 1 + static_cast<long>(size)),
            "the line of the first byte that is no UTF-8 is no line of the file");
    (void)sniffer.guess();
  }

  const Parsed again = Read(rewritten, rewritten.size() + 1);
  require(again.error.empty(), "what the writer wrote does not read");
  require(again.rows.size() == whole.rows.size(), "the written rows read back as other rows");
  for (std::size_t i = 0; i < again.rows.size(); ++i)
    require(again.rows[i].fields == whole.rows[i].fields, "a written row reads back changed");
  return 0;
}
