// regfile.h: the register file's format: the image of the tenant list (a count and the
// 96-byte records) stored with DOS line ends, and its atomic replacement on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record.h"

// The longest register file worth reading: the largest image with every byte a line end.
constexpr std::size_t kMaxRegisterFile = 2 * (2 + kRecordSize * kMaxTenants);

// Every 0x0A becomes 0x0D 0x0A on the way out; every 0x0D 0x0A pair becomes 0x0A on the way
// in. The two are exact inverses.
std::string ToDosLineEnds(std::string_view image);
std::string FromDosLineEnds(const std::uint8_t* data, std::size_t size);

// The current list as a register file's bytes: the count `maxRec`, then every record from
// `fdist` on, link words 0, line ends translated.
std::string EncodeRegister();

// Replaces the list with the register held in a file's bytes and makes the first record
// current. A count below 1 (or no whole count) loads nothing; a file that ends early loads
// its whole records. False when fewer records than the count were loaded.
bool LoadRegister(const std::uint8_t* data, std::size_t size);

// Writes `bytes` as the file `path` through a new file beside it that is synced and renamed
// over the old name. False, with the old file untouched and nothing left behind, on any error.
bool ReplaceFile(const std::string& path, const std::string& bytes);
