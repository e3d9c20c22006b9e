// csv_io.cpp: the CSV writer and the strict streaming reader.
#include "csv_io.h"

#include <cstring>
#include <string>
#include <utility>

namespace csv {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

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

// The bytes that CSV gives a meaning: the delimiter, the quote and the line ends.
std::array<bool, 256> specialBytes(char delimiter) {
  std::array<bool, 256> special{};
  for (char c : {delimiter, '"', '\r', '\n'}) special[static_cast<unsigned char>(c)] = true;
  return special;
}

}  // namespace

Writer::Writer(std::string& out, char delimiter)
    : out_(out), delimiter_(delimiter), special_(specialBytes(delimiter)) {}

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
    : onRow_(std::move(onRow)), delimiter_(delimiter), special_(specialBytes(delimiter)) {
  row_.line = 1;
  startField();
}

void Reader::fail(std::string what) {
  if (!error_.empty()) return;
  error_ = "line " + std::to_string(row_.line) + ", field " +
           std::to_string(used_ + 1) + ": " + what;
}

// Adds bytes to the field being read; false, told, once the row would be longer than we
// accept, so an endless field is never held.
bool Reader::append(const char* data, std::size_t size) {
  std::string& field = row_.fields[used_];
  if (rowBytes_ + field.size() + size + 1 > kMaxRowBytes) {
    fail("a row longer than " + std::to_string(kMaxRowBytes) + " bytes");
    return false;
  }
  field.append(data, size);
  return true;
}

// The field after the last one of the row is the one being read, in its place and empty:
// the strings of the last row are reused, so rows of one width allocate nothing.
void Reader::startField() {
  if (used_ < row_.fields.size())
    row_.fields[used_].clear();
  else
    row_.fields.emplace_back();
}

void Reader::endField() {
  const bool quoted = state_ == State::kQuoteInQuoted;
  state_ = State::kFieldStart;
  afterCR_ = false;
  const std::string& field = row_.fields[used_];
  rowBytes_ += field.size() + 1;
  if (rowBytes_ > kMaxRowBytes) {
    fail("a row longer than " + std::to_string(kMaxRowBytes) + " bytes");
    return;
  }
  if (used_ == kMaxRowFields) {
    fail("a row of more than " + std::to_string(kMaxRowFields) + " fields");
    return;
  }
  // only a quoted field holds line ends
  if (quoted) line_ += lineEnds(field);
  ++used_;
  startField();
}

// Called at every CR and LF outside a quoted field (so lines can be counted) and at the end
// of the input (terminator -1).
void Reader::endRow(int terminator) {
  state_ = State::kRowStart;
  const bool secondHalfOfCRLF = terminator == '\n' && afterCR_ && used_ == 0;
  afterCR_ = terminator == '\r';
  if (secondHalfOfCRLF) return;
  if (used_ > 0) {
    row_.fields.resize(used_);
    onRow_(row_);
  }
  if (terminator != -1) ++line_;
  used_ = 0;
  startField();
  row_.line = line_;
  rowBytes_ = 0;
}

// A field ended by `c`, the delimiter or a line end, which ends the row too.
void Reader::endFieldAt(char c) {
  endField();
  if (c != delimiter_ && error_.empty()) endRow(c);
}

// Reads the bytes through the states of RFC 4180, the text of a field a run at a time.
bool Reader::parse(const char* data, std::size_t size) {
  const char* const end = data + size;
  for (const char* p = data; p < end && error_.empty();) {
    const char c = *p;
    switch (state_) {
      case State::kRowStart:
      case State::kFieldStart:
        if (c == '"') {
          state_ = State::kQuoted;
          ++p;
          break;
        }
        if (c == '\r' || c == '\n') {
          if (state_ == State::kFieldStart) endField();
          if (error_.empty()) endRow(c);
          ++p;
          break;
        }
        state_ = State::kUnquoted;
        break;
      case State::kUnquoted: {
        const char* stop = p;
        while (stop < end && !special_[static_cast<unsigned char>(*stop)]) ++stop;
        const bool appended = append(p, static_cast<std::size_t>(stop - p));
        p = stop;
        if (!appended || p == end) break;
        if (*p == '"') {
          fail("a quote inside an unquoted field");
          break;
        }
        endFieldAt(*p++);
        break;
      }
      case State::kQuoted: {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        const char* stop = quote != nullptr ? quote : end;
        if (!append(p, static_cast<std::size_t>(stop - p))) break;
        p = stop;
        if (quote != nullptr) {
          state_ = State::kQuoteInQuoted;
          ++p;
        }
        break;
      }
      case State::kQuoteInQuoted:
        if (c == '"') {  // a doubled quote is one in the text
          state_ = State::kQuoted;
          if (append(p, 1)) ++p;
        } else if (c == delimiter_ || c == '\r' || c == '\n') {
          endFieldAt(*p++);
        } else {
          fail("text after the closing quote of a field");
        }
        break;
    }
  }
  return error_.empty();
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
  if (state_ == State::kQuoted) {
    fail("a quoted field is not closed");
    return false;
  }
  if (state_ != State::kRowStart) endField();
  if (error_.empty()) endRow(-1);
  return error_.empty();
}

}  // namespace csv
