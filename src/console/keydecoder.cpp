// The key decoder: terminal bytes to key codes.
#include "console/keydecoder.h"

namespace keys {

const std::vector<TerminfoName>& terminfoNames() {
  static const std::vector<TerminfoName> names;
  return names;
}

KeyDecoder::KeyDecoder(std::vector<TerminfoKey> terminfo) : terminfo_(std::move(terminfo)) {}

void KeyDecoder::feed(std::string_view bytes, std::vector<std::uint16_t>& out) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1B) out.push_back(0x011B);
    else if (b == 0x0D) out.push_back(0x1C0D);
    else if (b >= 0x20 && b < 0x7F) out.push_back(b);
  }
}

void KeyDecoder::timeout(std::vector<std::uint16_t>&) {}

bool KeyDecoder::pending() const { return !held_.empty(); }

}  // namespace keys
