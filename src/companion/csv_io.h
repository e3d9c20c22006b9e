// csv_io.h: CSV as RFC 4180 lays it out, written with quotes only where a field needs them and
// read strictly as a stream (over libcsv), with the line of every row and of every error.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct csv_parser;

namespace csv {

// No row of a register comes near this; a longer row (or field) stops the read, so a file
// of one endless line is refused without being held.
constexpr std::size_t kMaxRowBytes = 64 * 1024;
constexpr std::size_t kMaxRowFields = 1024;

// Appends rows to `out`: fields joined by the delimiter, quoted where they hold the
// delimiter, a quote, CR or LF or start with a BOM (a quote doubled), each row ended by CR LF.
class Writer {
 public:
  explicit Writer(std::string& out, char delimiter = ',');
  void field(std::string_view text);
  void endRow();

 private:
  bool needsQuotes(std::string_view text) const;

  std::string& out_;
  char delimiter_;
  std::array<bool, 256> special_{};  // the bytes that make a field quoted
  int fields_ = 0;  // in the row being written
  bool onlyEmpty_ = false;
};

struct Row {
  long line = 0;  // the line on which the row starts, the first line being 1
  std::vector<std::string> fields;
};

// A row as the reader holds it: its fields are views into the reader's own bytes, valid
// while the row's handler runs.
struct RowView {
  long line = 0;
  const std::string_view* fields = nullptr;
  std::size_t size = 0;
};

// Reads CSV fed in pieces of any size and hands over each row as soon as it is complete.
// A UTF-8 byte-order mark at the start is skipped. Line ends may be CR LF, LF or CR, and a
// blank line is no row. Spaces are part of a field. Anything RFC 4180 does not allow (a
// quote inside an unquoted field, text after a closing quote, a quoted field left open)
// stops the read with an error naming its line and field, as does a row longer than
// kMaxRowBytes or of more than kMaxRowFields fields.
class Reader {
 public:
  using RowHandler = std::function<void(const Row&)>;
  using RowViewHandler = std::function<void(const RowView&)>;
  explicit Reader(RowViewHandler onRow, char delimiter = ',');
  // The same rows, each copied into strings of its own.
  explicit Reader(RowHandler onRow, char delimiter = ',');
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // False once the input has an error; the rest is then not read.
  bool feed(const char* data, std::size_t size);
  // The end of the input: hands over a last row without a line end.
  bool finish();
  // "line 3, field 2: a quote inside an unquoted field"; empty while there is none.
  const std::string& error() const { return error_; }

 private:
  static void onField(void* text, std::size_t size, void* self);
  static void onRowEnd(int terminator, void* self);
  void fail(std::string what);
  bool parse(const char* data, std::size_t size);
  bool parseFailed(const char* data, std::size_t parsed, std::size_t size);

  csv_parser* parser_;
  RowViewHandler onRow_;
  long rowLine_ = 1;             // the line the row being read starts on
  std::string bytes_;            // the fields of the row being read, end to end
  std::vector<std::size_t> ends_;  // where each of them ends in bytes_
  std::vector<std::string_view> views_;
  std::size_t used_ = 0;  // fields of the row being read
  std::size_t rowBytes_ = 0;
  long line_ = 1;  // the line the next byte is on
  bool afterCR_ = false;
  char delimiter_;
  bool quoted_ = false;  // within quotes, as far as the bytes read so far tell
  int last_ = -1;        // the last byte parsed, -1 before the first
  std::string bomBytes_;  // the first bytes, until they show whether a BOM is there
  bool started_ = false;
  std::string error_;
};

}  // namespace csv
