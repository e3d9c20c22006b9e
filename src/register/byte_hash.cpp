// The byte hash of register files.
#include "register/byte_hash.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t kPrime = 0x100000001b3ULL;

}  // namespace

void ByteHash::feed(const std::uint8_t* data, std::size_t size) {
  size_ += size;
  if (held_ > 0) {
    const std::size_t n = std::min(size, sizeof word_ - held_);
    std::memcpy(word_ + held_, data, n);
    held_ += n;
    data += n;
    size -= n;
    if (held_ < sizeof word_) return;
    mix(word_);
    held_ = 0;
  }
  for (; size >= sizeof word_; data += sizeof word_, size -= sizeof word_) mix(data);
  std::memcpy(word_, data, size);
  held_ = size;
}

std::uint64_t ByteHash::value() const {
  std::uint64_t h = h_;
  for (std::size_t i = 0; i < held_; ++i) h = (h ^ word_[i]) * kPrime;
  h ^= size_;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  return h ^ (h >> 33);
}

void ByteHash::mix(const std::uint8_t* word) {
  std::uint64_t w;
  std::memcpy(&w, word, sizeof w);
  h_ = (h_ ^ w) * kPrime;
  h_ ^= h_ >> 29;
}

std::uint64_t HashOf(const std::string& bytes) {
  ByteHash h;
  h.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return h.value();
}
