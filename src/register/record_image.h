// record_image.h: a tenant record as the 96 bytes it is in memory and in the register file.
#pragma once

#include <cstdint>

#include "register/tenant_record.h"

// The 96-byte image: little-endian integers at their offsets; the link words (bytes 92 to
// 95) are written as 0 and ignored when read.
void EncodeRecord(const TenantRecord& r, std::uint8_t* image);
void DecodeRecord(const std::uint8_t* image, TenantRecord& r);
