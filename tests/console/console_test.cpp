// The console model on its own: window clipping and offsets, wrapping, the scroll at a
// window's bottom-right cell, rectangles, attributes and the keyboard.
#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"
#include "console/input.h"

namespace {

using console::cellAt;

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    console::reset();
    console::setIdleHook(nullptr);
    console::setInputTranslator(nullptr);
  }
};

TEST_F(Console, StartsBlankOnLightGreyWithTheWholeScreenAsWindow) {
  text_info ti;
  gettextinfo(&ti);
  EXPECT_EQ(ti.winleft, 1);
  EXPECT_EQ(ti.wintop, 1);
  EXPECT_EQ(ti.winright, 80);
  EXPECT_EQ(ti.winbottom, 25);
  EXPECT_EQ(ti.attribute, 0x07);
  EXPECT_EQ(cellAt(80, 25).ch, ' ');
  EXPECT_EQ(cellAt(80, 25).attr, 0x07);
}

struct WindowCase {
  int l, t, r, b;
  bool taken;
};

TEST_F(Console, WindowIsIgnoredOffScreenOrInverted) {
  const WindowCase cases[] = {
      {10, 5, 20, 8, true},  {1, 1, 80, 25, true}, {0, 1, 10, 10, false}, {1, 0, 10, 10, false},
      {1, 1, 81, 10, false}, {1, 1, 10, 26, false}, {20, 5, 10, 8, false}, {10, 8, 20, 5, false},
      {5, 5, 5, 5, true},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
    window(3, 3, 30, 12);
    window(c.l, c.t, c.r, c.b);
    text_info ti;
    gettextinfo(&ti);
    if (c.taken) {
      EXPECT_EQ(ti.winleft, c.l);
      EXPECT_EQ(ti.winbottom, c.b);
      EXPECT_EQ(wherex(), 1);
      EXPECT_EQ(wherey(), 1);
    } else {
      EXPECT_EQ(ti.winleft, 3);
      EXPECT_EQ(ti.winbottom, 12);
    }
  }
}

TEST_F(Console, GotoxyIsWindowRelativeAndIgnoredOutsideTheWindow) {
  window(10, 5, 20, 8);
  gotoxy(2, 3);
  putch('A');
  EXPECT_EQ(cellAt(11, 7).ch, 'A');
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {12, 1}, {1, 5}}) {
    gotoxy(3, 2);
    gotoxy(x, y);
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 2);
  }
}

TEST_F(Console, OutputWrapsAtTheWindowEdgeAndScrollsAtItsLastCell) {
  window(10, 5, 13, 6);  // 4 x 2
  textattr(0x1E);
  cputs("abcdefg");
  EXPECT_EQ(cellAt(10, 5).ch, 'a');
  EXPECT_EQ(cellAt(13, 5).ch, 'd');
  EXPECT_EQ(cellAt(10, 6).ch, 'e');
  EXPECT_EQ(cellAt(14, 5).ch, ' ') << "nothing leaks past the window";
  putch('h');  // the window's bottom-right cell: the window scrolls up one line
  EXPECT_EQ(cellAt(10, 5).ch, 'e');
  EXPECT_EQ(cellAt(13, 5).ch, 'h');
  EXPECT_EQ(cellAt(10, 6).ch, ' ');
  EXPECT_EQ(cellAt(10, 6).attr, 0x1E) << "the new line is blank in the current attribute";
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 2);
  EXPECT_EQ(cellAt(10, 4).ch, ' ') << "rows outside the window stay";
}

TEST_F(Console, ControlCodesActInsteadOfFillingCells) {
  gotoxy(5, 3);
  cputs("ab\x08" "c");
  EXPECT_EQ(cellAt(6, 3).ch, 'c') << "8 moves left";
  cputs("\r");
  EXPECT_EQ(wherex(), 1) << "13 goes to the left edge";
  cputs("\n");
  EXPECT_EQ(wherey(), 4) << "10 goes down, column kept";
  EXPECT_EQ(wherex(), 1);
  cputs("\a");
  EXPECT_EQ(console::bellCount(), 1);
  EXPECT_EQ(cellAt(1, 4).ch, ' ');
  putch(0);
  EXPECT_EQ(cellAt(1, 4).ch, 0) << "0 fills a cell";
}

TEST_F(Console, ClrscrAndClreolFillInTheCurrentAttribute) {
  window(5, 5, 8, 6);
  textattr(0x5F);
  clrscr();
  EXPECT_EQ(cellAt(5, 5).attr, 0x5F);
  EXPECT_EQ(cellAt(8, 6).attr, 0x5F);
  EXPECT_EQ(cellAt(9, 6).attr, 0x07);
  EXPECT_EQ(wherex(), 1);
  textattr(0x1F);
  gotoxy(3, 2);
  clreol();
  EXPECT_EQ(cellAt(6, 6).attr, 0x5F);
  EXPECT_EQ(cellAt(7, 6).attr, 0x1F);
  EXPECT_EQ(cellAt(8, 6).attr, 0x1F);
  EXPECT_EQ(cellAt(9, 6).attr, 0x07);
  EXPECT_EQ(wherex(), 3);
}

struct ColourCase {
  int start;
  void (*op)(int);
  int arg;
  int expected;
};

TEST_F(Console, ColourMasks) {
  const ColourCase cases[] = {
      {0x71, textcolor, 12, 0x7C},   {0x71, textcolor, 0x8F, 0xFF},  {0x71, textcolor, 0x1F, 0x7F},
      {0xF1, textcolor, 0, 0x70},    {0x71, textbackground, 15, 0x71}, {0x71, textbackground, 10, 0x21},
      {0xF1, textbackground, 1, 0x91}, {0x00, textattr, 0x3F, 0x3F},
  };
  for (const ColourCase& c : cases) {
    textattr(c.start);
    c.op(c.arg);
    text_info ti;
    gettextinfo(&ti);
    EXPECT_EQ(ti.attribute, c.expected) << std::hex << c.start << " arg " << c.arg;
  }
  textattr(0x70);
  highvideo();
  text_info ti;
  gettextinfo(&ti);
  EXPECT_EQ(ti.attribute, 0x78);
}

TEST_F(Console, GettextPuttextRoundTripAndIgnoreOffScreen) {
  gotoxy(1, 1);
  textattr(0x2A);
  cputs("xy");
  std::vector<std::uint8_t> buf(2 * 3 * 2, 0xEE);
  ASSERT_EQ(gettext(1, 1, 3, 2, buf.data()), 1);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(buf[1], 0x2A);
  EXPECT_EQ(buf[4], ' ');
  EXPECT_EQ(buf[5], 0x07);
  ASSERT_EQ(puttext(78, 24, 80, 25, buf.data()), 1);
  EXPECT_EQ(cellAt(78, 24).ch, 'x');
  EXPECT_EQ(cellAt(79, 24).attr, 0x2A);
  std::vector<std::uint8_t> untouched(buf);
  EXPECT_EQ(gettext(79, 24, 81, 25, buf.data()), 0);
  EXPECT_EQ(buf, untouched);
  EXPECT_EQ(puttext(0, 1, 2, 2, buf.data()), 0);
  EXPECT_EQ(cellAt(1, 1).ch, 'x');
}

TEST_F(Console, VideoScrollBlanksTheFreeLineAndLeavesTheRestOfTheScreen) {
  for (int row = 1; row <= 4; ++row) {
    gotoxy(1, row);
    cputs(std::string(5, static_cast<char>('0' + row)).c_str());
  }
  videoScroll(true, 1, 0x07, 0, 1, 2, 3);  // rows 1-3, columns 2-4
  EXPECT_EQ(cellAt(2, 1).ch, '2');
  EXPECT_EQ(cellAt(1, 1).ch, '1') << "columns outside stay";
  EXPECT_EQ(cellAt(5, 1).ch, '1');
  EXPECT_EQ(cellAt(2, 3).ch, ' ');
  EXPECT_EQ(cellAt(2, 4).ch, '4') << "rows outside stay";
  videoScroll(false, 1, 0x1F, 0, 1, 2, 3);
  EXPECT_EQ(cellAt(2, 1).ch, ' ');
  EXPECT_EQ(cellAt(2, 1).attr, 0x1F);
  EXPECT_EQ(cellAt(2, 2).ch, '2');
}

TEST_F(Console, VideoCellAtTheCursorWithoutMovingIt) {
  gotoxy(80, 25);
  videoWriteCell('Z', 0x4E, 1);
  EXPECT_EQ(cellAt(80, 25).ch, 'Z');
  EXPECT_EQ(cellAt(1, 1).ch, ' ') << "the last cell does not scroll the screen";
  EXPECT_EQ(wherex(), 80);
  EXPECT_EQ(videoReadCell(), 0x4E00 | 'Z');
}

TEST_F(Console, StandardOutputKeepsAttributesAndFillsTabs) {
  textattr(0x5F);
  clrscr();
  textattr(0x71);
  gotoxy(1, 24);
  stdoutPrintf("ab\tc");
  EXPECT_EQ(cellAt(1, 24).ch, 'a');
  EXPECT_EQ(cellAt(1, 24).attr, 0x5F);
  for (int col = 3; col <= 8; ++col) EXPECT_EQ(cellAt(col, 24).ch, ' ');
  EXPECT_EQ(cellAt(9, 24).ch, 'c');
  EXPECT_EQ(wherex(), 10);
}

// A keyboard device for the tests below: serves a fixed list, then nothing.
std::vector<std::uint16_t> served;
void Serve(bool) {
  if (!served.empty()) {
    console::pushKey(served.front());
    served.erase(served.begin());
  }
}

TEST_F(Console, GetchGivesZeroThenTheScanCodeOfAnExtendedKey) {
  console::setIdleHook(Serve);
  served = {0x3B00, 0x1E61};
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 0x3B);
  EXPECT_EQ(getch(), 'a');
}

TEST_F(Console, BioskeyPeeksWithoutRemovingAndReadsWholeCodes) {
  console::setIdleHook(Serve);
  served = {};
  EXPECT_EQ(bioskey(1), 0);
  console::pushKey(0x4800);
  EXPECT_EQ(bioskey(1), 0x4800);
  EXPECT_EQ(bioskey(1), 0x4800);
  EXPECT_EQ(bioskey(0), 0x4800);
  EXPECT_EQ(bioskey(1), 0);
}

// A translator that makes a paste start "p" then "q", a mouse report nothing, and reads the
// queue's length when it is called, so the test sees when that is; it is handed the list as
// its context.
std::vector<int> queuedAtTranslation;
void Translate(void* context, const console::InputEvent& e, std::vector<std::uint16_t>& keys) {
  static_cast<std::vector<int>*>(context)->push_back(console::keysQueued());
  if (e.kind == console::InputEvent::Kind::PasteStart) keys = {0x1970, 0x1071};
}

// Events other than keys wait in the queue in order and are translated only when the program
// reads up to them; a translation's keys are read in the event's place.
TEST_F(Console, EventsAreTranslatedWhenTheProgramReadsUpToThem) {
  using Kind = console::InputEvent::Kind;
  console::setIdleHook(Serve);
  served = {};
  queuedAtTranslation.clear();
  console::setInputTranslator(Translate, &queuedAtTranslation);
  console::pushKey(0x1E61);
  console::pushInput({Kind::Mouse, 0, {}});
  console::pushInput({Kind::PasteStart, 0, {}});
  console::pushInput({Kind::Key, 0x3062, {}});
  EXPECT_EQ(console::keysQueued(), 4) << "events count as queued";
  EXPECT_EQ(bioskey(1), 0x1E61);
  EXPECT_TRUE(queuedAtTranslation.empty()) << "nothing is translated ahead of the keys before it";
  EXPECT_EQ(bioskey(0), 0x1E61);
  EXPECT_EQ(bioskey(1), 0x1970) << "the mouse report gave nothing; the paste start gave p, q";
  EXPECT_EQ(queuedAtTranslation, (std::vector<int>{2, 1}));
  EXPECT_EQ(getch(), 'p');
  EXPECT_EQ(getch(), 'q');
  EXPECT_EQ(getch(), 'b');
  console::pushInput({Kind::Mouse, 0, {}});
  EXPECT_EQ(bioskey(1), 0) << "an event that gives no key is consumed";
  EXPECT_EQ(console::keysQueued(), 0);
  console::setInputTranslator(nullptr);
  console::pushInput({Kind::PasteStart, 0, {}});
  console::pushKey(0x1E61);
  EXPECT_EQ(bioskey(0), 0x1E61) << "without a translator events are dropped";
}

TEST_F(Console, RevisionMovesOnlyWhenSomethingVisibleChanges) {
  const auto start = console::revision();
  videoSetCursorShape(0x20, 0x1F);
  const auto hidden = console::revision();
  EXPECT_EQ(hidden, start + 1);
  gotoxy(1, 1);
  putch(' ');  // the same blank in the same attribute, the cursor hidden
  gotoxy(10, 10);
  EXPECT_EQ(console::revision(), hidden);
  putch('x');
  EXPECT_GT(console::revision(), hidden);
  const auto written = console::revision();
  videoSetCursorShape(0x1E, 0x1F);
  gotoxy(20, 20);
  EXPECT_GT(console::revision(), written + 1) << "a visible cursor moving is a change";
}

}  // namespace

#include "base/cp866.h"

namespace {

TEST(Cp866, GlyphsRoundTripForPrintableBytesOnly) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    EXPECT_EQ(cp866::fromUnicode(cp866::toUnicode(static_cast<std::uint8_t>(b))), b) << b;
  }
  EXPECT_EQ(cp866::toUnicode(0x1B), U'\u2190') << "ESC shows as an arrow, never raw";
  EXPECT_EQ(cp866::toUnicode(0x00), U' ');
  EXPECT_EQ(cp866::fromUnicode(U'\u2022'), -1) << "a pasted bullet is not Ctrl-G";
  EXPECT_EQ(cp866::fromUnicode(U'\u263A'), -1);
  EXPECT_EQ(cp866::fromUnicode(U'\u20AC'), -1);
}

TEST(Cp866, TextsConvertBothWays) {
  const std::string utf8 = "Иванов Ёж ░╔";
  const std::string bytes = cp866::fromUtf8(utf8);
  EXPECT_EQ(bytes, "\x88\xA2\xA0\xAD\xAE\xA2 \xF0\xA6 \xB0\xC9");
  EXPECT_EQ(cp866::toUtf8(bytes), utf8);
  EXPECT_EQ(cp866::fromUtf8("a\xC3(b\xE2\x82\xAC" "c\xF0\x9F\x98\x80"), "a(bc") << "invalid and unmappable dropped";
  EXPECT_EQ(cp866::shownFromUtf8("a\xC3(b\xE2\x82\xAC" "c\xF0\x9F\x98\x80\t"), "a?(b?c??")
      << "for the screen each shows as '?'";
  EXPECT_EQ(cp866::shownFromUtf8(utf8), bytes);
}

TEST(Cp866, CyrillicLettersAreTheAlphabetsLettersOnly) {
  for (const char* letter : {"А", "Я", "а", "н", "п", "р", "т", "я", "Ё", "ё", "Є", "ў"})
    EXPECT_TRUE(cp866::isCyrillicLetter(static_cast<std::uint8_t>(cp866::fromUtf8(letter)[0]))) << letter;
  for (const char* other : {"y", "N", "░", "╔", "▀", "°", "№", "\u00a0"})
    EXPECT_FALSE(cp866::isCyrillicLetter(static_cast<std::uint8_t>(cp866::fromUtf8(other)[0]))) << other;
}

}  // namespace
