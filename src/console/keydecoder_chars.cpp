// The key decoder's characters: control bytes, and UTF-8 characters as code page 866 keys.
#include "console/keydecoder_private.h"

#include "base/cp866.h"
#include "base/utf8.h"
#include "console/keycodes.h"

namespace keys::parse {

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
  const unicode::Utf8Char c = unicode::decodeUtf8(s);
  if (c.read == unicode::Utf8::kIncomplete) return final ? drop(s.size()) : need();
  if (c.read == unicode::Utf8::kInvalid) return drop(c.length);
  const int byte = cp866::fromUnicode(c.ch);
  if (byte <= 0) return drop(c.length);
  return key(c.length, Char(static_cast<unsigned char>(byte)));
}

}  // namespace keys::parse
