// Frames, shadows, the desktop and status line, the message box and the register window frame.
#include "program/2_windows/window.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "base/cp866.h"
#include "program/1_screen/events.h"
#include "program/1_screen/waiting.h"
#include "program/1_screen/io.h"

namespace {

const char* const kStatusText =
    "~F1~ Help  ~F2~ Save  ~F3~ Open  ~F4~ Info  ~F5~ Schet  ~F7~ Find  ~F8~ Debug  ~Alt-X~ Quit";

const std::string kCaption = cp866::fromUtf8("Информация о квартиросъемщиках");
const std::string kError = cp866::fromUtf8("Ошибка");
const std::string kWarning = cp866::fromUtf8("Внимание");
const std::string kHeader = cp866::fromUtf8(
    "~Ф~амилия       ~И~мя           ~О~тчество         ~А~дрес проживания");
const std::string kRule(66, '\xC4');

}  // namespace

const char* RegisterCaption() { return kCaption.c_str(); }
const std::string& ErrorCaption() { return kError; }
const std::string& WarningCaption() { return kWarning; }
const char* StatusText() { return kStatusText; }

// TRUE: keep the screen found at start, paint the desktop, keep the desktop under the
// register window. FALSE: give back the screen found at start.
void InitWindow(SavedScreens& saved, BOOL flag) {
  if (flag == TRUE) {
    gettext(1, 1, 80, 25, saved.screen);
    textattr(kDesktop);
    // writechar leaves the cursor, so the last cell is filled without scrolling
    for (int col = 1; col <= 80; ++col)
      for (int row = 1; row <= 25; ++row) {
        gotoxy(col, row);
        writechar(static_cast<char>(kShade), static_cast<char>(kDesktop), 0);
      }
    gettext(win.left, win.top, win.right + 2, win.bottom + 1, saved.winscr);
  } else if (flag == FALSE) {
    puttext(1, 1, 80, 25, saved.screen);
  }
}

void InitStatusBar(BOOL flag) {
  if (flag == TRUE) {
    textattr(kDesktop);
    gotoxy(1, 25);
    clreol();
    cprint(1, 25, kStatusText);
  } else if (flag == FALSE) {
    textattr(kDesktop);
    // 79 cells: advancing output on the screen's last cell would scroll the screen
    for (int col = 1; col <= 79; ++col) {
      gotoxy(col, 25);
      putch(kShade);
    }
  }
}

// A double frame with `caption` in its top line and a cleared interior, in the current
// attribute with high intensity. Later writes win where two characters meet.
void DrawBox(const char* caption, int l, int t, int r, int b, BOOL shadow) {
  text_info ti;
  gettextinfo(&ti);
  highvideo();
  for (int col = l; col <= r; ++col) {
    gotoxy(col, t);
    putch(0xCD);
    gotoxy(col, b);
    putch(0xCD);
  }
  for (int row = t; row <= b; ++row) {
    gotoxy(l, row);
    putch(0xBA);
    gotoxy(r, row);
    putch(0xBA);
  }
  gotoxy(l + 2, t);
  cprintf("%s", caption);
  gotoxy(l, t);
  putch(0xC9);
  gotoxy(r, t);
  putch(0xBB);
  gotoxy(l, b);
  putch(0xC8);
  gotoxy(r, b);
  putch(0xBC);
  if (shadow == TRUE) DrawShadow(l, t, r, b);
  // the interior is cleared through a window at the same numbers taken as absolute
  window(l + 1, t + 1, r - 1, b - 1);
  clrscr();
  window(ti.winleft, ti.wintop, ti.winright, ti.winbottom);
  textattr(ti.attribute);
}

// One row under the box shifted right by one, two columns right of it shifted down by one;
// the characters stay, in dark grey on black.
void DrawShadow(int l, int t, int r, int b) {
  auto darken = [](int col, int row) {
    gotoxy(col, row);
    writechar(readchar(), static_cast<char>(kShadow), 0);
  };
  for (int col = l + 1; col <= r + 2; ++col) darken(col, b + 1);
  for (int row = t + 1; row <= b + 1; ++row) {
    darken(r + 1, row);
    darken(r + 2, row);
  }
}

// The empty register window: frame, caption, column header and rule; no record.
void DrawWindow(const char* s) {
  textcolor(15);
  textbackground(5);
  DrawBox(s, win.left, win.top, win.right, win.bottom, TRUE);
  cprint(win.left + 2, win.top + 1, kHeader.c_str());
  cprint(win.left + 2, win.top + 2, kRule.c_str());
}

SavedArea SaveArea(int l, int t, int r, int b) {
  SavedArea area;
  area.left = std::max(l, 1);
  area.top = std::max(t, 1);
  area.right = std::min(r, 80);
  area.bottom = std::min(b, 25);
  if (area.left > area.right || area.top > area.bottom) return area;
  area.cells.resize(static_cast<std::size_t>((area.right - area.left + 1) * (area.bottom - area.top + 1) * 2));
  gettext(area.left, area.top, area.right, area.bottom, area.cells.data());
  return area;
}

void RestoreArea(const SavedArea& area) {
  if (area.cells.empty()) return;
  puttext(area.left, area.top, area.right, area.bottom, area.cells.data());
}

namespace {

// The message box until `answer` takes a key; returns that key.
int boxUntil(Waits& waits, const std::string& caption, const std::vector<std::string>& lines, Waiting what, bool (*answer)(int key));

}  // namespace

void MessageBox(Waits& waits, const std::string& caption, const std::vector<std::string>& lines) {
  boxUntil(waits, caption, lines, Waiting::Esc, [](int key) { return key == events::kEsc; });
}

BOOL AskBox(Waits& waits, const std::string& caption, const std::vector<std::string>& lines) {
  const int key = boxUntil(waits, caption, lines, Waiting::Answer, [](int k) { return k == 'y' || k == 'Y' || k == 'n' || k == 'N'; });
  return key == 'y' || key == 'Y' ? TRUE : FALSE;
}

namespace {

int boxUntil(Waits& waits, const std::string& caption, const std::vector<std::string>& lines, Waiting what, bool (*answer)(int key)) {
  // the box and its shadow, which reaches two columns right of it, stay within 80 columns
  constexpr std::size_t kWidest = 66;
  std::size_t widest = caption.size() + 2;
  for (const std::string& line : lines) widest = std::max(widest, std::min(line.size(), kWidest));
  const int width = static_cast<int>(widest) + 6;
  const int height = static_cast<int>(lines.size()) + 4;
  const int l = (80 - width) / 2 + 1, t = (25 - height) / 2 + 1;
  const int r = l + width - 1, b = t + height - 1;

  text_info ti;
  gettextinfo(&ti);
  window(1, 1, 80, 25);
  const SavedArea under = SaveArea(l, t, r + 2, b + 1);
  textattr(kMessageBox);
  DrawBox(caption.c_str(), l, t, r, b, TRUE);
  int row = t + 2;
  for (const std::string& line : lines) {
    const std::size_t shown = std::min(line.size(), kWidest);
    int col = l + 3 + static_cast<int>((widest - shown) / 2);
    for (std::size_t i = 0; i < shown; ++i, ++col) {
      gotoxy(col, row);
      videoWriteCell(static_cast<std::uint8_t>(line[i]), kMessageBox, 1);
    }
    ++row;
  }
  const WaitingFor closing(waits, what);
  // only a character answers: a key without one (Shift-F6's scan code is 'Y') is no answer
  int key = 0;
  for (std::uint16_t code = 0;; ) {
    getKey(code);
    key = code & 0xFF;
    if (code != 0 && answer(key)) break;
  }
  RestoreArea(under);
  window(ti.winleft, ti.wintop, ti.winright, ti.winbottom);
  textattr(ti.attribute);
  return key;
}

}  // namespace
