// byte_hash.h: the hash that tells a register file's bytes apart, as the program notes a
// file it read or wrote and as a journal names the file its changes belong to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The 64-bit XXH3 hash of a byte stream, fed in pieces of any size: the same bytes give the
// same value however they were cut. It keeps up with memory, so hashing a register as it is
// written costs little beside the write.
class ByteHash {
 public:
  ByteHash();
  void feed(const std::uint8_t* data, std::size_t size);
  std::uint64_t value() const;

 private:
  // xxhash's streaming state, kept here rather than on the heap
  alignas(64) unsigned char state_[576];
};

std::uint64_t HashOf(const std::string& bytes);
std::uint64_t HashOf(const void* data, std::size_t size);
