// csv_io.cpp: the CSV writer and the strict streaming reader over libcsv.
#include "csv_io.h"

#include <csv.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace csv {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// libcsv grows its field buffer through this: refusing past the longest row we accept
// keeps one endless field from taking memory.
void* boundedRealloc(void* block, std::size_t size) {
  return size > kMaxRowBytes + 4096 ? nullptr : std::realloc(block, size);
}

// No character is a space to trim: RFC 4180 keeps spaces, and a space after a closing
// quote becomes an error instead of being skipped.
int noSpace(unsigned char) { return 0; }

// Whether any of the eight bytes at `p` is a quote, a blank or a tab.
bool hasQuoteOrBlank(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const auto zeroIn = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return (zeroIn(v ^ (kOnes * '"')) | zeroIn(v ^ (kOnes * ' ')) | zeroIn(v ^ (kOnes * '\t'))) != 0;
}

// Whether libcsv's own space test (a blank or a tab that is not the delimiter) would read
// these bytes otherwise than noSpace, which it asks about every byte. It trims only blanks
// outside quotes that begin or end a field (a blank after a delimiter, a line end or the
// start, or before a delimiter, a line end or the end), or stand after a closing quote, so
// where no blank outside quotes touches one of those, both read the same. Within quotes is
// told by the number of quotes so far, which is exact up to the first fault, where the read
// stops anyway. The end of the piece counts as an end, as the next piece is not yet known.
bool spacesMatter(const char* data, std::size_t size, char delimiter, bool& quoted, int& last) {
  bool matters = false;
  const auto edge = [delimiter](int c) { return c < 0 || c == delimiter || c == '\r' || c == '\n' || c == '"'; };
  const auto blank = [delimiter](int c) { return (c == ' ' || c == '\t') && c != delimiter; };
  std::size_t i = 0;
  while (i < size) {
    // eight bytes at a time past those that are neither quotes nor blanks
    if (i + 8 <= size && !hasQuoteOrBlank(data + i)) {
      i += 8;
      last = static_cast<unsigned char>(data[i - 1]);
      continue;
    }
    const int c = static_cast<unsigned char>(data[i]);
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && blank(c)) {
      const int next = i + 1 < size ? static_cast<unsigned char>(data[i + 1]) : -1;
      if (edge(last) || (edge(next) && next != '"')) matters = true;
    }
    last = c;
    ++i;
  }
  return matters;
}

// Counts the line ends in a field's text: CR LF, a lone CR and a lone LF are one each.
long lineEnds(std::string_view text) {
  bool any = false;
  for (char c : text) any |= c == '\n' || c == '\r';
  if (!any) return 0;
  long n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++n;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++n;
  }
  return n;
}

}  // namespace

Writer::Writer(std::string& out, char delimiter) : out_(out), delimiter_(delimiter) {
  for (unsigned char c : {static_cast<unsigned char>(delimiter), static_cast<unsigned char>('"'),
                          static_cast<unsigned char>('\r'), static_cast<unsigned char>('\n')})
    special_[c] = true;
}

// A field that starts with a BOM is quoted too, or at the start of a file it would read as
// the mark.
bool Writer::needsQuotes(std::string_view text) const {
  if (text.substr(0, kBom.size()) == kBom) return true;
  for (char c : text)
    if (special_[static_cast<unsigned char>(c)]) return true;
  return false;
}

void Writer::field(std::string_view text) {
  if (fields_ > 0) out_ += delimiter_;
  ++fields_;
  onlyEmpty_ = fields_ == 1 && text.empty();
  if (!needsQuotes(text)) {
    out_ += text;
    return;
  }
  // The quoted form: the text in quotes with every quote doubled, a run at a time.
  out_ += '"';
  for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos;) {
    out_.append(text.data(), quote + 1);
    out_ += '"';
    text.remove_prefix(quote + 1);
  }
  out_ += text;
  out_ += '"';
}

// A row of one empty field is written as "", or it would read as a blank line.
void Writer::endRow() {
  if (fields_ == 1 && onlyEmpty_) out_ += "\"\"";
  out_ += "\r\n";
  fields_ = 0;
}

Reader::Reader(RowViewHandler onRow, char delimiter)
    : parser_(new csv_parser), onRow_(std::move(onRow)), delimiter_(delimiter) {
  csv_init(parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL);
  csv_set_delim(parser_, static_cast<unsigned char>(delimiter));
  csv_set_realloc_func(parser_, boundedRealloc);
  csv_set_blk_size(parser_, 4096);
  bytes_.reserve(kMaxRowBytes + 4096);
}

Reader::Reader(RowHandler onRow, char delimiter)
    : Reader(
          [onRow = std::move(onRow), row = Row{}](const RowView& view) mutable {
            row.line = view.line;
            row.fields.resize(view.size);
            for (std::size_t f = 0; f < view.size; ++f) row.fields[f].assign(view.fields[f]);
            onRow(row);
          },
          delimiter) {}

Reader::~Reader() {
  csv_free(parser_);
  delete parser_;
}

void Reader::fail(std::string what) {
  if (!error_.empty()) return;
  error_ = "line " + std::to_string(rowLine_) + ", field " +
           std::to_string(used_ + 1) + ": " + what;
}

void Reader::onField(void* text, std::size_t size, void* self) {
  auto& r = *static_cast<Reader*>(self);
  if (!r.error_.empty()) return;
  r.afterCR_ = false;
  r.rowBytes_ += size + 1;
  if (r.rowBytes_ > kMaxRowBytes) {
    r.fail("a row longer than " + std::to_string(kMaxRowBytes) + " bytes");
    return;
  }
  if (r.used_ == kMaxRowFields) {
    r.fail("a row of more than " + std::to_string(kMaxRowFields) + " fields");
    return;
  }
  std::string_view field(static_cast<const char*>(text), size);
  r.line_ += lineEnds(field);
  r.bytes_.append(field);
  if (r.used_ < r.ends_.size())
    r.ends_[r.used_] = r.bytes_.size();
  else
    r.ends_.push_back(r.bytes_.size());
  ++r.used_;
}

// Called at every unquoted CR and LF (so lines can be counted) and at the end of the input
// (terminator -1).
void Reader::onRowEnd(int terminator, void* self) {
  auto& r = *static_cast<Reader*>(self);
  if (!r.error_.empty()) return;
  const bool secondHalfOfCRLF = terminator == '\n' && r.afterCR_ && r.used_ == 0;
  r.afterCR_ = terminator == '\r';
  if (secondHalfOfCRLF) return;
  if (r.used_ > 0) {
    r.views_.resize(r.used_);
    std::size_t start = 0;
    for (std::size_t f = 0; f < r.used_; ++f) {
      r.views_[f] = std::string_view(r.bytes_.data() + start, r.ends_[f] - start);
      start = r.ends_[f];
    }
    r.onRow_(RowView{r.rowLine_, r.views_.data(), r.used_});
  }
  if (terminator != -1) ++r.line_;
  r.used_ = 0;
  r.bytes_.clear();
  r.rowLine_ = r.line_;
  r.rowBytes_ = 0;
}

bool Reader::parseFailed(const char* data, std::size_t parsed, std::size_t size) {
  switch (csv_error(parser_)) {
    case CSV_EPARSE:
      if (parsed < size && data[parsed] == '"')
        fail("a quote inside an unquoted field");
      else
        fail("text after the closing quote of a field");
      break;
    case CSV_ENOMEM:
    case CSV_ETOOBIG:
      fail("a row longer than " + std::to_string(kMaxRowBytes) + " bytes");
      break;
    default:
      fail("unreadable CSV");
  }
  return false;
}

bool Reader::parse(const char* data, std::size_t size) {
  csv_set_space_func(parser_, spacesMatter(data, size, delimiter_, quoted_, last_) ? noSpace : nullptr);
  const std::size_t parsed = csv_parse(parser_, data, size, onField, onRowEnd, this);
  if (!error_.empty()) return false;
  if (parsed != size || csv_error(parser_) != CSV_SUCCESS) return parseFailed(data, parsed, size);
  return true;
}

bool Reader::feed(const char* data, std::size_t size) {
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

bool Reader::finish() {
  if (!error_.empty()) return false;
  if (!started_) {
    started_ = true;
    if (bomBytes_ != kBom && !parse(bomBytes_.data(), bomBytes_.size())) return false;
  }
  if (csv_fini(parser_, onField, onRowEnd, this) != 0) {
    fail("a quoted field is not closed");
    return false;
  }
  return error_.empty();
}

}  // namespace csv
