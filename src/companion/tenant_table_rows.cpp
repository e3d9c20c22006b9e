// tenant_table_rows.cpp: export's CSV and JSON rows, made straight from the records.
#include "tenant_table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "base/cp866.h"

namespace table {

namespace {

// Puts quotes around the value from `start` to `end`, each quote in it doubled, as
// csv::Writer writes a field that needs them; returns the value's new end.
char* quoteValue(char* start, char* end) {
  const auto quotes = static_cast<std::size_t>(std::count(start, end, '"'));
  char* to = end + quotes + 2;
  char* const last = to;
  *--to = '"';
  for (char* from = end; from != start;) {
    *--to = *--from;
    if (*from == '"') *--to = '"';
  }
  *--to = '"';
  return last;
}

}  // namespace

CsvRows::CsvRows(char delimiter) : delimiter_(delimiter) {
  for (int b = 0; b < 256; ++b) {
    std::string one;
    cp866::appendUtf8(one, cp866::toUnicode(static_cast<std::uint8_t>(b)));
    Utf8& u = utf8_[static_cast<std::size_t>(b)];
    u.size = static_cast<std::uint8_t>(one.copy(u.bytes, sizeof u.bytes));
    for (char c : one) u.quoted = u.quoted || c == delimiter || c == '"' || c == '\r' || c == '\n';
  }
}

char* CsvRows::put(const TenantRecord& r, char* out) const {
  char* p = out;
  ForEachField([&](auto field) {
    if constexpr (field.index > 0) *p++ = delimiter_;
    char* const start = p;
    bool quoted = false;
    if constexpr (IsText(field.kind)) {
      const auto* text = reinterpret_cast<const std::uint8_t*>(FieldBytes(r, field));
      for (std::size_t i = 0; i < field.size && text[i] != 0; ++i) {
        const Utf8& u = utf8_[text[i]];
        std::memcpy(p, u.bytes, sizeof u.bytes);
        p += u.size;
        quoted |= u.quoted;
      }
    } else if constexpr (field.kind == FieldKind::kAnswer) {
      *p = FieldWord(r, field) != FALSE ? 'Y' : 'N';
      quoted = utf8_[static_cast<std::uint8_t>(*p++)].quoted;
    } else {
      p = std::to_chars(p, p + 6, FieldWord(r, field)).ptr;
      for (const char* c = start; c != p; ++c) quoted |= utf8_[static_cast<std::uint8_t>(*c)].quoted;
    }
    if (quoted) p = quoteValue(start, p);
  });
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

JsonRows::JsonRows() {
  // The escapes are nlohmann's own, taken from it once a byte, so that the objects are
  // byte for byte what it dumps; a key is its dumped name and a colon.
  for (int b = 0; b < 256; ++b) {
    std::string one;
    cp866::appendUtf8(one, cp866::toUnicode(static_cast<std::uint8_t>(b)));
    const std::string dumped = nlohmann::json(one).dump(-1, ' ', false);
    Escaped& e = escaped_[static_cast<std::size_t>(b)];
    e.size = static_cast<std::uint8_t>(dumped.copy(e.bytes, sizeof e.bytes, 1) - 1);
  }
  for (std::size_t c = 0; c < keys_.size(); ++c)
    keys_[c] = (c == 0 ? "{" : ",") + nlohmann::json(std::string(kTenantFields[c].column)).dump() + ":";
}

char* JsonRows::put(const TenantRecord& r, char* out) const {
  char* p = out;
  ForEachField([&](auto field) {
    const std::string& key = keys_[field.index];
    std::memcpy(p, key.data(), key.size());
    p += key.size();
    if constexpr (IsText(field.kind)) {
      *p++ = '"';
      const auto* text = reinterpret_cast<const std::uint8_t*>(FieldBytes(r, field));
      for (std::size_t i = 0; i < field.size && text[i] != 0; ++i) {
        const Escaped& e = escaped_[text[i]];
        std::memcpy(p, e.bytes, 8);
        p += e.size;
      }
      *p++ = '"';
    } else if constexpr (field.kind == FieldKind::kAnswer) {
      std::memcpy(p, FieldWord(r, field) != FALSE ? "\"Y\"" : "\"N\"", 3);
      p += 3;
    } else {
      p = std::to_chars(p, p + 6, FieldWord(r, field)).ptr;
    }
  });
  *p++ = '}';
  return p;
}

}  // namespace table
