// Reads any bytes as CSV: fed whole or in small pieces it must give the same rows and the
// same error, no row may pass the length limit, and what the writer makes of the rows must
// read back as the same rows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "companion/csv.h"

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

Parsed Read(const std::string& input, std::size_t piece) {
  Parsed p;
  csv::Reader reader([&](const csv::Row& row) { p.rows.push_back(row); });
  bool ok = true;
  for (std::size_t at = 0; ok && at < input.size(); at += piece)
    ok = reader.feed(input.data() + at, std::min(piece, input.size() - at));
  if (ok) reader.finish();
  p.error = reader.error();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Parsed whole = Read(input, input.size() + 1);
  const Parsed pieces = Read(input, size == 0 ? 1 : data[0] % 7 + 1);
  require(whole.error == pieces.error, "the error depends on how the input was split");
  require(whole.rows.size() == pieces.rows.size(), "the rows depend on how the input was split");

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
    require(bytes <= csv::kMaxRowBytes, "a row passed the length limit");
    writer.endRow();
  }

  const Parsed again = Read(rewritten, rewritten.size() + 1);
  require(again.error.empty(), "what the writer wrote does not read");
  require(again.rows.size() == whole.rows.size(), "the written rows read back as other rows");
  for (std::size_t i = 0; i < again.rows.size(); ++i)
    require(again.rows[i].fields == whole.rows[i].fields, "a written row reads back changed");
  return 0;
}
