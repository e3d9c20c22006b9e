// csv_io.cpp: the CSV writer and the strict streaming reader.
#include "csv_io.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "base/i18n.h"

namespace csv {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// libcsv's field buffer grows in steps of 4096 bytes up to this and no further (the reader
// it is held to refuses more): a field that has reached it fails at the next byte.
constexpr std::size_t kFieldRoom = kMaxRowBytes + 4096;

// Counts the line ends in a field's text: CR LF, a lone CR and a lone LF are one each.
long lineEnds(std::string_view text) {
  if (text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos) return 0;
  long n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++n;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++n;
  }
  return n;
}

// The first byte from `p` on that ends a run of an unquoted field's bytes (a quote, the
// delimiter, CR or LF), or `end`; sixteen or eight bytes at a time.
const char* plainEnd(const char* p, const char* end, char delimiter) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), delim = _mm_set1_epi8(delimiter);
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, delim)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const std::uint64_t quote = kOnes * '"', delim = kOnes * static_cast<unsigned char>(delimiter);
  const std::uint64_t cr = kOnes * '\r', lf = kOnes * '\n';
  // the high bit of each byte that was 0; exact for the lowest such byte
  const auto zeros = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  for (; end - p >= 8; p += 8) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    const std::uint64_t hits = zeros(v ^ quote) | zeros(v ^ delim) | zeros(v ^ cr) | zeros(v ^ lf);
    if (hits != 0) return p + (__builtin_ctzll(hits) >> 3);
  }
#endif
  for (; p < end; ++p)
    if (*p == '"' || *p == delimiter || *p == '\r' || *p == '\n') return p;
  return end;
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
    : onRow_(std::move(onRow)),
      delimiter_(delimiter),
      wholeFields_(delimiter != '"' && delimiter != '\r' && delimiter != '\n') {
  bytes_.reserve(kFieldRoom + kMaxRowBytes);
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

Reader::~Reader() = default;

[[gnu::cold]] void Reader::fail(std::string what) {
  if (!error_.empty()) return;
  error_ = i18n::Format(_("line %s, field %s: %s"), {std::to_string(rowLine_), std::to_string(used_ + 1), what});
}

[[gnu::cold]] bool Reader::failAt(const char* what) {
  fail(what);
  return false;
}

// The row has grown past one of its limits.
[[gnu::cold]] void Reader::tooLong() {
  if (rowBytes_ > kMaxRowBytes)
    fail(i18n::Format(_("a row longer than %s bytes"), {std::to_string(kMaxRowBytes)}));
  else
    fail(i18n::Format(_("a row of more than %s fields"), {std::to_string(kMaxRowFields)}));
}

// The field being read ends: it joins the row, unless the row grows past its limits.
inline void Reader::field(bool quoted) {
  const std::size_t size = entry_;
  const bool own = building_;
  const char* const text = size == 0 ? "" : own ? bytes_.data() + buildAt_ : start_;
  entry_ = 0;
  building_ = false;
  quoted_ = false;
  afterCR_ = false;
  rowBytes_ += size + 1;
  if (rowBytes_ > kMaxRowBytes || used_ == kMaxRowFields) {
    tooLong();
    return;
  }
  if (quoted) line_ += lineEnds(std::string_view(text, size));  // only quotes hold line ends
  if (used_ == slots_.size()) slots_.emplace_back();
  // member by member: a slot made whole and copied would be stored and read back in pieces
  // of other sizes, which stalls
  Slot& slot = slots_[used_++];
  slot.data = text;
  slot.size = size;
  slot.own = own;
  slot.at = buildAt_;
}

// Every unquoted CR and LF, and the end of the input (terminator -1).
void Reader::rowEnd(int terminator) {
  const bool secondHalfOfCRLF = terminator == '\n' && afterCR_ && used_ == 0;
  afterCR_ = terminator == '\r';
  if (secondHalfOfCRLF) return;
  if (used_ > 0) {
    views_.resize(used_);
    for (std::size_t f = 0; f < used_; ++f) {
      const Slot& s = slots_[f];
      views_[f] = std::string_view(s.own ? bytes_.data() + s.at : s.data, s.size);
    }
    onRow_(RowView{rowLine_, views_.data(), used_});
  }
  if (terminator != -1) ++line_;
  used_ = 0;
  bytes_.clear();
  rowLine_ = line_;
  rowBytes_ = 0;
}

// The fields of the row read so far go into bytes_, and the field being read after them,
// where it is put together from then on: it always stands last in bytes_.
void Reader::startBuilding() {
  for (std::size_t f = 0; f < used_; ++f) {
    Slot& s = slots_[f];
    if (s.own || s.size == 0) continue;
    s.at = bytes_.size();
    bytes_.append(s.data, s.size);
    s.own = true;
  }
  buildAt_ = bytes_.size();
  if (entry_ > 0) bytes_.append(start_, entry_);
  building_ = true;
}

// Before the piece goes: what of the row being read lies in it is kept in bytes_.
void Reader::keepPending() {
  if (building_) return;  // the fields before it went there when it began
  if (state_ == State::kFieldBegun || state_ == State::kMightHaveEnded) {
    startBuilding();
    return;
  }
  for (std::size_t f = 0; f < used_; ++f) {
    Slot& s = slots_[f];
    if (s.own || s.size == 0) continue;
    s.at = bytes_.size();
    bytes_.append(s.data, s.size);
    s.own = true;
  }
}

// A field that starts at `p` and ends within the piece, unquoted or quoted without a doubled
// quote, and well within its room: taken whole, the byte that ends it too; where the next
// field starts, or nullptr for any other field, which goes through the states.
const char* Reader::wholeField(const char* p, const char* end) {
  const char c = *p;
  const char* stop;
  if (c == '"') {
    stop = static_cast<const char*>(std::memchr(p + 1, '"', static_cast<std::size_t>(end - p - 1)));
    if (stop == nullptr || end - stop < 2 || stop - p >= static_cast<std::ptrdiff_t>(kFieldRoom)) return nullptr;
    const char after = stop[1];
    if (after != delimiter_ && after != '\r' && after != '\n') return nullptr;
    start_ = p + 1;
    entry_ = static_cast<std::size_t>(stop - p - 1);
    field(true);
    ++stop;
  } else {
    if (c == delimiter_ || c == '\r' || c == '\n') return nullptr;
    const char* limit = end - p > static_cast<std::ptrdiff_t>(kFieldRoom) ? p + kFieldRoom : end;
    stop = plainEnd(p + 1, limit, delimiter_);
    if (stop == limit || *stop == '"') return nullptr;
    start_ = p;
    entry_ = static_cast<std::size_t>(stop - p);
    field(false);
  }
  if (*stop == delimiter_) {
    state_ = State::kFieldNotBegun;
  } else if (error_.empty()) {
    rowEnd(static_cast<unsigned char>(*stop));
    state_ = State::kRowNotBegun;
  }
  return stop + 1;
}

// The states and the order of the tests in each are libcsv's.
bool Reader::parse(const char* data, std::size_t size) {
  const char* p = data;
  const char* const end = data + size;
  while (p < end) {
    if (entry_ == kFieldRoom) {
      rowBytes_ = kMaxRowBytes + 1;
      tooLong();
      return false;
    }
    const char c = *p;
    switch (state_) {
      case State::kRowNotBegun:
      case State::kFieldNotBegun:
        if (wholeFields_) {
          if (const char* next = wholeField(p, end)) {
            if (!error_.empty()) return false;
            p = next;
            break;
          }
        }
        if (c == '\r' || c == '\n') {
          if (state_ == State::kFieldNotBegun) {
            field(false);
            if (!error_.empty()) return false;
          }
          rowEnd(static_cast<unsigned char>(c));
          state_ = State::kRowNotBegun;
        } else if (c == delimiter_) {
          field(false);
          if (!error_.empty()) return false;
          state_ = State::kFieldNotBegun;
        } else if (c == '"') {
          state_ = State::kFieldBegun;
          quoted_ = true;
          start_ = p + 1;
        } else {
          state_ = State::kFieldBegun;
          quoted_ = false;
          start_ = p;
          entry_ = 1;
        }
        ++p;
        break;
      case State::kFieldBegun: {
        // a run of bytes that only go into the field, up to the room it has
        const char* limit = end - p > static_cast<std::ptrdiff_t>(kFieldRoom - entry_) ? p + (kFieldRoom - entry_) : end;
        const char* stop = quoted_ ? static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(limit - p)))
                                   : plainEnd(p, limit, delimiter_);
        if (stop == nullptr) stop = limit;
        if (stop != p) {
          if (building_) bytes_.append(p, static_cast<std::size_t>(stop - p));
          entry_ += static_cast<std::size_t>(stop - p);
          p = stop;
          // the byte that stopped the run, unless the field's room is full (the next turn
          // fails it) or the piece ends
          if (p == end || entry_ == kFieldRoom) break;
        }
        const char at = *p;
        if (at == '"') {
          if (!quoted_) return failAt(_("a quote inside an unquoted field"));
          if (building_) bytes_ += at;
          ++entry_;
          state_ = State::kMightHaveEnded;
        } else if (at == delimiter_) {
          field(false);
          if (!error_.empty()) return false;
          state_ = State::kFieldNotBegun;
        } else {
          field(false);
          if (!error_.empty()) return false;
          rowEnd(static_cast<unsigned char>(at));
          state_ = State::kRowNotBegun;
        }
        ++p;
        break;
      }
      case State::kMightHaveEnded:
        if (c == delimiter_ || c == '\r' || c == '\n') {
          --entry_;  // the closing quote
          if (building_) bytes_.pop_back();
          field(true);
          if (!error_.empty()) return false;
          if (c == delimiter_) {
            state_ = State::kFieldNotBegun;
          } else {
            rowEnd(static_cast<unsigned char>(c));
            state_ = State::kRowNotBegun;
          }
        } else if (c == '"') {
          // a doubled quote: the first stays as the field's, so the field is no longer one
          // run of the piece
          if (!building_) startBuilding();
          state_ = State::kFieldBegun;
        } else {
          return failAt(_("text after the closing quote of a field"));
        }
        ++p;
        break;
    }
  }
  keepPending();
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
  switch (state_) {
    case State::kRowNotBegun:
      break;
    case State::kFieldBegun:
      if (quoted_) return failAt(_("a quoted field is not closed"));
      field(false);
      break;
    case State::kMightHaveEnded:
      --entry_;
      if (building_) bytes_.pop_back();
      field(true);
      break;
    case State::kFieldNotBegun:
      field(false);
      break;
  }
  if (state_ != State::kRowNotBegun && error_.empty()) rowEnd(-1);
  state_ = State::kRowNotBegun;
  return error_.empty();
}

}  // namespace csv
