// Fuzz target for the key decoder: any bytes, in any pieces, with the Esc delay passing
// anywhere, give only codes a key can have and well-formed events (pastes that open before
// they close, mouse reports on the screen's 1-based cells), keep the held bytes few, and give
// the same events whether the bytes between two delays come in pieces or at once.
//
// Input: the first byte seeds the schedule of pieces and delays; the rest are terminal bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/keydecoder.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// An xterm's and a Linux console's key strings, so both the terminfo and built-in paths run.
const std::vector<keys::TerminfoKey>& terminfo() {
  static const std::vector<keys::TerminfoKey> keys = {
      {"\x1bOP", 0x3B00},   {"\x1b[15~", 0x3F00}, {"\x1b[1;2P", 0x5400}, {"\x1b[1;3R", 0x6A00},
      {"\x1b[23;2~", 0},    {"\x1bOA", 0x4800},   {"\x1bOH", 0x4700},    {"\x1bOM", 0x1C0D},
      {"\x1b[[A", 0x3B00},  {"\x1b[1~", 0x4700},  {"\x1b[25~", 0x5400},  {"\x1b[Z", 0x0F00},
      {"\x7f", 0x0E08}};
  return keys;
}

bool isLetterScan(unsigned scan) {
  return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
         (scan >= 0x2C && scan <= 0x32);
}

// Whether a code is one that some key gives: written from the key table, not from the decoder.
bool validCode(std::uint16_t code) {
  const unsigned scan = code >> 8, ch = code & 0xFF;
  if (ch == 0) {
    return scan == 0x03 || scan == 0x0E || scan == 0x0F || isLetterScan(scan) ||  // 0x0E: Alt-Backspace
           (scan >= 0x3B && scan <= 0x44) ||
           scan == 0x47 || scan == 0x48 || scan == 0x49 || scan == 0x4B || scan == 0x4D ||
           scan == 0x4F || scan == 0x50 || scan == 0x51 || scan == 0x52 || scan == 0x53 ||
           (scan >= 0x54 && scan <= 0x71) || scan == 0x75 || scan == 0x77 ||  // Ctrl-End, Ctrl-Home
           (scan >= 0x78 && scan <= 0x81) || scan == 0x85 || scan == 0x86;
  }
  if (scan == 0) return true;  // a character without a letter key
  switch (code) {
    case 0x011B: case 0x1C0D: case 0x0E08: case 0x0F09:
    case 0x2B1C: case 0x1B1D: case 0x071E: case 0x0C1F:
      return true;
    default: break;
  }
  if (!isLetterScan(scan)) return false;
  const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  return letter || (ch >= 1 && ch <= 26);  // a letter key typed or with Ctrl
}

using console::InputEvent;
using Kind = InputEvent::Kind;

bool same(const InputEvent& a, const InputEvent& b) {
  if (a.kind != b.kind || a.code != b.code) return false;
  if (a.kind != Kind::Mouse) return true;
  const console::MouseReport &m = a.mouse, &n = b.mouse;
  return m.action == n.action && m.button == n.button && m.shift == n.shift && m.alt == n.alt &&
         m.ctrl == n.ctrl && m.col == n.col && m.row == n.row;
}

bool sameEvents(const std::vector<InputEvent>& a, const std::vector<InputEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}

// Keys are valid codes; pasted keys come only inside a paste, which closes before the next
// opens; a mouse report names a cell.
void requireWellFormed(const std::vector<InputEvent>& events) {
  bool paste = false;
  for (const InputEvent& e : events) switch (e.kind) {
      case Kind::Key: require(validCode(e.code)); break;
      case Kind::PastedKey: require(paste && validCode(e.code)); break;
      case Kind::PasteStart: require(!paste); paste = true; break;
      case Kind::PasteEnd: require(paste); paste = false; break;
      case Kind::Mouse: require(e.mouse.col >= 1 && e.mouse.row >= 1 && e.mouse.button >= 0 &&
                                e.mouse.button <= 3); break;
      case Kind::KeyboardProtocolReply: case Kind::DeviceAttributesReply: break;
    }
  require(!paste);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t state = data[0] * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  keys::KeyDecoder pieces(terminfo()), whole(terminfo());
  std::vector<InputEvent> a, b;
  std::size_t since = 0;  // start of the bytes since the last delay
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = std::min<std::size_t>(next() % 8 + 1, bytes.size() - i);
    pieces.feed(bytes.substr(i, n), a);
    i += n;
    require(pieces.heldBytes() <= 256);
    if (next() % 8 == 0) {
      pieces.timeout(a);
      require(!pieces.pending() && pieces.heldBytes() == 0);
      whole.feed(bytes.substr(since, i - since), b);
      whole.timeout(b);
      since = i;
    }
  }
  pieces.timeout(a);
  whole.feed(bytes.substr(since), b);
  whole.timeout(b);
  require(!pieces.pending() && !whole.pending());
  require(sameEvents(a, b));
  requireWellFormed(a);
  return 0;
}
