// tenant_table_values.cpp: a record's fields as the UTF-8 values of its row.
#include "tenant_table.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "base/cp866.h"

namespace table {

void PutValues(const TenantRecord& r, ValueViews& out) {
  // The UTF-8 of every byte (at most 3 bytes), worked out once.
  struct Utf8 {
    char bytes[4];
    std::size_t size;
  };
  static const std::array<Utf8, 256> utf8 = [] {
    std::array<Utf8, 256> table{};
    for (int b = 0; b < 256; ++b) {
      std::string one;
      cp866::appendUtf8(one, cp866::toUnicode(static_cast<std::uint8_t>(b)));
      table[b].size = one.copy(table[b].bytes, sizeof table[b].bytes);
    }
    return table;
  }();
  char* at = out.bytes;
  ForEachField([&](auto field) {
    std::string_view& value = out.values[field.index];
    if constexpr (IsText(field.kind)) {
      const char* start = at;
      const char* text = FieldBytes(r, field);
      for (std::size_t i = 0; i < field.size && text[i] != '\0'; ++i) {
        const Utf8& u = utf8[static_cast<std::uint8_t>(text[i])];
        std::memcpy(at, u.bytes, sizeof u.bytes);
        at += u.size;
      }
      value = std::string_view(start, static_cast<std::size_t>(at - start));
    } else if constexpr (field.kind == FieldKind::kAnswer) {
      value = FieldWord(r, field) != FALSE ? "Y" : "N";
    } else {
      const std::to_chars_result number = std::to_chars(at, std::end(out.bytes), FieldWord(r, field));
      value = std::string_view(at, static_cast<std::size_t>(number.ptr - at));
      at = number.ptr;
    }
  });
}

std::array<std::string, kTenantFieldCount> Values(const TenantRecord& r) {
  ValueViews views;
  PutValues(r, views);
  std::array<std::string, kTenantFieldCount> v;
  for (std::size_t c = 0; c < v.size(); ++c) v[c] = views.values[c];
  return v;
}

}  // namespace table
