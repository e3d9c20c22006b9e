// Telling an 8-bit Cyrillic CSV from UTF-8, guessing its code page, and converting it.
#include "encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "base/i18n.h"
#include "base/utf8.h"

namespace encoding {

const std::vector<std::string> kNames = {"cp1251", "cp866", "koi8-r"};

namespace {

// How often each Russian letter comes in text, per mille, in the order а to я and then ё.
constexpr std::array<std::uint8_t, 33> kFrequency = {
    80, 16, 45, 17, 30, 85, 9, 17, 74, 12, 35, 44, 32, 67, 110, 28, 47,
    55, 63, 26, 3,  10, 5, 14, 7,  4,  1,  19, 17, 3,  6,  20,  1};
constexpr int kYo = 32;

// The letter (its place in kFrequency) that each byte is in a code page, -1 for none; upper
// and lower case alike, as a name in capitals is no less Russian.
using Letters = std::array<std::int8_t, 256>;

Letters none() {
  Letters l{};
  l.fill(-1);
  return l;
}

Letters cp1251() {
  Letters l = none();
  for (int i = 0; i < 32; ++i) l[0xC0 + i] = l[0xE0 + i] = static_cast<std::int8_t>(i);
  l[0xA8] = l[0xB8] = kYo;
  return l;
}

Letters cp866() {
  Letters l = none();
  for (int i = 0; i < 32; ++i) l[0x80 + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 16; ++i) {
    l[0xA0 + i] = static_cast<std::int8_t>(i);
    l[0xE0 + i] = static_cast<std::int8_t>(16 + i);
  }
  l[0xF0] = l[0xF1] = kYo;
  return l;
}

// KOI8-R orders the letters by their Latin sound: а is 0xC1, б 0xC2, в 0xD7, …
Letters koi8r() {
  constexpr std::uint8_t kLower[32] = {0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xD6, 0xDA,
                                       0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
                                       0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8, 0xC3, 0xDE,
                                       0xDB, 0xDD, 0xDF, 0xD9, 0xD8, 0xDC, 0xC0, 0xD1};
  Letters l = none();
  for (int i = 0; i < 32; ++i) l[kLower[i]] = l[kLower[i] + 0x20] = static_cast<std::int8_t>(i);
  l[0xA3] = l[0xB3] = kYo;
  return l;
}

bool latinLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

}  // namespace

const char* Sniffer::guess() const {
  // Cyrillic letters stand among themselves; a byte between Latin letters is an accent of a
  // Latin code page (Müller), which no Cyrillic one would read right.
  return amidLatin_ * 2 > invalid_ ? nullptr : Guess(counts_);
}

const char* Guess(const std::array<std::uint32_t, 256>& counts) {
  static const std::array<Letters, 3> letters = {cp1251(), cp866(), koi8r()};
  std::uint64_t total = 0;
  for (int b = 0x80; b < 0x100; ++b) total += counts[b];
  const char* best = nullptr;
  std::uint64_t bestScore = 0;
  for (std::size_t page = 0; page < letters.size(); ++page) {
    std::uint64_t score = 0, inLetters = 0;
    for (int b = 0x80; b < 0x100; ++b) {
      const int letter = letters[page][b];
      if (letter < 0) continue;
      score += std::uint64_t{counts[b]} * kFrequency[letter];
      inLetters += counts[b];
    }
    if (inLetters * 2 >= total && score > bestScore) {
      best = kNames[page].c_str();
      bestScore = score;
    }
  }
  return best;
}

void Sniffer::feed(const char* data, std::size_t size) {
  if (decided_) return;
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0, lineStart = 0;
  if (!started_) {
    started_ = true;
    if (size >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) i = 3;
  }
  if (!cut_.empty()) {
    // the character the last piece ended inside, finished by this one's first bytes
    std::string joined = cut_;
    joined.append(data, std::min(size, 4 - cut_.size()));
    const unicode::Utf8Char c = unicode::decodeUtf8(joined);
    if (c.read == unicode::Utf8::kIncomplete) {
      cut_ = joined;
      return;
    }
    if (c.read == unicode::Utf8::kChar) {
      ++valid_;
      i = c.length - cut_.size();
    } else {
      for (std::size_t k = 0; k < cut_.size(); ++k) {
        const unsigned char prev = k > 0 ? cut_[k - 1] : beforeCut_;
        const unsigned char next = k + 1 < cut_.size() ? cut_[k + 1] : s[0];
        countNoUtf8(static_cast<unsigned char>(cut_[k]), latinLetter(prev) || latinLetter(next), 0);
      }
    }
    cut_.clear();
  }
  while (i < size) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      if (b == '\n' && !afterCR_) ++line_;
      if (b == '\r') ++line_;
      if (b == '\n' || b == '\r') lineStart = i + 1;
      afterCR_ = b == '\r';
      ++i;
      continue;
    }
    afterCR_ = false;
    const unicode::Utf8Char c = unicode::decodeUtf8(std::string_view(data + i, size - i));
    if (c.read == unicode::Utf8::kChar) {
      ++valid_;
      i += c.length;
      continue;
    }
    if (c.read == unicode::Utf8::kIncomplete) {  // cut off by the piece's end: the next tells
      cut_.assign(data + i, size - i);
      beforeCut_ = i > 0 ? s[i - 1] : 0;
      break;
    }
    countNoUtf8(b, (i > 0 && latinLetter(s[i - 1])) || (i + 1 < size && latinLetter(s[i + 1])), lineStart);
    ++i;
  }
  decided_ = valid_ + invalid_ > 0;
}

void Sniffer::countNoUtf8(unsigned char b, bool nearLatin, std::size_t lineStart) {
  if (invalid_++ == 0) {
    firstLine_ = line_;
    before_ = lineStart;
  }
  ++counts_[b];
  if (nearLatin) ++amidLatin_;
}

Converter::Converter(const std::string& name)
    : cd_(iconv_open("UTF-8", name.c_str())), name_(name) {}

Converter::~Converter() {
  if (ok()) iconv_close(cd_);
}

bool Converter::convert(const char* data, std::size_t size, std::string& out) {
  out.resize(size * 4);  // any character of these code pages is at most 3 bytes of UTF-8
  char* in = const_cast<char*>(data);
  char* to = out.data();
  std::size_t inLeft = size, outLeft = out.size();
  if (iconv(cd_, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
    const std::size_t at = offset_ + static_cast<std::size_t>(in - data);
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(*in));
    error_ = i18n::Format(_("the byte %s at byte %s is no character of %s"), {byte, std::to_string(at + 1), name_});
    return false;
  }
  out.resize(out.size() - outLeft);
  offset_ += size;
  return true;
}

}  // namespace encoding
