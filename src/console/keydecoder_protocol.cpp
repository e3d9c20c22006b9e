// The key decoder's sequences: the CSI form with the keyboard protocol's keys, the terminal's
// replies, SGR mouse reports and paste markers; SS3; and the OSC and DCS strings it skips.
#include "console/keydecoder_private.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/cp866.h"
#include "console/keycodes.h"

namespace keys::parse {

namespace {

// Up to three fields separated by ";", each of up to three sub-fields separated by ":"; -1
// where omitted. False for any other byte.
struct Fields {
  std::array<std::array<int, 3>, 3> v;
  int count;
};

bool readFields(std::string_view text, Fields& f) {
  for (auto& field : f.v) field.fill(-1);
  f.count = text.empty() ? 0 : 1;
  int sub = 0;
  for (char ch : text) {
    if (ch == ';') {
      if (f.count == 3) return false;
      ++f.count;
      sub = 0;
    } else if (ch == ':') {
      if (++sub == 3) return false;
    } else if (ch >= '0' && ch <= '9') {
      int& v = f.v[static_cast<std::size_t>(f.count - 1)][static_cast<std::size_t>(sub)];
      v = std::min((v < 0 ? 0 : v) * 10 + (ch - '0'), 100000000);
    } else {
      return false;
    }
  }
  return true;
}

// The key of a keypad key's own number (the protocol reports the keypad apart), or 0.
std::uint16_t keypadKey(int cp) {
  constexpr int kKeypadZero = 57399;
  if (cp >= kKeypadZero && cp <= kKeypadZero + 9)
    return Char(static_cast<unsigned char>('0' + cp - kKeypadZero));
  switch (cp) {
    case 57409: return Char('.');
    case 57410: return Char('/');
    case 57411: return Char('*');
    case 57412: return Char('-');
    case 57413: return Char('+');
    case 57414: return kEnter;
    case 57415: return Char('=');
    case 57416: return Char(',');
    case 57417: return kLeft;
    case 57418: return kRight;
    case 57419: return kUp;
    case 57420: return kDown;
    case 57421: return kPgUp;
    case 57422: return kPgDn;
    case 57423: return kHome;
    case 57424: return kEnd;
    case 57425: return kInsert;
    case 57426: return kDelete;
    default: return 0;
  }
}

// The Latin letter of a key given by its character: the letter itself, or the one on the key
// of a Cyrillic letter; 0 for any other character.
char letterKeyOf(int cp) {
  if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) return static_cast<char>(cp);
  return latinKeyOf(cp);
}

std::uint16_t altKey(int cp) {
  if (const char letter = letterKeyOf(cp)) return Alt(letter);
  if (cp >= '0' && cp <= '9') return AltDigit(static_cast<char>(cp));
  return 0;
}

// Ctrl with a key, as the legacy control bytes have it.
std::uint16_t ctrlKey(int cp) {
  if (const char letter = letterKeyOf(cp)) return Ctrl(letter);
  switch (cp) {
    case '@': case ' ': case '2': return kCtrlAt;
    case '[': return kEsc;
    case '\\': return kCtrlBackslash;
    case ']': return kCtrlBracket;
    case '^': case '6': return kCtrlCaret;
    case '_': case '-': return kCtrlUnderscore;
    default: return 0;
  }
}

// CSI code[:shifted[:base]] [; modifiers[:event] [; text]] u: 0 when the key has no code.
std::uint16_t protocolKey(const Fields& f) {
  const int code = f.v[0][0], shifted = f.v[0][1], base = f.v[0][2];
  const int modifiers = f.v[1][0] < 0 ? 1 : f.v[1][0];
  if (code < 0 || modifiers < 1 || f.v[1][1] == 3) return 0;  // 3: a release
  const int bits = (modifiers - 1) & ~(64 | 128);  // Caps Lock and Num Lock do not count
  const bool shift = (bits & 1) != 0, alt = (bits & (2 | 32)) != 0, ctrl = (bits & 4) != 0;
  if ((bits & (8 | 16)) != 0) return 0;  // Super, Hyper
  if (code == 27) return kEsc;
  if (const std::uint16_t pad = keypadKey(code)) return bits == 0 ? pad : 0;
  const int physical = base >= 0 ? base : code;
  if (alt && ctrl) return 0;
  if (alt && (code == 8 || code == 127)) return kAltBackspace;
  if (alt) return altKey(physical);
  if (ctrl) return ctrlKey(physical);
  switch (code) {
    case 13: return kEnter;
    case 9: return shift ? kShiftTab : kTab;
    case 8: case 127: return kBackspace;
    default: break;
  }
  int ch = code;
  if (shift) ch = shifted >= 0 ? shifted : (code >= 'a' && code <= 'z' ? code - 32 : code);
  const int byte = ch >= 0x20 ? cp866::fromUnicode(static_cast<char32_t>(ch)) : -1;
  return byte > 0 ? Char(static_cast<unsigned char>(byte)) : 0;
}

// CSI < button ; column ; row M (press) or m (release).
bool mouseReport(std::string_view params, unsigned char final, MouseReport& m) {
  Fields f;
  if (!readFields(params, f) || f.count != 3) return false;
  const int b = f.v[0][0], col = f.v[1][0], row = f.v[2][0];
  if (b < 0 || col < 1 || row < 1 || f.v[0][1] >= 0 || f.v[1][1] >= 0 || f.v[2][1] >= 0)
    return false;
  m = {MouseReport::Action::Press, b & 3, (b & 4) != 0, (b & 8) != 0, (b & 16) != 0, col, row};
  if ((b & 128) != 0) return false;  // the extra buttons
  if ((b & 64) != 0) {
    if ((b & 3) > 1) return false;   // sideways
    m.action = (b & 3) == 0 ? MouseReport::Action::WheelUp : MouseReport::Action::WheelDown;
    m.button = 0;
  } else if ((b & 32) != 0) {
    m.action = MouseReport::Action::Motion;
  } else if (final == 'm') {
    m.action = MouseReport::Action::Release;
  }
  return true;
}

// A CSI sequence that is no legacy key: a protocol key, a reply, a mouse report or a paste
// marker. False when `params` and `final` are none of these.
bool csiEvent(std::string_view params, unsigned char final, std::size_t length, Parse& result) {
  const char marker = params.empty() ? '\0' : params[0];
  if (marker == '?' && (final == 'u' || final == 'c')) {
    Fields f;
    const bool flags = final == 'u' && readFields(params.substr(1), f) && f.count == 1;
    const int value = flags ? std::max(0, std::min(f.v[0][0], 0xFFFF)) : 0;
    const Kind kind = final == 'u' ? Kind::KeyboardProtocolReply : Kind::DeviceAttributesReply;
    result = event(length, {kind, static_cast<std::uint16_t>(value), {}});
    return true;
  }
  if (marker == '<' && (final == 'M' || final == 'm')) {
    MouseReport m{};
    result = mouseReport(params.substr(1), final, m) ? event(length, {Kind::Mouse, 0, m})
                                                     : drop(length);
    return true;
  }
  if (final == 'u') {
    Fields f;
    const std::uint16_t code = readFields(params, f) ? protocolKey(f) : 0;
    result = code ? key(length, code) : drop(length);
    return true;
  }
  if (final == '~' && (params == "200" || params == "201")) {
    result = event(length, {params == "200" ? Kind::PasteStart : Kind::PasteEnd, 0, {}});
    return true;
  }
  return false;
}

// The protocol's functional keys keep the legacy forms and may add an event type to the
// modifier (1;5:1 A); a release (:3) is dropped and the event type otherwise ignored.
bool stripEventType(std::string_view params, std::string& out, bool& release) {
  release = false;
  const std::size_t colon = params.find(':');
  if (colon == std::string_view::npos) return false;
  const std::size_t semicolon = params.find(';');
  if (semicolon == std::string_view::npos || colon < semicolon) return false;
  Fields f;
  if (!readFields(params, f) || f.count != 2 || f.v[0][1] >= 0) return false;
  release = f.v[1][1] == 3;
  out = std::string(params.substr(0, colon));
  return true;
}

}  // namespace

// ESC [ ...: Linux console F-keys, X10 mouse reports and the general CSI form.
Parse parseCsi(std::string_view s, bool final) {
  if (s.size() == 2) return final ? key(1, kEsc) : need();
  const unsigned char c = at(s, 2);
  if (c == '[') {
    if (s.size() == 3) return final ? drop(3) : need();
    const unsigned char f = at(s, 3);
    if (f >= 'A' && f <= 'E') return key(4, F(f - 'A' + 1), true);
    return f >= 0x40 && f <= 0x7E ? drop(4) : drop(3);
  }
  if (c == 'M') {  // three raw bytes follow: button, column, row
    if (s.size() < 6) return final ? drop(s.size()) : need();
    return drop(6);
  }
  std::size_t i = 2;
  while (i < s.size() && at(s, i) >= 0x20 && at(s, i) <= 0x3F) ++i;
  if (i == s.size()) return final ? drop(i) : need();
  const unsigned char f = at(s, i);
  if (f < 0x40 || f > 0x7E) return i == 2 ? key(1, kEsc) : drop(i);
  const std::string_view params = s.substr(2, i - 2);
  Parse result = need();
  if (csiEvent(params, f, i + 1, result)) return result;
  std::string plain;
  bool release = false;
  const bool typed = stripEventType(params, plain, release);
  if (release) return drop(i + 1);
  const std::uint16_t code = csiKey(typed ? std::string_view(plain) : params, f);
  return code ? key(i + 1, code, true) : drop(i + 1);
}

// ESC O ...: application-mode cursor keys, F1-F4 and the keypad.
Parse parseSs3(std::string_view s, bool final) {
  if (s.size() == 2) return final ? key(2, Alt('O')) : need();
  std::size_t i = 2;
  while (i < s.size() && ((at(s, i) >= '0' && at(s, i) <= '9') || at(s, i) == ';')) ++i;
  if (i == s.size()) return final ? drop(i) : need();
  const unsigned char f = at(s, i);
  if (f < 0x40 || f > 0x7E) return i == 2 ? key(2, Alt('O')) : drop(i);
  const std::uint16_t code = ss3Key(s.substr(2, i - 2), f);
  return code ? key(i + 1, code, true) : drop(i + 1);
}

// ESC ] (OSC) or ESC P (DCS): a string up to BEL or ESC \, never a key. CAN and SUB cancel
// it; an Esc followed by anything but "\" ends it and starts a sequence of its own.
Parse parseString(std::string_view s, bool final) {
  if (s.size() == 2) {
    if (!final) return need();
    return at(s, 1) == 'P' ? key(2, Alt('P')) : key(1, kEsc);
  }
  for (std::size_t i = 2; i < s.size(); ++i) {
    const unsigned char b = at(s, i);
    if (b == 0x07 || b == 0x18 || b == 0x1A) return drop(i + 1);
    if (b == kEscByte) {
      if (i + 1 == s.size()) break;
      return at(s, i + 1) == '\\' ? drop(i + 2) : drop(i);
    }
  }
  return final ? drop(s.size()) : need();
}

}  // namespace keys::parse
