// The line editor and the yes/no prompt.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "program/1_screen/io.h"
#include "program/3_lists/record.h"
#include "program/4_commands/record_commands.h"

using namespace harness;
using keys::Char;

namespace {

// Every test starts from a fresh program with the text attribute set to 0x1F. That is the colour
// typed text appears in below, and the one the editor must leave behind when it returns.
class LineEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProgram();
    cursor(1);
    textattr(0x1F);
  }
};

constexpr int kX = 30, kY = 9;
// Letters of the attribute pictures: f is the attribute in force, b the blank cells on either side
// of the text, and e an erased cell. In 0x11 foreground and background are the same blue, so the
// block drawn there looks like empty field.
const Legend kLegend = {{'f', 0x1F}, {'b', 0x07}, {'e', 0x11}};

// A 13-byte field behind which a sentinel shows any write past it.
struct Field {
  // Twelve characters and their NUL fill bytes 0 to 12; byte 13 is the sentinel. The '#' fill also
  // shows which bytes inside the field were never written, and text() stops at 13 so that it ends
  // even when no NUL was stored.
  std::array<char, 14> bytes;
  Field() { bytes.fill('#'); }
  std::string text() const { return std::string(bytes.data(), strnlen(bytes.data(), 13)); }
};

// Runs one edit at the fixed place and hands on the editor's own result, so a test can tell the
// buffer's address from null. An unread rest of the script fails the test.
char* Edit(Field& f, int len, Script script) {
  UseScript(std::move(script));
  char* result = getstring(waits, kX, kY, f.bytes.data(), len);
  EXPECT_TRUE(ScriptDone()) << "the editor stopped before the end of the script";
  return result;
}

TEST_F(LineEditor, EndingWithoutTypingLeavesTheBufferByteForByte) {
  for (std::uint16_t end : {keys::kEnter, keys::kEsc}) {
    Field f;
    // Nine bytes are copied, the NUL and the text behind it included, so an editor that ended the
    // string afresh or cleared the field would be noticed.
    std::memcpy(f.bytes.data(), "old\0 text", 9);
    const auto before = f.bytes;
    EXPECT_EQ(Edit(f, 12, Script(end)), f.bytes.data());
    EXPECT_EQ(f.bytes, before);
  }
}

TEST_F(LineEditor, BackspaceErasesTheLastCharacterWithABlockInTheBackground) {
  Field f;
  char* result = Edit(f, 12, Script(Typed("ab"), keys::kBackspace, Check([] {
                                      EXPECT_SCREEN(kX + 1, kY, {"a█"}, {"fe"}, kLegend);
                                      // the cursor stands right of the blanked cell
                                      EXPECT_EQ(console::cursorState().x, kX + 3);
                                    }),
                                    Typed("c"), keys::kEnter));
  // The c takes the place of the erased b: bytes 0 to 2 become a, c and NUL, and byte 3 still
  // holds its '#'.
  EXPECT_EQ(result, f.bytes.data());
  EXPECT_EQ(std::memcmp(f.bytes.data(), "ac\0", 3), 0);
  EXPECT_EQ(f.bytes[3], '#');
  EXPECT_SCREEN(kX, kY, {" ac "}, {"bffb"}, kLegend);
}

TEST_F(LineEditor, ErasingEverythingLeavesTheEmptyString) {
  Field f;
  // The third Backspace finds nothing left to erase and must neither move further left nor write
  // before the buffer.
  Edit(f, 12, Script(Typed("xy"), keys::kBackspace, keys::kBackspace, keys::kBackspace,
                     keys::kEnter));
  EXPECT_EQ(f.bytes[0], '\0');
  EXPECT_SCREEN(kX + 1, kY, {"██"}, {"ee"}, kLegend);
}

TEST_F(LineEditor, AtTheLimitCharactersAreDroppedAndBackspaceStillErases) {
  Field f;
  // The limit counts characters without the NUL. Of "abcde" only abc is kept, Backspace takes the
  // c, and z fills the freed third place.
  Edit(f, 3, Script(Typed("abcde"), keys::kBackspace, Typed("z"), keys::kEsc));
  EXPECT_EQ(f.text(), "abz");
  EXPECT_SCREEN(kX + 1, kY, {"abz "}, {"fffb"}, kLegend);
}

TEST_F(LineEditor, EscKeepsTheTypedTextAsEnterDoes) {
  Field f;
  Edit(f, 12, Script(Typed("Иванов"), keys::kEsc));
  // The expected bytes are the name in code page 866, one byte a letter.
  EXPECT_EQ(f.text(), std::string("\x88\xA2\xA0\xAD\xAE\xA2"));
  EXPECT_EQ(RowText(kY, kX + 1, kX + 6), "Иванов");
}

TEST_F(LineEditor, ThirteenKeysIntoTwelvePlacesGiveTwelveAndANul) {
  Field f;
  Edit(f, 12, Script(Typed("ABCDEFGHIJKLM"), keys::kEnter));
  // The explicit length 13 brings the NUL into the comparison; a plain literal would end before
  // it.
  EXPECT_EQ(std::string(f.bytes.data(), 13), std::string("ABCDEFGHIJKL\0", 13));
  EXPECT_EQ(f.bytes[13], '#');
  EXPECT_EQ(RowText(kY, kX + 1, kX + 13), "ABCDEFGHIJKL ");
}

TEST_F(LineEditor, AnArrowKeyStoresZeroThenItsScanCode) {
  struct Case {
    int len;
    std::string bytes;
  };
  // Left arrives as a zero and then its scan code 0x4B, the letter K, and each takes a place. With
  // limit 12 the field holds a, 0, K, NUL; with limit 2 the zero fills the last place and K is
  // dropped.
  for (const Case& c : {Case{12, std::string("a\0K\0", 4)}, Case{2, std::string("a\0\0", 3)}}) {
    SCOPED_TRACE(c.len);
    SetUp();
    Field f;
    Edit(f, c.len, Script(Typed("a"), keys::kLeft, keys::kEnter));
    EXPECT_EQ(std::string(f.bytes.data(), c.bytes.size()), c.bytes);
    EXPECT_EQ(f.text(), "a") << "read as a string the field ends at the zero";
  }
}

TEST_F(LineEditor, CursorIsShownOnlyWhileEditingAndTheAttributeComesBack) {
  Field f;
  Edit(f, 12, Script(Check([] {
                       EXPECT_TRUE(console::cursorState().visible);
                       // Before the first key the cursor stands on the blank cell left of the
                       // text; after one character, drawn at kX + 1, it is at kX + 2.
                       EXPECT_EQ(console::cursorState().x, kX);
                     }),
                     Typed("q"), Check([] { EXPECT_EQ(console::cursorState().x, kX + 2); }),
                     keys::kBackspace, keys::kEnter));
  EXPECT_FALSE(console::cursorState().visible);
  text_info ti;
  gettextinfo(&ti);
  EXPECT_EQ(ti.attribute, 0x1F);
}

TEST_F(LineEditor, CodeTwoFiftyFiveEndsInputWithANullResultAndKeepsTheText) {
  Field f;
  // Enter and Esc return the buffer, this code returns null. The text is still ended with a NUL,
  // or text() would run on into the '#' fill.
  EXPECT_EQ(Edit(f, 12, Script(Typed("ab"), Char(0xFF))), nullptr);
  EXPECT_EQ(f.text(), "ab");
  EXPECT_FALSE(console::cursorState().visible);
}

struct YNCase {
  const char* name;
  std::vector<Step> keys;
  BOOL answer;
};

TEST_F(LineEditor, YesNoAcceptsOnlyLatinYAndNAndAsksAgainInPlace) {
  // An empty field or a letter other than y and n asks again, whichever key ended it. The field
  // takes one letter, so in the last case the n is dropped and y stands.
  const std::vector<YNCase> cases = {
      {"Y Enter", {Key(Char('Y')), Key(keys::kEnter)}, TRUE},
      {"y Esc", {Key(Char('y')), Key(keys::kEsc)}, TRUE},
      {"n Esc", {Key(Char('n')), Key(keys::kEsc)}, FALSE},
      {"N Enter", {Key(Char('N')), Key(keys::kEnter)}, FALSE},
      {"Enter alone, then y", {Key(keys::kEnter), Key(Char('y')), Key(keys::kEnter)}, TRUE},
      {"x, then n", {Key(Char('x')), Key(keys::kEnter), Key(Char('n')), Key(keys::kEnter)}, FALSE},
      {"y erased, then n",
       {Key(Char('y')), Key(keys::kBackspace), Key(keys::kEnter), Key(Char('n')),
        Key(keys::kEnter)},
       FALSE},
      {"one letter only", {Key(Char('y')), Key(Char('n')), Key(keys::kEnter)}, TRUE},
  };
  for (const YNCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    UseScript(Script(c.keys));
    EXPECT_EQ(GetYN(program, kX, kY), c.answer);
    // A prompt that returned at the first wrong answer would leave keys unread here.
    EXPECT_TRUE(ScriptDone());
  }
}

TEST_F(LineEditor, YesNoKeepsAWrongLetterShownUntilTypedOver) {
  std::vector<Step> steps = Typed("н");
  steps.push_back(Key(keys::kEnter));
  // The check runs once Enter has been refused and the prompt waits again; N then replaces the
  // letter in the same cell.
  UseScript(Script(steps, Check([] { EXPECT_EQ(RowText(kY, kX + 1, kX + 1), "н"); }), Char('N'),
                   keys::kEnter));
  EXPECT_EQ(GetYN(program, kX, kY), FALSE);
  EXPECT_EQ(RowText(kY, kX, kX + 2), " N ");
}

}  // namespace
