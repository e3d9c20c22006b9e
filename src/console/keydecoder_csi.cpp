// The key decoder's legacy keys: the CSI and SS3 forms of cursor, editing and function keys
// with xterm's modifier parameter.
#include "console/keydecoder_private.h"

#include <algorithm>

#include "console/keycodes.h"

namespace keys::parse {

namespace {

struct Params {
  int n[2];  // -1 where omitted
  int count;
};

// Up to two decimal parameters separated by ";"; false for anything else (private markers,
// sub-parameters, intermediates), which no key of ours uses.
bool readParams(std::string_view text, Params& p) {
  p = {{-1, -1}, text.empty() ? 0 : 1};
  for (char ch : text) {
    if (ch == ';') {
      if (p.count == 2) return false;
      ++p.count;
      continue;
    }
    if (ch < '0' || ch > '9') return false;
    int& v = p.n[p.count - 1];
    v = std::min((v < 0 ? 0 : v) * 10 + (ch - '0'), 10000);
  }
  return true;
}

// Applies an xterm modifier parameter (1 + shift 1 + alt 2 + ctrl 4) to a key; 0 when the
// combination has no code.
std::uint16_t withModifier(std::uint16_t base, int modifier) {
  if (base == 0) return 0;
  if (modifier < 0 || modifier == 1) return base;
  if (modifier == 5 && base == kHome) return kCtrlHome;
  if (modifier == 5 && base == kEnd) return kCtrlEnd;
  const int n = fkeyNumber(base);
  if (n == 0) return 0;
  switch (modifier) {
    case 2: return ShiftF(n);
    case 3: return AltF(n);
    case 5: return CtrlF(n);
    default: return 0;
  }
}

// The key of ESC [ n ~.
std::uint16_t tildeKey(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return F(n - 10);
    case 17: case 18: case 19: case 20: case 21: return F(n - 11);
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

// The key of a CSI or SS3 sequence ending in a letter.
std::uint16_t letterKey(unsigned char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': case 'Q': case 'R': case 'S': return F(final - 'P' + 1);
    case 'Z': return kShiftTab;
    default: return 0;
  }
}

// The character of an application-keypad key (ESC O j .. ESC O y, ESC O X), or 0.
unsigned char keypadChar(unsigned char final) {
  static constexpr char kKeypad[] = "*+,-./0123456789";  // j..y
  if (final >= 'j' && final <= 'y') return static_cast<unsigned char>(kKeypad[final - 'j']);
  return final == 'X' ? '=' : 0;
}

}  // namespace

// 1..10 for F1..F10, else 0.
int fkeyNumber(std::uint16_t code) {
  if ((code & 0xFF) != 0 || code < F(1) || code > F(10)) return 0;
  return (code >> 8) - 0x3A;
}

std::uint16_t csiKey(std::string_view params, unsigned char final) {
  Params p;
  if (!readParams(params, p)) return 0;
  if (final == '~') return withModifier(tildeKey(p.n[0]), p.n[1]);
  if (final == '^') return p.count == 1 ? withModifier(tildeKey(p.n[0]), 5) : 0;  // rxvt's Ctrl
  if (p.n[0] != -1 && p.n[0] != 1) return 0;
  return withModifier(letterKey(final), p.n[1]);
}

std::uint16_t ss3Key(std::string_view params, unsigned char final) {
  Params p;
  if (!readParams(params, p)) return 0;
  // Old forms put the modifier alone (ESC O 2 P), xterm after a 1 (ESC O 1 ; 2 P).
  const int modifier = p.count == 2 ? p.n[1] : p.n[0];
  if (final == 'M') return modifier < 0 || modifier == 1 ? kEnter : 0;
  if (const unsigned char c = keypadChar(final))
    return modifier < 0 || modifier == 1 ? Char(c) : 0;
  return withModifier(letterKey(final), modifier);
}

}  // namespace keys::parse
