// csv_io.cpp: the CSV writer and the strict streaming reader over libcsv.
#include "csv_io.h"

#include <csv.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "register/i18n.h"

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

// Counts the line ends in a field's text: CR LF, a lone CR and a lone LF are one each.
long lineEnds(std::string_view text) {
  if (text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos)
    return 0;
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

Reader::Reader(RowHandler onRow, char delimiter)
    : parser_(new csv_parser), onRow_(std::move(onRow)) {
  row_.line = 1;
  csv_init(parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL);
  csv_set_delim(parser_, static_cast<unsigned char>(delimiter));
  csv_set_space_func(parser_, noSpace);
  csv_set_realloc_func(parser_, boundedRealloc);
  csv_set_blk_size(parser_, 4096);
}

Reader::~Reader() {
  csv_free(parser_);
  delete parser_;
}

void Reader::fail(std::string what) {
  if (!error_.empty()) return;
  error_ = i18n::Format(_("line %s, field %s: %s"), {std::to_string(row_.line), std::to_string(used_ + 1), what});
}

void Reader::onField(void* text, std::size_t size, void* self) {
  auto& r = *static_cast<Reader*>(self);
  if (!r.error_.empty()) return;
  r.afterCR_ = false;
  r.rowBytes_ += size + 1;
  if (r.rowBytes_ > kMaxRowBytes) {
    r.fail(i18n::Format(_("a row longer than %s bytes"), {std::to_string(kMaxRowBytes)}));
    return;
  }
  if (r.used_ == kMaxRowFields) {
    r.fail(i18n::Format(_("a row of more than %s fields"), {std::to_string(kMaxRowFields)}));
    return;
  }
  std::string_view field(static_cast<const char*>(text), size);
  r.line_ += lineEnds(field);
  // The strings of the last row are reused: rows of one width allocate nothing.
  if (r.used_ < r.row_.fields.size())
    r.row_.fields[r.used_].assign(field);
  else
    r.row_.fields.emplace_back(field);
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
    r.row_.fields.resize(r.used_);
    r.onRow_(r.row_);
  }
  if (terminator != -1) ++r.line_;
  r.used_ = 0;
  r.row_.line = r.line_;
  r.rowBytes_ = 0;
}

bool Reader::parseFailed(const char* data, std::size_t parsed, std::size_t size) {
  switch (csv_error(parser_)) {
    case CSV_EPARSE:
      if (parsed < size && data[parsed] == '"')
        fail(_("a quote inside an unquoted field"));
      else
        fail(_("text after the closing quote of a field"));
      break;
    case CSV_ENOMEM:
    case CSV_ETOOBIG:
      fail(i18n::Format(_("a row longer than %s bytes"), {std::to_string(kMaxRowBytes)}));
      break;
    default:
      fail(_("unreadable CSV"));
  }
  return false;
}

bool Reader::parse(const char* data, std::size_t size) {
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
    fail(_("a quoted field is not closed"));
    return false;
  }
  return error_.empty();
}

}  // namespace csv
