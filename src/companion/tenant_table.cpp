// tenant_table.cpp: records to rows of UTF-8 values and, with every check, back.
#include "tenant_table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/cp866.h"
#include "base/i18n.h"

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
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = b(i);
  int extra = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ch = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, least = 0x80, ch = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, least = 0x800, ch = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, least = 0x10000, ch = lead & 0x07;
  } else {
    return false;
  }
  if (s.size() - i <= static_cast<std::size_t>(extra)) return false;
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return false;
    ch = (ch << 6) | (b(i + k) & 0x3F);
  }
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
  i += static_cast<std::size_t>(extra) + 1;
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

int columnOf(std::string_view name) {
  for (std::size_t c = 0; c < kColumns.size(); ++c)
    if (kColumns[c] == name) return static_cast<int>(c);
  return -1;
}

// The separator a header was written with when it is not the one it was read with: no name
// is a column, but two or more are once the names are split at it. '\0' otherwise.
char delimiterOf(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (columnOf(name) >= 0) return '\0';
  for (const char other : {';', ',', '\t', '|'}) {
    int known = 0;
    for (std::string_view name : names)
      for (std::size_t from = 0; from <= name.size();) {
        std::size_t to = name.find(other, from);
        if (to == std::string_view::npos) to = name.size();
        known += columnOf(name.substr(from, to - from)) >= 0;
        from = to + 1;
      }
    if (known >= 2) return other;
  }
  return '\0';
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

void PutValues(const TenantRecord& r, ValueViews& out) {
  // The UTF-8 of every byte (at most 3 bytes), worked out once.
  struct Utf8 {
    char bytes[4];
    std::size_t size;
  };
  static const std::array<Utf8, 256> utf8 = [] {
    std::array<Utf8, 256> table{};
    for (int b = 0; b < 256; ++b) {
      std::string one;
      cp866::appendUtf8(one, cp866::toUnicode(static_cast<std::uint8_t>(b)));
      table[b].size = one.copy(table[b].bytes, sizeof table[b].bytes);
    }
    return table;
  }();
  char* at = out.bytes;
  ForEachField([&](auto field) {
    std::string_view& value = out.values[field.index];
    if constexpr (IsText(field.kind)) {
      const char* start = at;
      const char* text = FieldBytes(r, field);
      for (std::size_t i = 0; i < field.size && text[i] != '\0'; ++i) {
        const Utf8& u = utf8[static_cast<std::uint8_t>(text[i])];
        std::memcpy(at, u.bytes, sizeof u.bytes);
        at += u.size;
      }
      value = std::string_view(start, static_cast<std::size_t>(at - start));
    } else if constexpr (field.kind == FieldKind::kAnswer) {
      value = FieldWord(r, field) != FALSE ? "Y" : "N";
    } else {
      const std::to_chars_result number = std::to_chars(at, std::end(out.bytes), FieldWord(r, field));
      value = std::string_view(at, static_cast<std::size_t>(number.ptr - at));
      at = number.ptr;
    }
  });
}

namespace {

// Puts quotes around the value from `start` to `end`, each quote in it doubled, as
// csv::Writer writes a field that needs them; returns the value's new end.
char* quoteValue(char* start, char* end) {
  const auto quotes = static_cast<std::size_t>(std::count(start, end, '"'));
  char* to = end + quotes + 2;
  char* const last = to;
  *--to = '"';
  for (char* from = end; from != start;) {
    *--to = *--from;
    if (*from == '"') *--to = '"';
  }
  *--to = '"';
  return last;
}

}  // namespace

CsvRows::CsvRows(char delimiter) : delimiter_(delimiter) {
  for (int b = 0; b < 256; ++b) {
    std::string one;
    cp866::appendUtf8(one, cp866::toUnicode(static_cast<std::uint8_t>(b)));
    Utf8& u = utf8_[static_cast<std::size_t>(b)];
    u.size = static_cast<std::uint8_t>(one.copy(u.bytes, sizeof u.bytes));
    for (char c : one) u.quoted = u.quoted || c == delimiter || c == '"' || c == '\r' || c == '\n';
  }
}

char* CsvRows::put(const TenantRecord& r, char* out) const {
  char* p = out;
  ForEachField([&](auto field) {
    if constexpr (field.index > 0) *p++ = delimiter_;
    char* const start = p;
    bool quoted = false;
    if constexpr (IsText(field.kind)) {
      const auto* text = reinterpret_cast<const std::uint8_t*>(FieldBytes(r, field));
      for (std::size_t i = 0; i < field.size && text[i] != 0; ++i) {
        const Utf8& u = utf8_[text[i]];
        std::memcpy(p, u.bytes, sizeof u.bytes);
        p += u.size;
        quoted |= u.quoted;
      }
    } else if constexpr (field.kind == FieldKind::kAnswer) {
      *p = FieldWord(r, field) != FALSE ? 'Y' : 'N';
      quoted = utf8_[static_cast<std::uint8_t>(*p++)].quoted;
    } else {
      p = std::to_chars(p, p + 6, FieldWord(r, field)).ptr;
      for (const char* c = start; c != p; ++c) quoted |= utf8_[static_cast<std::uint8_t>(*c)].quoted;
    }
    if (quoted) p = quoteValue(start, p);
  });
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

JsonRows::JsonRows() {
  // The escapes are nlohmann's own, taken from it once a byte, so that the objects are
  // byte for byte what it dumps; a key is its dumped name and a colon.
  for (int b = 0; b < 256; ++b) {
    std::string one;
    cp866::appendUtf8(one, cp866::toUnicode(static_cast<std::uint8_t>(b)));
    const std::string dumped = nlohmann::json(one).dump(-1, ' ', false);
    Escaped& e = escaped_[static_cast<std::size_t>(b)];
    e.size = static_cast<std::uint8_t>(dumped.copy(e.bytes, sizeof e.bytes, 1) - 1);
  }
  for (std::size_t c = 0; c < keys_.size(); ++c)
    keys_[c] = (c == 0 ? "{" : ",") + nlohmann::json(std::string(kTenantFields[c].column)).dump() + ":";
}

char* JsonRows::put(const TenantRecord& r, char* out) const {
  char* p = out;
  ForEachField([&](auto field) {
    const std::string& key = keys_[field.index];
    std::memcpy(p, key.data(), key.size());
    p += key.size();
    if constexpr (IsText(field.kind)) {
      *p++ = '"';
      const auto* text = reinterpret_cast<const std::uint8_t*>(FieldBytes(r, field));
      for (std::size_t i = 0; i < field.size && text[i] != 0; ++i) {
        const Escaped& e = escaped_[text[i]];
        std::memcpy(p, e.bytes, 8);
        p += e.size;
      }
      *p++ = '"';
    } else if constexpr (field.kind == FieldKind::kAnswer) {
      std::memcpy(p, FieldWord(r, field) != FALSE ? "\"Y\"" : "\"N\"", 3);
      p += 3;
    } else {
      p = std::to_chars(p, p + 6, FieldWord(r, field)).ptr;
    }
  });
  *p++ = '}';
  return p;
}

std::array<std::string, kTenantFieldCount> Values(const TenantRecord& r) {
  ValueViews views;
  PutValues(r, views);
  std::array<std::string, kTenantFieldCount> v;
  for (std::size_t c = 0; c < v.size(); ++c) v[c] = views.values[c];
  return v;
}

Importer::Importer(Report report, bool ignoreExtra, int room, Keep keep)
    : report_(std::move(report)), ignoreExtra_(ignoreExtra), room_(room), keep_(std::move(keep)) {
  at_.fill(-1);
  // Room for every record that can be kept, so none is copied as the rows come: pages that
  // no record reaches are never touched, and cost no memory.
  if (!keep_) records_.reserve(static_cast<std::size_t>(std::max(room, 0)));
}

void Importer::problem(long line, std::string_view column, const std::string& what) {
  ++problems_;
  const std::string at = std::to_string(line);
  report_(column.empty() ? i18n::Format(_("line %s: %s"), {at, what})
                         : i18n::Format(_("line %s, column %s: %s"), {at, std::string(column), what}));
}

bool Importer::header(long line, const std::vector<std::string>& names) {
  width_ = names.size();
  const long before = problems_;
  if (const char other = delimiterOf(names); other != '\0') {
    problem(line, {}, other == ','    ? _("the file looks comma-separated: leave out --delimiter")
                      : other == '\t' ? _("the file looks tab-separated: --delimiter $'\\t' reads it")
                                      : i18n::Format(_("the file looks %s-separated: --delimiter '%s' reads it"),
                                                     {std::string(1, other), std::string(1, other)}));
    return false;
  }
  for (std::size_t f = 0; f < names.size(); ++f) {
    const int c = columnOf(names[f]);
    if (c < 0) {
      if (!ignoreExtra_)
        problem(line, {}, i18n::Format(_("unknown column \"%s\" (--ignore-extra leaves such columns out)"),
                                       {Shown(names[f])}));
    } else if (at_[c] >= 0) {
      problem(line, {}, i18n::Format(_("column \"%s\" twice"), {names[f]}));
    } else {
      at_[c] = static_cast<int>(f);
    }
  }
  // The derived columns may be left out: import computes them.
  for (std::size_t c = 0; c < kTenantFieldCount; ++c)
    if (IsTyped(kTenantFields[c].kind) && at_[c] < 0)
      problem(line, {}, i18n::Format(_("no column \"%s\""), {std::string(kColumns[c])}));
  return problems_ == before;
}

// Checks one text and puts its code page 866 bytes into `bytes` (room for `most`); `n`
// counts the characters, also those past the room, for the message.
bool Importer::text(long line, std::string_view column, std::string_view utf8,
                    std::size_t most, char* bytes, std::size_t& n) {
  std::size_t count = 0;
  for (std::size_t i = convertCommon(utf8, 0, most, bytes, count); i < utf8.size();
       i = convertCommon(utf8, i, most, bytes, count)) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t from = i;
    char32_t ch = 0;
    if (lead == 0) {
      problem(line, column, _("a NUL byte"));
      return false;
    } else if (!nextChar(utf8, i, ch)) {
      problem(line, column, i18n::Format(_("not UTF-8 (the byte 0x%s at byte %s)"),
                                         {hexByte(lead).substr(2), std::to_string(from + 1)}));
      return false;
    }
    const int byte = cp866::fromUnicode(ch);
    if (byte < 0) {
      problem(line, column,
              printable(ch) ? i18n::Format(_("\"%s\" (%s) is not in code page 866"),
                                           {std::string(utf8.substr(from, i - from)), codePoint(ch)})
                            : i18n::Format(_("(%s) is not in code page 866"), {codePoint(ch)}));
      return false;
    }
    if (count < most) bytes[count] = static_cast<char>(byte);
    ++count;
  }
  n = count;
  if (count > most) {
    problem(line, column, i18n::Format(ngettext("%s character, at most %s", "%s characters, at most %s", count),
                                       {std::to_string(count), std::to_string(most)}));
    return false;
  }
  return true;
}

namespace {

// A number with a fractional part: digits, a point or comma, digits.
bool isFraction(std::string_view text) {
  const std::size_t point = text.find_first_of(".,");
  if (point == std::string_view::npos || text.size() < 2) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

// Why a tariff is not taken, with the number the register counts such a text as (a register
// written before the entry kept to IsTariffText may hold one, and its export writes it as
// stored) and what to write instead, so that the row can be brought back with the same sum.
std::string refusedTariff(std::string_view tariff) {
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

}  // namespace

void Importer::row(long line, const std::vector<std::string>& fields) {
  std::vector<std::string_view> views(fields.begin(), fields.end());
  row(line, views.data(), views.size());
}

void Importer::row(long line, const std::string_view* fields, std::size_t size) {
  ++rows_;
  if (size != width_) {
    problem(line, {}, i18n::Format(ngettext("%s field, the header has %s", "%s fields, the header has %s", size),
                                   {std::to_string(size), std::to_string(width_)}));
    return;
  }
  const long before = problems_;
  static const TenantRecord kBlank = BlankRecord();  // made once, copied for every row
  TenantRecord r = kBlank;
  std::size_t n = 0;
  // The texts and the answers, then the tariffs of the services received, in the entry's
  // order.
  ServiceAnswer answers[kServices] = {};
  ForEachField([&](auto field) {
    const TenantField& f = field.row();
    if constexpr (field.kind == FieldKind::kText) {
      // converted into the field itself, as PutText would copy it there: the blank record's
      // bytes stay behind the text's NUL, and an empty text leaves the field as it is (a
      // text refused leaves the record unkept)
      char* bytes = FieldBytes(r, field);
      if (text(line, f.column, fields[at_[field.index]], field.size - 1, bytes, n) && n > 0) bytes[n] = '\0';
    } else if constexpr (field.kind == FieldKind::kAnswer) {
      const std::string_view answer = fields[at_[field.index]];
      const auto s = static_cast<std::size_t>(*f.service);
      answers[s] = AnswerOf(answer);
      if (answers[s] == ServiceAnswer::kYes)
        ReceiveService(r, *f.service);
      else if (answers[s] == ServiceAnswer::kNone)
        problem(line, f.column, answer.empty() ? _("nothing, expected Y or N")
                                               : i18n::Format(_("\"%s\", expected Y or N"), {Shown(answer)}));
    }
  });
  // A tariff is digits only, so it is its own code page 866 text. Under an answer that is
  // none, only the tariff's own text is checked: the answer's problem is already told.
  ForEachField([&](auto field) {
    const TenantField& f = field.row();
    if constexpr (field.kind == FieldKind::kTariff) {
      const std::string_view tariff = fields[at_[field.index]];
      const auto s = static_cast<std::size_t>(*f.service);
      if (answers[s] == ServiceAnswer::kNo && !tariff.empty())
        problem(line, f.column, i18n::Format(_("a tariff for a service not received (%s is N)"),
                                             {std::string(answerColumnOf(*f.service))}));
      else if (!IsTariffText(tariff))
        problem(line, f.column, refusedTariff(tariff));
      else
        PutText(FieldBytes(r, field), field.size, tariff);
    }
  });
  AddTariffsToSum(r);
  if (problems_ != before || rows_ > room_) return;
  if (keep_)
    keep_(r);
  else
    records_.push_back(r);
}

}  // namespace table
