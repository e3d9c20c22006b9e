// The key decoder's Esc: terminfo strings, Alt with a key or a sequence, the Esc key itself.
#include "console/keydecoder_private.h"

#include "base/utf8.h"
#include "console/keycodes.h"

namespace keys::parse {

namespace {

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

}  // namespace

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
    const unicode::Utf8Char d = unicode::decodeUtf8(s.substr(1));
    if (d.read == unicode::Utf8::kIncomplete) return final ? key(1, kEsc) : need();
    if (const char letter = d.read == unicode::Utf8::kChar ? latinKeyOf(static_cast<long>(d.ch)) : 0)
      return key(1 + d.length, Alt(letter));
  }
  return key(1, kEsc);
}

}  // namespace keys::parse
