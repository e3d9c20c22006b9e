// The byte hash of register files, over libxxhash's XXH3.
#include "base/byte_hash.h"

// xxhash's functions compiled here from its header, as the library offers: the programs
// then load no shared library for the hash at start, and the state's layout is known, so
// that it can live in the object.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <new>

namespace {

static_assert(sizeof(XXH3_state_t) <= 576 && alignof(XXH3_state_t) <= 64,
              "ByteHash holds xxhash's state in its own bytes");

XXH3_state_t* stateIn(unsigned char* bytes) { return std::launder(reinterpret_cast<XXH3_state_t*>(bytes)); }
const XXH3_state_t* stateIn(const unsigned char* bytes) {
  return std::launder(reinterpret_cast<const XXH3_state_t*>(bytes));
}

}  // namespace

ByteHash::ByteHash() {
  auto* state = new (state_) XXH3_state_t;
  XXH3_64bits_reset(state);
}

void ByteHash::feed(const std::uint8_t* data, std::size_t size) { XXH3_64bits_update(stateIn(state_), data, size); }

std::uint64_t ByteHash::value() const { return XXH3_64bits_digest(stateIn(state_)); }

std::uint64_t HashOf(const std::string& bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

std::uint64_t HashOf(const void* data, std::size_t size) { return XXH3_64bits(data, size); }
