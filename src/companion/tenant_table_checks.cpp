// tenant_table_checks.cpp: one value of a table as the entry takes it: a text from UTF-8
// into code page 866 within its field, an answer, a tariff; and texts shown in messages.
#include "tenant_table.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/cp866.h"
#include "base/i18n.h"
#include "base/utf8.h"

namespace table {

namespace {

// The column of a service's answer.
std::string_view answerColumnOf(Service s) {
  for (const TenantField& f : kTenantFields)
    if (f.kind == FieldKind::kAnswer && f.service == s) return f.column;
  return {};
}

// One character of strict UTF-8 at `i` (no overlong forms, no surrogates, nothing past
// U+10FFFF); false, `i` unchanged, on anything else.
bool nextChar(std::string_view s, std::size_t& i, char32_t& ch) {
  const unicode::Utf8Char c = unicode::decodeUtf8(s.substr(i));
  if (c.read != unicode::Utf8::kChar) return false;
  ch = c.ch;
  i += c.length;
  return true;
}

std::string hexByte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

std::string codePoint(char32_t ch) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(ch));
  return text;
}

bool printable(char32_t ch) { return ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0); }

// The code page 866 byte of every two-byte UTF-8 character (lead 0xC2-0xDF, then the low six
// bits of the second byte), -1 where it has none; made when import first needs it, not at
// every start of the tool.
// (Rows past 0xDF, never a pair's, hold -1 too, so that any lead's five low bits pick a row.)
using TwoByteChars = std::array<std::array<std::int16_t, 64>, 32>;
const TwoByteChars& twoByteChars() {
  static const TwoByteChars table = [] {
    TwoByteChars t{};
    for (std::size_t lead = 0; lead < t.size(); ++lead)
      for (std::size_t low = 0; low < 64; ++low)
        t[lead][low] = lead + 0xC2 >= 0xE0 ? std::int16_t{-1} : static_cast<std::int16_t>(cp866::fromUnicode(
                                                                    static_cast<char32_t>(((lead + 0xC2) & 0x1F) << 6 | low)));
    return t;
  }();
  return table;
}

// Converts, from byte `i` on, the characters nearly every text is made of: printable ASCII
// and the two-byte ones of code page 866 (Cyrillic). Stops at the text's end or the first
// other character, whose offset it returns; `count` counts the characters, those past
// `most` not stored. Kept apart from the checks, the loop holds everything in registers.
std::size_t convertCommon(std::string_view utf8, std::size_t i, std::size_t most, char* bytes,
                          std::size_t& count) {
  const TwoByteChars& twoBytes = twoByteChars();
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t n = count;
  // Both readings of each byte are worked out and one chosen without a branch: texts change
  // between Latin and Cyrillic letters too often for a guessed branch to pay.
  while (i < size) {
    const unsigned lead = s[i];
    const unsigned next = s[i + (i + 1 < size ? 1 : 0)];  // the lead itself at the end: no continuation
    const bool ascii = lead - 0x20 < 0x5F;
    const bool pair = lead - 0xC2 < 0xE0 - 0xC2 && (next & 0xC0) == 0x80;
    const int fromPair = twoBytes[(lead - 0xC2) & 0x1F][next & 0x3F];
    const int byte = ascii ? static_cast<int>(lead) : pair ? fromPair : -1;
    if (byte < 0) break;
    if (n < most) bytes[n] = static_cast<char>(byte);
    ++n;
    i += ascii ? 1 : 2;
  }
  count = n;
  return i;
}

// A number with a fractional part: digits, a point or comma, digits.
bool isFraction(std::string_view text) {
  const std::size_t point = text.find_first_of(".,");
  if (point == std::string_view::npos || text.size() < 2) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

}  // namespace

std::string Shown(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  for (int n = 0; i < bytes.size() && n < 40; ++n) {
    const std::size_t from = i;
    char32_t ch = 0;
    if (nextChar(bytes, i, ch) && printable(ch)) {
      out.append(bytes.substr(from, i - from));
    } else {
      i = from + 1;
      out += hexByte(static_cast<std::uint8_t>(bytes[from]));
    }
  }
  if (i < bytes.size()) out += "...";
  return out;
}

bool TextBytes(std::string_view utf8, std::size_t most, char* bytes, std::size_t& n, std::string& why) {
  std::size_t count = 0;
  for (std::size_t i = convertCommon(utf8, 0, most, bytes, count); i < utf8.size();
       i = convertCommon(utf8, i, most, bytes, count)) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t from = i;
    char32_t ch = 0;
    if (lead == 0) {
      why = _("a NUL byte");
      return false;
    } else if (!nextChar(utf8, i, ch)) {
      why = i18n::Format(_("not UTF-8 (the byte 0x%s at byte %s)"), {hexByte(lead).substr(2), std::to_string(from + 1)});
      return false;
    }
    const int byte = cp866::fromUnicode(ch);
    if (byte < 0) {
      why = printable(ch) ? i18n::Format(_("\"%s\" (%s) is not in code page 866"),
                                         {std::string(utf8.substr(from, i - from)), codePoint(ch)})
                          : i18n::Format(_("(%s) is not in code page 866"), {codePoint(ch)});
      return false;
    }
    if (count < most) bytes[count] = static_cast<char>(byte);
    ++count;
  }
  n = count;
  if (count > most) {
    why = i18n::Format(ngettext("%s character, at most %s", "%s characters, at most %s", count),
                       {std::to_string(count), std::to_string(most)});
    return false;
  }
  return true;
}

std::string NoAnswer(std::string_view answer) {
  return answer.empty() ? _("nothing, expected Y or N") : i18n::Format(_("\"%s\", expected Y or N"), {Shown(answer)});
}

std::string TariffNotReceived(Service s) {
  return i18n::Format(_("a tariff for a service not received (%s is N)"), {std::string(answerColumnOf(s))});
}

std::string RefusedTariff(std::string_view tariff) {
  const std::string shown = Shown(tariff);
  if (tariff.size() > kTariffChars)
    return i18n::Format(_("\"%s\", expected at most %s digits"), {shown, std::to_string(kTariffChars)});
  char field[sizeof TenantRecord::zTarif::gaz] = {};
  tariff.copy(field, tariff.size());
  const std::string counts = std::to_string(TariffValue(field));
  if (isFraction(tariff))
    return i18n::Format(_("\"%s\": tariffs are whole numbers; the register counts it as %s, write %s"),
                        {shown, counts, counts});
  if (TariffValue(field) < 0)
    return i18n::Format(_("\"%s\": tariffs are never below 0; the register counts it as %s, write 0 or the tariff meant"),
                        {shown, counts});
  return i18n::Format(_("\"%s\": a tariff is at most %s digits; the register counts it as %s, write %s"),
                      {shown, std::to_string(kTariffChars), counts, counts});
}

}  // namespace table
