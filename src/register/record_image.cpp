// The 96-byte image of a record, written and read field by field from the table of fields.
#include "register/record_image.h"

#include <cstring>

#include "register/tenant_fields.h"

namespace {

void put16(std::uint8_t* p, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  p[0] = static_cast<std::uint8_t>(u & 0xFF);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

std::int16_t get16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

// Each field at its offset, a word little-endian; the link words written as 0.
void EncodeRecord(const TenantRecord& r, std::uint8_t* image) {
  ForEachField([&](auto field) {
    if constexpr (IsWord(field.kind))
      put16(image + field.offset, FieldWord(r, field));
    else
      std::memcpy(image + field.offset, FieldBytes(r, field), field.size);
  });
  put16(image + kLinkWordsOffset, 0);
  put16(image + kLinkWordsOffset + 2, 0);
}

void DecodeRecord(const std::uint8_t* image, TenantRecord& r) {
  ForEachField([&](auto field) {
    if constexpr (IsWord(field.kind))
      SetFieldWord(r, field, get16(image + field.offset));
    else
      std::memcpy(FieldBytes(r, field), image + field.offset, field.size);
  });
}

