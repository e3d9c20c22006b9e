// The key decoder: terminal bytes to key codes and input events.
//
// Bytes go one at a time into `held_`, and after each byte the held text is parsed from its
// start. A parse needs more bytes, or gives a key or another event, or consumes bytes that
// give none. When the Esc delay passes, every partial parse becomes final: a lone Esc is the
// Esc key, a sequence cut short is dropped.
//
// Besides the keys: the progressive keyboard protocol's key form (CSI code ; modifiers u) is
// decoded to the same codes as the legacy forms; its answer (CSI ? flags u) and the device
// attributes (CSI ? ... c) become reply events; SGR mouse reports (CSI < b ; x ; y M or m)
// become mouse events. Between a bracketed paste's markers (CSI 200 ~ and CSI 201 ~) every
// key is a pasted key, and a line end (CR, LF or CR LF) one Enter. A paste whose end marker
// never comes ends when the Esc delay passes without a further byte; nothing of a paste is
// held beyond the sequence being parsed.
//
// Choices where terminals leave room:
// - A typed character carries the scan code of its key only for the 26 Latin letters (as
//   keys::Char has it); digits, punctuation, Cyrillic and all other characters have scan 0.
// - Esc followed by a letter or digit is Alt with that key; by a Cyrillic letter, Alt with the
//   Latin letter on the same key (ЙЦУКЕН). Esc followed by anything else (punctuation, a
//   control key, a Cyrillic letter on a punctuation key) is Esc, then that key as typed, but
//   for DEL and BS: Esc followed by either is Alt-Backspace, as terminals send that key.
// - Esc [ with nothing after it before the delay is Esc then "[", as typed; Esc O is Alt-O;
//   Esc P is Alt-P and Esc ] is Esc then "]" (P and ] start a DCS or OSC string otherwise).
// - Esc Esc is held until the next byte: "[" or "O" may start an F-key that the first Esc
//   turns into Alt-F; anything else releases the first Esc at once and the second starts
//   afresh. Esc Esc and then the delay give two Esc keys.
// - Terminfo strings are matched before the built-in forms; only strings that start with Esc
//   are used, single control bytes are decoded by the table (a kcub1 of ^H stays Backspace).
// - Modified keys without a code of their own (Ctrl-Up, Shift-F11, Alt-Up) are dropped. rxvt's
//   Ctrl form (ESC [ n ^) is the ESC [ n ~ key with Ctrl.
// - In the keyboard protocol's form, Alt and Ctrl take the base-layout key when the terminal
//   names one (code:shifted:base), and a Cyrillic letter the Latin letter on its key, so a
//   command key is the same key in either layout. Key releases are dropped.
#include "console/keydecoder.h"

#include <algorithm>
#include <array>

#include "base/cp866.h"
#include "console/keycodes.h"

namespace keys {
namespace {

using console::InputEvent;
using console::MouseReport;
using Kind = InputEvent::Kind;

constexpr unsigned char kEscByte = 0x1B;
constexpr std::size_t kMaxHeld = 256;      // a longer sequence is skipped, not stored
constexpr std::size_t kMaxTerminfo = 32;   // longer terminfo strings are ignored

// Keys of the control bytes that are not Ctrl-letters.
constexpr std::uint16_t kCtrlAt = 0x0300;         // Ctrl-@ (Ctrl-2), byte 0
constexpr std::uint16_t kCtrlBackslash = 0x2B1C;
constexpr std::uint16_t kCtrlBracket = 0x1B1D;    // Ctrl-]
constexpr std::uint16_t kCtrlCaret = 0x071E;      // Ctrl-^ (Ctrl-6)
constexpr std::uint16_t kCtrlUnderscore = 0x0C1F; // Ctrl-_ (Ctrl-minus)

enum class Step { Need, Key, Drop };

struct Parse {
  Step step;
  std::size_t length;  // bytes consumed by Key and Drop
  InputEvent event;    // Step::Key: a key or another event
  bool sequence;       // came from an escape sequence: an Esc before it means Alt
};

Parse need() { return {Step::Need, 0, {}, false}; }
Parse key(std::size_t length, std::uint16_t code, bool sequence = false) {
  return {Step::Key, length, {Kind::Key, code, {}}, sequence};
}
Parse event(std::size_t length, InputEvent e) { return {Step::Key, length, e, false}; }
Parse drop(std::size_t length) { return {Step::Drop, length, {}, false}; }

unsigned char at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// ---------------------------------------------------------------------------------------------
// Characters

constexpr long kUtf8Need = -1;
constexpr long kUtf8Bad = -2;

// One UTF-8 character at the start of `s`: its code point, kUtf8Need when `s` ends inside it,
// or kUtf8Bad (overlong, surrogate, stray byte) with `length` the bytes to drop.
long decodeUtf8(std::string_view s, std::size_t& length) {
  const unsigned b = at(s, 0);
  std::size_t n = 0;
  long cp = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    length = 1;
    return kUtf8Bad;
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= s.size()) return kUtf8Need;
    const unsigned c = at(s, i);
    if (c < lo || c > hi) {
      length = i;  // the byte that broke the character is read afresh
      return kUtf8Bad;
    }
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  length = n;
  return cp;
}

// The Latin letter on the key that carries a Cyrillic letter in the ЙЦУКЕН layout, or 0 when
// that key is not a letter key (Х Ъ Ж Э Б Ю Ё sit on punctuation keys).
char latinKeyOf(long cp) {
  static constexpr char kKeys[] = "F.DULT.PBQRKVYJGHCNEA.WXIO.SM..Z";  // А..Я, '.' for none
  long i = -1;
  if (cp >= 0x410 && cp <= 0x42F) i = cp - 0x410;
  if (cp >= 0x430 && cp <= 0x44F) i = cp - 0x430;
  if (i < 0 || kKeys[i] == '.') return 0;
  return kKeys[i];
}

std::uint16_t controlCode(unsigned char b) {
  switch (b) {
    case 0x00: return kCtrlAt;
    case 0x08: return kBackspace;
    case 0x09: return kTab;
    case 0x0D: return kEnter;
    case 0x1B: return kEsc;
    case 0x1C: return kCtrlBackslash;
    case 0x1D: return kCtrlBracket;
    case 0x1E: return kCtrlCaret;
    case 0x1F: return kCtrlUnderscore;
    case 0x7F: return kBackspace;
    default: return Ctrl(static_cast<char>('A' + b - 1));  // 0x01..0x1A; LF is Ctrl-J
  }
}

// A character that starts with a byte of 0x80 or above.
Parse parseUtf8(std::string_view s, bool final) {
  std::size_t n = 0;
  const long cp = decodeUtf8(s, n);
  if (cp == kUtf8Need) return final ? drop(s.size()) : need();
  if (cp == kUtf8Bad) return drop(n);
  const int byte = cp866::fromUnicode(static_cast<char32_t>(cp));
  if (byte <= 0) return drop(n);
  return key(n, Char(static_cast<unsigned char>(byte)));
}

// ---------------------------------------------------------------------------------------------
// CSI and SS3 keys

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

// 1..10 for F1..F10, else 0.
int fkeyNumber(std::uint16_t code) {
  if ((code & 0xFF) != 0 || code < F(1) || code > F(10)) return 0;
  return (code >> 8) - 0x3A;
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

std::uint16_t csiKey(std::string_view params, unsigned char final) {
  Params p;
  if (!readParams(params, p)) return 0;
  if (final == '~') return withModifier(tildeKey(p.n[0]), p.n[1]);
  if (final == '^') return p.count == 1 ? withModifier(tildeKey(p.n[0]), 5) : 0;  // rxvt's Ctrl
  if (p.n[0] != -1 && p.n[0] != 1) return 0;
  return withModifier(letterKey(final), p.n[1]);
}

// The character of an application-keypad key (ESC O j .. ESC O y, ESC O X), or 0.
unsigned char keypadChar(unsigned char final) {
  static constexpr char kKeypad[] = "*+,-./0123456789";  // j..y
  if (final >= 'j' && final <= 'y') return static_cast<unsigned char>(kKeypad[final - 'j']);
  return final == 'X' ? '=' : 0;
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

// ---------------------------------------------------------------------------------------------
// The keyboard protocol, the terminal's replies, mouse reports and paste markers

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

// ---------------------------------------------------------------------------------------------
// Esc and what follows it

// The terminfo string that starts `s` (the longest), or Need while `s` may still become a
// longer one. False when no terminfo string fits.
bool matchTerminfo(const std::vector<TerminfoKey>& terminfo, std::string_view s, bool final,
                   Parse& result) {
  const TerminfoKey* best = nullptr;
  bool longer = false;
  for (const TerminfoKey& t : terminfo) {
    const std::string_view seq = t.sequence;
    if (seq.size() <= s.size()) {
      if (s.substr(0, seq.size()) == seq && (!best || seq.size() > best->sequence.size()))
        best = &t;
    } else if (!final && seq.substr(0, s.size()) == s) {
      longer = true;
    }
  }
  if (longer) {
    result = need();
    return true;
  }
  if (!best) return false;
  const std::size_t n = best->sequence.size();
  result = best->code ? key(n, best->code, true) : drop(n);
  return true;
}

// Alt with a key from a sequence: only F1..F10 have a code.
std::uint16_t altOf(std::uint16_t code) {
  const int n = fkeyNumber(code);
  return n ? AltF(n) : 0;
}

// A sequence proper (terminfo, CSI, SS3) at the start of `s`, for the Esc in front of it.
bool parseSequence(const std::vector<TerminfoKey>& terminfo, std::string_view s, bool final,
                   Parse& result) {
  if (matchTerminfo(terminfo, s, final, result)) return true;
  if (at(s, 1) == '[') result = parseCsi(s, final);
  else if (at(s, 1) == 'O') result = parseSs3(s, final);
  else return false;
  return true;
}

// ESC ESC ...: Alt with an F-key sequence, or an Esc key and a fresh start.
Parse parseAltSequence(const std::vector<TerminfoKey>& terminfo, std::string_view s,
                       bool final) {
  if (s.size() == 2) return final ? key(1, kEsc) : need();
  Parse inner = need();
  if (!parseSequence(terminfo, s.substr(1), final, inner)) return key(1, kEsc);
  if (inner.step == Step::Need) return inner;
  if (inner.step == Step::Drop) return drop(1 + inner.length);
  if (!inner.sequence || inner.event.kind != Kind::Key) return key(1, kEsc);
  const std::uint16_t alt = altOf(inner.event.code);
  return alt ? key(1 + inner.length, alt) : drop(1 + inner.length);
}

// Esc and what follows it: a sequence, Alt with a key, or the Esc key itself.
Parse parseEscape(const std::vector<TerminfoKey>& terminfo, std::string_view s, bool final) {
  Parse result = need();
  if (matchTerminfo(terminfo, s, final, result)) return result;
  if (s.size() == 1) return final ? key(1, kEsc) : need();
  const unsigned char c = at(s, 1);
  switch (c) {
    case '[': return parseCsi(s, final);
    case 'O': return parseSs3(s, final);
    case ']': case 'P': return parseString(s, final);
    case kEscByte: return parseAltSequence(terminfo, s, final);
    default: break;
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return key(2, Alt(static_cast<char>(c)));
  if (c >= '0' && c <= '9') return key(2, AltDigit(static_cast<char>(c)));
  if (c == 0x7F || c == 0x08) return key(2, kAltBackspace);
  if (c >= 0x80) {
    std::size_t n = 0;
    const long cp = decodeUtf8(s.substr(1), n);
    if (cp == kUtf8Need) return final ? key(1, kEsc) : need();
    if (const char letter = cp >= 0 ? latinKeyOf(cp) : 0) return key(1 + n, Alt(letter));
  }
  return key(1, kEsc);
}

// One key (or one dropped run of bytes) at the start of `s`, which is not empty. With `final`
// no more bytes will come, so the result is never Need.
Parse parseOne(const std::vector<TerminfoKey>& terminfo, std::string_view s, bool final) {
  const unsigned char b = at(s, 0);
  if (b == kEscByte) return parseEscape(terminfo, s, final);
  if (b < 0x20 || b == 0x7F) return key(1, controlCode(b));
  if (b < 0x80) return key(1, Char(b));
  return parseUtf8(s, final);
}

}  // namespace

const std::vector<TerminfoName>& terminfoNames() {
  static const std::vector<TerminfoName> names = [] {
    static const char* const kF[] = {
        "kf1",  "kf2",  "kf3",  "kf4",  "kf5",  "kf6",  "kf7",  "kf8",  "kf9",  "kf10", "kf11",
        "kf12", "kf13", "kf14", "kf15", "kf16", "kf17", "kf18", "kf19", "kf20", "kf21", "kf22",
        "kf23", "kf24", "kf25", "kf26", "kf27", "kf28", "kf29", "kf30", "kf31", "kf32", "kf33",
        "kf34", "kf35", "kf36", "kf37", "kf38", "kf39", "kf40", "kf41", "kf42", "kf43", "kf44",
        "kf45", "kf46", "kf47", "kf48", "kf49", "kf50", "kf51", "kf52", "kf53", "kf54", "kf55",
        "kf56", "kf57", "kf58", "kf59", "kf60", "kf61", "kf62", "kf63"};
    std::vector<TerminfoName> v;
    // xterm numbers them in blocks of twelve: plain, Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift.
    // F11 and F12 with a modifier, and the Ctrl-Shift and Alt-Shift blocks, have no code: their
    // strings are consumed and dropped.
    for (int i = 0; i < 63; ++i) {
      const int block = i / 12, n = i % 12 + 1;
      std::uint16_t code = 0;
      if (block == 0) code = n <= 10 ? F(n) : (n == 11 ? kF11 : kF12);
      if (block == 1 && n <= 10) code = ShiftF(n);
      if (block == 2 && n <= 10) code = CtrlF(n);
      if (block == 4 && n <= 10) code = AltF(n);
      v.push_back({kF[i], code});
    }
    const TerminfoName others[] = {
        {"kcuu1", kUp},     {"kcud1", kDown},  {"kcub1", kLeft},   {"kcuf1", kRight},
        {"khome", kHome},   {"kend", kEnd},    {"kpp", kPgUp},     {"knp", kPgDn},
        {"kich1", kInsert}, {"kdch1", kDelete}, {"kbs", kBackspace}, {"kent", kEnter},
        {"kcbt", kShiftTab}, {"kHOM5", kCtrlHome}, {"kEND5", kCtrlEnd}};
    v.insert(v.end(), std::begin(others), std::end(others));
    return v;
  }();
  return names;
}

KeyDecoder::KeyDecoder(std::vector<TerminfoKey> terminfo) {
  for (TerminfoKey& t : terminfo) {
    const std::string& s = t.sequence;
    if (s.size() >= 2 && s.size() <= kMaxTerminfo && static_cast<unsigned char>(s[0]) == kEscByte)
      terminfo_.push_back(std::move(t));
  }
}

void KeyDecoder::feed(std::string_view bytes, std::vector<InputEvent>& out) {
  for (char c : bytes) {
    if (skip_ != Skip::None && skipByte(static_cast<unsigned char>(c))) continue;
    held_.push_back(c);
    drain(out, false);
  }
}

void KeyDecoder::timeout(std::vector<InputEvent>& out) {
  skip_ = Skip::None;
  skipEsc_ = false;
  drain(out, true);
  // The terminal went quiet inside a paste: its end marker is not coming.
  if (paste_) emit({Kind::PasteEnd, 0, {}}, out);
}

bool KeyDecoder::pending() const { return !held_.empty() || skip_ != Skip::None || paste_; }

// Turns the held bytes into events for as long as they make whole ones.
void KeyDecoder::drain(std::vector<InputEvent>& out, bool final) {
  while (!held_.empty()) {
    const Parse r = parseOne(terminfo_, held_, final);
    if (r.step == Step::Need) {
      if (held_.size() >= kMaxHeld) startSkip();
      return;
    }
    if (r.step == Step::Key) emit(r.event, out);
    held_.erase(0, r.length);
  }
}

// Appends an event; inside a paste a key becomes a pasted key. Markers that open an open
// paste or close none are dropped.
void KeyDecoder::emit(InputEvent e, std::vector<InputEvent>& out) {
  switch (e.kind) {
    case Kind::PasteStart:
      if (paste_) return;
      paste_ = true;
      pasteCr_ = false;
      break;
    case Kind::PasteEnd:
      if (!paste_) return;
      paste_ = false;
      break;
    case Kind::Key:
      if (!paste_) break;
      if (e.code == Ctrl('J')) {  // LF: a line end of its own, or the end of a CR LF
        const bool afterCr = pasteCr_;
        pasteCr_ = false;
        if (afterCr) return;
        e.code = kEnter;
      } else {
        pasteCr_ = e.code == kEnter;
      }
      e.kind = Kind::PastedKey;
      break;
    default:
      break;
  }
  out.push_back(e);
}

// Only CSI, SS3 and string sequences can grow this long; the rest of one is swallowed.
void KeyDecoder::startSkip() {
  const std::size_t introducer = at(held_, 1) == kEscByte ? 2 : 1;
  const unsigned char c = at(held_, introducer);
  skip_ = c == ']' || c == 'P' ? Skip::String : Skip::Csi;
  skipEsc_ = skip_ == Skip::String && at(held_, held_.size() - 1) == kEscByte;
  held_.clear();
}

// One byte of a skipped sequence: true when it was swallowed, false when the sequence has
// ended and the byte starts afresh.
bool KeyDecoder::skipByte(unsigned char b) {
  if (skip_ == Skip::Csi) {
    if (b >= 0x20 && b <= 0x3F) return true;
    skip_ = Skip::None;
    return b >= 0x40 && b <= 0x7E;
  }
  if (skipEsc_) {
    skipEsc_ = false;
    skip_ = Skip::None;
    if (b == '\\') return true;
    held_.push_back(static_cast<char>(kEscByte));
    return false;
  }
  if (b == kEscByte) skipEsc_ = true;
  else if (b == 0x07 || b == 0x18 || b == 0x1A) skip_ = Skip::None;
  return true;
}

}  // namespace keys
