// regfile.h: the register file's format: the image of the tenant list (a count and the
// 96-byte records) stored with DOS line ends, and its atomic replacement on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record.h"

// Every 0x0A becomes 0x0D 0x0A on the way out; every 0x0D 0x0A pair becomes 0x0A on the way
// in. The two are exact inverses.
std::string ToDosLineEnds(std::string_view image);
std::string FromDosLineEnds(const std::uint8_t* data, std::size_t size);

// The current list as a register file's bytes: the count `maxRec`, then every record from
// `fdist` on, link words 0, line ends translated.
std::string EncodeRegister();

// Builds the list from a register file's bytes as they arrive, chunk by chunk, translating
// line ends across chunk borders and linking each record as soon as it is whole, so no
// copy of the file is held. Constructing it empties the list.
class RegisterReader {
 public:
  RegisterReader();
  void feed(const std::uint8_t* data, std::size_t size);
  // False once the count is satisfied (or below 1): the rest of the file is not needed.
  bool wantsMore() const;
  // The end of the file; makes the first record current. False when fewer records than the
  // count were loaded.
  bool finish();

 private:
  void take(const std::uint8_t* bytes, std::size_t size);
  void link();

  std::uint8_t countWord_[2] = {0, 0};
  int countBytes_ = 0;
  int count_ = 0;
  std::uint8_t record_[kRecordSize] = {};
  std::size_t filled_ = 0;
  CVarsel* last_ = nullptr;
  bool pendingCR_ = false;
  bool done_ = false;
};

// Replaces the list with the register held in a file's bytes and makes the first record
// current. A count below 1 (or no whole count) loads nothing; a file that ends early loads
// its whole records. False when fewer records than the count were loaded.
bool LoadRegister(const std::uint8_t* data, std::size_t size);

// Writes `bytes` as the file `path` through a new file beside it that is synced and renamed
// over the old name. False, with the old file untouched and nothing left behind, on any error.
bool ReplaceFile(const std::string& path, const std::string& bytes);
