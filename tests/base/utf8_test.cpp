// One UTF-8 character read from bytes, and the code page 866 texts read through it.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp866.h"

namespace {

using unicode::Utf8;

const char* nameOf(Utf8 read) {
  switch (read) {
    case Utf8::kChar: return "char";
    case Utf8::kIncomplete: return "incomplete";
    case Utf8::kInvalid: return "invalid";
  }
  return "?";
}

TEST(DecodeUtf8, ReadsOneCharacterOrTellsWhyNot) {
  struct Case {
    std::string bytes;
    Utf8 read;
    std::size_t length;
    char32_t ch;
  };
  const std::vector<Case> cases = {
      {"", Utf8::kIncomplete, 0, 0},
      {"A", Utf8::kChar, 1, U'A'},
      {std::string(1, '\0'), Utf8::kChar, 1, 0},
      {"\x7f", Utf8::kChar, 1, 0x7F},
      {"Жx", Utf8::kChar, 2, U'Ж'},
      {"\xc2\x80", Utf8::kChar, 2, 0x80},                  // the first of two bytes
      {"\xdf\xbf", Utf8::kChar, 2, 0x7FF},
      {"\xe0\xa0\x80", Utf8::kChar, 3, 0x800},             // the first of three
      {"\xed\x9f\xbf", Utf8::kChar, 3, 0xD7FF},            // just below the surrogates
      {"\xee\x80\x80", Utf8::kChar, 3, 0xE000},            // just above them
      {"№", Utf8::kChar, 3, U'№'},
      {"\xef\xbf\xbf", Utf8::kChar, 3, 0xFFFF},
      {"\xf0\x90\x80\x80", Utf8::kChar, 4, 0x10000},       // the first of four
      {"\xf4\x8f\xbf\xbf", Utf8::kChar, 4, 0x10FFFF},      // the last there is
      // cut short: every byte so far fits, more may complete it
      {"\xd0", Utf8::kIncomplete, 1, 0},
      {"\xe2\x84", Utf8::kIncomplete, 2, 0},
      {"\xf0\x9f\x98", Utf8::kIncomplete, 3, 0},
      {"\xf4\x8f", Utf8::kIncomplete, 2, 0},
      // a lead no character has, or a continuation byte on its own
      {"\x80", Utf8::kInvalid, 1, 0},
      {"\xbf\x80", Utf8::kInvalid, 1, 0},
      {"\xc0\xaf", Utf8::kInvalid, 1, 0},                  // overlong '/'
      {"\xc1\x81", Utf8::kInvalid, 1, 0},                  // overlong 'A'
      {"\xf5\x80\x80\x80", Utf8::kInvalid, 1, 0},          // past U+10FFFF by its lead
      {"\xf8\x88\x80\x80\x80", Utf8::kInvalid, 1, 0},
      {"\xff", Utf8::kInvalid, 1, 0},
      // broken at the second byte, which no character could have after that lead: the
      // lead alone is dropped, even at the text's end
      {"\xe0\x80", Utf8::kInvalid, 1, 0},                  // overlong, three bytes
      {"\xe0\x9f\xbf", Utf8::kInvalid, 1, 0},
      {"\xed\xa0\x80", Utf8::kInvalid, 1, 0},              // a surrogate
      {"\xed\xbf\xbf", Utf8::kInvalid, 1, 0},
      {"\xf0\x8f\xbf\xbf", Utf8::kInvalid, 1, 0},          // overlong, four bytes
      {"\xf4\x90\x80\x80", Utf8::kInvalid, 1, 0},          // U+110000
      {"\xd0" "A", Utf8::kInvalid, 1, 0},
      // broken later: the bytes before the one that broke it
      {"\xe2\x84" "A", Utf8::kInvalid, 2, 0},
      {"\xe2\x84\xc2\xa0", Utf8::kInvalid, 2, 0},
      {"\xf0\x9f\x98" "A", Utf8::kInvalid, 3, 0},
  };
  for (const Case& c : cases) {
    std::string hex;
    for (unsigned char b : c.bytes) hex += " " + std::to_string(b);
    SCOPED_TRACE("bytes" + hex);
    const unicode::Utf8Char got = unicode::decodeUtf8(c.bytes);
    EXPECT_STREQ(nameOf(got.read), nameOf(c.read));
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(static_cast<unsigned>(got.ch), static_cast<unsigned>(c.ch));
  }
}

TEST(DecodeUtf8, WorksAtCompileTime) {
  static_assert(unicode::decodeUtf8("\xd0\x96").ch == U'Ж');
  static_assert(unicode::decodeUtf8("\xed\xa0\x80").read == Utf8::kInvalid);
}

// Every byte that starts no character is dropped, or shown as '?', and the next byte read
// afresh; so are the overlong forms, which spell a character that is not theirs.
TEST(FromUtf8, DropsOrShowsEveryByteThatStartsNoCharacter) {
  struct Case {
    std::string utf8, bytes, shown;
  };
  const std::vector<Case> cases = {
      {"Жилец", cp866::fromUtf8("Жилец"), cp866::fromUtf8("Жилец")},
      {"a\xe2\x84" "b", "ab", "a??b"},
      {"a\xd0", "a", "a?"},
      {"\xe2\x84", "", "??"},
      {"a\xc0\xaf" "b", "ab", "a??b"},            // overlong '/', no path separator
      {"\xe0\x81\x81", "", "???"},                // overlong 'A'
      {"\xed\xa0\x80", "", "???"},                // a surrogate
      {"\xf4\x90\x80\x80", "", "????"},           // U+110000
      {"€", "", "?"},                             // a character without a byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(cp866::fromUtf8(c.utf8), c.bytes);
    EXPECT_EQ(cp866::shownFromUtf8(c.utf8), c.shown);
  }
}

}  // namespace
