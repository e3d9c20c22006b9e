// register_file.h: the register file's bytes: a 16-bit count and the 96-byte record images,
// stored with DOS line ends; written whole, read a chunk at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "register/tenant_record.h"

// Every 0x0A becomes 0x0D 0x0A on the way out; every 0x0D 0x0A pair becomes 0x0A on the way
// in. The two are exact inverses.
std::string ToDosLineEnds(std::string_view image);
std::string FromDosLineEnds(const std::uint8_t* data, std::size_t size);

// A register file's bytes built record by record: the count first, then each record added,
// link words 0, line ends translated.
class RegisterEncoder {
 public:
  explicit RegisterEncoder(int count);
  void add(const TenantRecord& r);
  std::string& bytes() { return file_; }

 private:
  std::string file_;
};

std::string EncodeRegister(const std::vector<TenantRecord>& records);

// Reads a register file's bytes as they arrive, chunk by chunk, translating line ends across
// chunk borders and handing each record to the sink as soon as it is whole, so no copy of
// the file is held. Only the records up to the count are read; a count below 1 (or no whole
// count) reads none.
class RegisterDecoder {
 public:
  // Takes each record in file order; false when it has no room for it, which ends the read.
  using Sink = std::function<bool(const TenantRecord&)>;
  // Told the image offset of every 0x0D that stands for itself (no 0x0A behind it).
  using LoneCR = std::function<void(std::size_t imageOffset)>;

  explicit RegisterDecoder(Sink sink, LoneCR loneCR = nullptr);
  void feed(const std::uint8_t* data, std::size_t size);
  // False once the count is satisfied (or below 1), or the sink refused a record: the rest
  // of the file is not needed.
  bool wantsMore() const { return !done_; }
  // The end of the file. False when fewer records than the count were read.
  bool finish();

  bool hasCount() const { return countBytes_ == 2; }
  int count() const { return count_; }
  int records() const { return records_; }
  // Image bytes of a record that the file did not finish.
  std::size_t partialBytes() const { return filled_; }
  // File bytes read into the count and the records (a line end counts two).
  std::size_t consumed() const { return consumed_; }

 private:
  std::size_t take(const std::uint8_t* bytes, std::size_t size);
  void takeCR(bool lineEnd);

  Sink sink_;
  LoneCR loneCR_;
  std::uint8_t countWord_[2] = {0, 0};
  int countBytes_ = 0;
  int count_ = 0;
  int records_ = 0;
  std::uint8_t record_[kRecordSize] = {};
  std::size_t filled_ = 0;
  std::size_t imageBytes_ = 0;
  std::size_t consumed_ = 0;
  bool pendingCR_ = false;
  bool done_ = false;
};
