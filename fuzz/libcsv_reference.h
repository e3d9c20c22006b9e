// libcsv_reference.h: the strict CSV reading as libcsv does it, held beside csv::Reader by
// the tests and the fuzz target: both must give the same rows, lines and errors for every
// input. libcsv is asked to trim no spaces (RFC 4180 keeps them), and its field buffer may
// grow in steps of 4096 bytes no further than a row may be long.
#pragma once

#include <csv.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "csv_io.h"
#include "base/i18n.h"

namespace reference {

class LibcsvReader {
 public:
  explicit LibcsvReader(csv::Reader::RowHandler onRow, char delimiter = ',');
  ~LibcsvReader();
  LibcsvReader(const LibcsvReader&) = delete;
  LibcsvReader& operator=(const LibcsvReader&) = delete;
  bool feed(const char* data, std::size_t size);
  bool finish();
  const std::string& error() const { return error_; }

 private:
  static void* boundedRealloc(void* block, std::size_t size) {
    return size > csv::kMaxRowBytes + 4096 ? nullptr : std::realloc(block, size);
  }
  static int noSpace(unsigned char) { return 0; }
  static long lineEnds(std::string_view text) {
    long n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') ++n;
      if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++n;
    }
    return n;
  }
  static void onField(void* text, std::size_t size, void* self);
  static void onRowEnd(int terminator, void* self);
  void fail(std::string what);
  bool parse(const char* data, std::size_t size);
  bool parseFailed(const char* data, std::size_t parsed, std::size_t size);

  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  csv_parser* parser_;
  csv::Reader::RowHandler onRow_;
  csv::Row row_;
  std::size_t used_ = 0;
  std::size_t rowBytes_ = 0;
  long line_ = 1;
  bool afterCR_ = false;
  std::string bomBytes_;
  bool started_ = false;
  std::string error_;
};

inline LibcsvReader::LibcsvReader(csv::Reader::RowHandler onRow, char delimiter)
    : parser_(new csv_parser), onRow_(std::move(onRow)) {
  row_.line = 1;
  csv_init(parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL);
  csv_set_delim(parser_, static_cast<unsigned char>(delimiter));
  csv_set_space_func(parser_, noSpace);
  csv_set_realloc_func(parser_, boundedRealloc);
  csv_set_blk_size(parser_, 4096);
}

inline LibcsvReader::~LibcsvReader() {
  csv_free(parser_);
  delete parser_;
}

inline void LibcsvReader::fail(std::string what) {
  if (!error_.empty()) return;
  error_ = i18n::Format(_("line %s, field %s: %s"), {std::to_string(row_.line), std::to_string(used_ + 1), what});
}

inline void LibcsvReader::onField(void* text, std::size_t size, void* self) {
  auto& r = *static_cast<LibcsvReader*>(self);
  if (!r.error_.empty()) return;
  r.afterCR_ = false;
  r.rowBytes_ += size + 1;
  if (r.rowBytes_ > csv::kMaxRowBytes) {
    r.fail(i18n::Format(_("a row longer than %s bytes"), {std::to_string(csv::kMaxRowBytes)}));
    return;
  }
  if (r.used_ == csv::kMaxRowFields) {
    r.fail(i18n::Format(_("a row of more than %s fields"), {std::to_string(csv::kMaxRowFields)}));
    return;
  }
  std::string_view field(static_cast<const char*>(text), size);
  r.line_ += lineEnds(field);
  if (r.used_ < r.row_.fields.size())
    r.row_.fields[r.used_].assign(field);
  else
    r.row_.fields.emplace_back(field);
  ++r.used_;
}

// Called at every unquoted CR and LF (so lines can be counted) and at the end of the input
// (terminator -1).
inline void LibcsvReader::onRowEnd(int terminator, void* self) {
  auto& r = *static_cast<LibcsvReader*>(self);
  if (!r.error_.empty()) return;
  const bool secondHalfOfCRLF = terminator == '\n' && r.afterCR_ && r.used_ == 0;
  r.afterCR_ = terminator == '\r';
  if (secondHalfOfCRLF) return;
  if (r.used_ > 0) {
    r.row_.fields.resize(r.used_);
    r.onRow_(r.row_);
  }
  if (terminator != -1) ++r.line_;
  r.used_ = 0;
  r.row_.line = r.line_;
  r.rowBytes_ = 0;
}

inline bool LibcsvReader::parseFailed(const char* data, std::size_t parsed, std::size_t size) {
  switch (csv_error(parser_)) {
    case CSV_EPARSE:
      if (parsed < size && data[parsed] == '"')
        fail(_("a quote inside an unquoted field"));
      else
        fail(_("text after the closing quote of a field"));
      break;
    case CSV_ENOMEM:
    case CSV_ETOOBIG:
      fail(i18n::Format(_("a row longer than %s bytes"), {std::to_string(csv::kMaxRowBytes)}));
      break;
    default:
      fail(_("unreadable CSV"));
  }
  return false;
}

inline bool LibcsvReader::parse(const char* data, std::size_t size) {
  const std::size_t parsed = csv_parse(parser_, data, size, onField, onRowEnd, this);
  if (!error_.empty()) return false;
  if (parsed != size || csv_error(parser_) != CSV_SUCCESS) return parseFailed(data, parsed, size);
  return true;
}

inline bool LibcsvReader::feed(const char* data, std::size_t size) {
  if (!error_.empty()) return false;
  if (!started_) {
    // Hold the first bytes until they show whether the input starts with a BOM.
    while (size > 0 && bomBytes_.size() < kBom.size() && kBom.substr(0, bomBytes_.size() + 1) ==
                                                               bomBytes_ + *data) {
      bomBytes_ += *data++;
      --size;
    }
    if (bomBytes_.size() < kBom.size() && size == 0) return true;
    started_ = true;
    if (bomBytes_ != kBom && !parse(bomBytes_.data(), bomBytes_.size())) return false;
  }
  return parse(data, size);
}

inline bool LibcsvReader::finish() {
  if (!error_.empty()) return false;
  if (!started_) {
    started_ = true;
    if (bomBytes_ != kBom && !parse(bomBytes_.data(), bomBytes_.size())) return false;
  }
  if (csv_fini(parser_, onField, onRowEnd, this) != 0) {
    fail(_("a quoted field is not closed"));
    return false;
  }
  return error_.empty();
}

}  // namespace reference
