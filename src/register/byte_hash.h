// byte_hash.h: the hash that tells a register file's bytes apart, as the program notes a
// file it read or wrote and as a journal names the file its changes belong to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Order-dependent 64-bit hash of a byte stream, eight bytes a step, fed in pieces of any
// size: the same bytes give the same value however they were cut.
class ByteHash {
 public:
  void feed(const std::uint8_t* data, std::size_t size);
  std::uint64_t value() const;

 private:
  void mix(const std::uint8_t* word);

  std::uint64_t h_ = 0xcbf29ce484222325ULL;
  std::uint8_t word_[8] = {};
  std::size_t held_ = 0;
  std::uint64_t size_ = 0;
};

std::uint64_t HashOf(const std::string& bytes);
