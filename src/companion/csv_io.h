// csv_io.h: CSV as RFC 4180 lays it out, written with quotes only where a field needs them and
// read strictly as a stream, with the line of every row and of every error.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// A row as the reader holds it: its fields are views into the piece being read or into the
// reader's own bytes, valid while the row's handler runs.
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
// kMaxRowBytes or of more than kMaxRowFields fields. It reads as libcsv reads in its strict
// mode with no space trimmed and its field buffer bounded (fuzz/libcsv_reference.h, which
// the tests and the fuzz target hold it to: the same rows, lines and errors for any bytes
// cut into any pieces), a run of plain bytes at a time; a field that lies whole in the piece
// and holds no doubled quote is handed on where it lies, not copied.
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
  enum class State { kRowNotBegun, kFieldNotBegun, kFieldBegun, kMightHaveEnded };
  // A field of the row being read: where it lies in the piece, or in bytes_ from `at`.
  struct Slot {
    const char* data;
    std::size_t size;
    bool own;
    std::size_t at;
  };

  bool parse(const char* data, std::size_t size);
  const char* wholeField(const char* p, const char* end);
  void field(bool quoted);
  void rowEnd(int terminator);
  void startBuilding();
  void keepPending();
  void tooLong();
  void fail(std::string what);
  bool failAt(const char* what);

  RowViewHandler onRow_;
  char delimiter_;
  bool wholeFields_;  // fields may be taken whole (the delimiter is no quote or line end)
  State state_ = State::kRowNotBegun;
  bool quoted_ = false;        // the field being read is quoted
  std::size_t entry_ = 0;      // its bytes as libcsv counts them (with a closing quote)
  const char* start_ = nullptr;  // where it starts in the piece, unless it is in bytes_
  bool building_ = false;      // it is being put together in bytes_ from buildAt_
  std::size_t buildAt_ = 0;
  long rowLine_ = 1;             // the line the row being read starts on
  std::string bytes_;            // fields that could not stay where they were read
  std::vector<Slot> slots_;
  std::vector<std::string_view> views_;
  std::size_t used_ = 0;  // fields of the row being read
  std::size_t rowBytes_ = 0;
  long line_ = 1;  // the line the next byte is on
  bool afterCR_ = false;
  std::string bomBytes_;  // the first bytes, until they show whether a BOM is there
  bool started_ = false;
  std::string error_;
};

}  // namespace csv
