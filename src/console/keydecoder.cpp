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

#include <iterator>

#include "base/cp866.h"
#include "base/utf8.h"
#include "console/keycodes.h"
#include "console/keydecoder_private.h"

namespace keys {
namespace {

using namespace parse;  // the parts' shared helpers (keydecoder_private.h)

constexpr std::size_t kMaxHeld = 256;      // a longer sequence is skipped, not stored
constexpr std::size_t kMaxTerminfo = 32;   // longer terminfo strings are ignored

// ---------------------------------------------------------------------------------------------
// Characters, and the one key at the start of the held bytes: the path of typed text, kept in
// one file with the decoder so that it compiles into one loop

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
  const unicode::Utf8Char c = unicode::decodeUtf8(s);
  if (c.read == unicode::Utf8::kIncomplete) return final ? drop(s.size()) : need();
  if (c.read == unicode::Utf8::kInvalid) return drop(c.length);
  const int byte = cp866::fromUnicode(c.ch);
  if (byte <= 0) return drop(c.length);
  return key(c.length, Char(static_cast<unsigned char>(byte)));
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

namespace parse {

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

}  // namespace parse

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
