// Presenting: the console model's changed cells through ncurses' wide-character cells, one
// refresh, placed in the terminal as its size allows.
#include <algorithm>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "terminal/device.h"

namespace terminal::device {

namespace {

// ---------------------------------------------------------------------------------------------
// Colours: 16 foregrounds on 8 backgrounds in DOS order, as the terminal can show them.

constexpr std::array<short, 16> kXterm256 = {16,  19, 34, 37, 124, 127, 130, 248,
                                             240, 63, 83, 87, 203, 207, 227, 231};

// DOS numbers blue 1 and red 4; ANSI the other way round.
short ansiOf(int dos) {
  return static_cast<short>((dos & 0x0A) | ((dos & 1) << 2) | ((dos & 4) >> 2));
}

// Eight colours give 64 pairs with pair 0 fixed: the pairs are rotated so that pair 0 falls on
// brown on brown, which is drawn as light grey on brown instead.
short pair8(int fg, int bg) {
  if (fg == 6 && bg == 6) fg = 7;
  return static_cast<short>((bg * 8 + fg + 10) & 63);
}

short pair16(int fg, int bg) { return static_cast<short>(1 + bg * 16 + fg); }

void styleOf(std::uint8_t attribute, attr_t& attrs, short& pair) {
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
  attrs = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
  pair = 0;
  switch (dev.colours) {
    case Colours::k256:
    case Colours::k16:
      pair = pair16(fg, bg);
      break;
    case Colours::k8:
      pair = pair8(fg & 7, bg);
      if (fg >= 8) attrs |= A_BOLD;
      break;
    case Colours::kNone:
      if (bg > (fg & 7)) attrs |= A_REVERSE;
      if (fg >= 8) attrs |= A_BOLD;
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Presenting: the model's changed cells to ncurses, one refresh.

// The notice on the last lines of the screen, below what fits of the model.
void drawSizeNotice() {
  const std::vector<std::string> lines = sizeNotice(COLS, LINES, dev.filler);
  const int first = std::max(0, LINES - static_cast<int>(lines.size()));
  attrset(A_REVERSE);
  for (int i = 0; first + i < LINES && i < static_cast<int>(lines.size()); ++i)
    mvaddstr(first + i, 0, lines[static_cast<std::size_t>(i)].c_str());  // wrapped to COLS cells
  attrset(A_NORMAL);
}

void drawCell(int y, int x, console::Cell c) {
  wchar_t text[2] = {static_cast<wchar_t>(cp866::toUnicode(c.ch)), L'\0'};
  // A locale that cannot show the glyph gets a stand-in rather than garbage.
  if (wcwidth(text[0]) != 1) text[0] = L'?';
  attr_t attrs;
  short pair;
  styleOf(c.attr, attrs, pair);
  cchar_t cell;
  setcchar(&cell, text, attrs, pair, nullptr);
  mvwadd_wchnstr(stdscr, y, x, &cell, 1);
}

// Places the cursor for the refresh to come; returns the curs_set mode it needs.
int placeCursor(const View& v) {
  const console::CursorState cs = console::cursorState();
  int row = -1;
  for (int i = 0; i < v.rows; ++i)
    if (v.source[static_cast<std::size_t>(i)] == cs.y) row = i;
  const bool shown = cs.visible && row >= 0 && cs.x >= 1 && cs.x <= v.cols;
  leaveok(stdscr, shown ? FALSE : TRUE);
  if (!shown) return 0;
  move(v.top + row, v.left + cs.x - 1);
  // A cursor from the top of the cell down is a block; anything shorter an underline.
  return (cs.start & 0x1F) <= 2 ? 2 : 1;
}

void setCursorMode(int mode) {
  if (mode == dev.cursorMode) return;
  curs_set(mode);
  dev.cursorMode = mode;
}

}  // namespace

void startColours() {
  dev.colours = Colours::kNone;
  if (!has_colors() || start_color() == ERR) return;
  use_default_colors();  // the margin around the screen keeps the terminal's own colours
  if (COLORS >= 256 && COLOR_PAIRS > 128)
    dev.colours = Colours::k256;
  else if (COLORS >= 16 && COLOR_PAIRS > 128)
    dev.colours = Colours::k16;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    dev.colours = Colours::k8;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg) switch (dev.colours) {
        case Colours::k256:
          init_pair(pair16(fg, bg), kXterm256[fg], kXterm256[bg]);
          break;
        case Colours::k16:
          init_pair(pair16(fg, bg), ansiOf(fg), ansiOf(bg));
          break;
        case Colours::k8:
          if (fg < 8 && !(fg == 6 && bg == 6)) init_pair(pair8(fg, bg), ansiOf(fg), ansiOf(bg));
          break;
        case Colours::kNone:
          break;
      }
}

void present() {
  const View v = viewOf(COLS, LINES, dev.filler);
  const bool full = dev.redraw;
  if (full) {
    werase(stdscr);
    clearok(curscr, TRUE);
    if (v.small && LINES > 0) drawSizeNotice();
  }
  for (int row = 0; row < v.rows; ++row) {
    const int from = v.source[static_cast<std::size_t>(row)];
    for (int col = 0; col < v.cols; ++col) {
      const console::Cell c = console::cellAt(col + 1, from);
      console::Cell& seen = dev.shown[static_cast<std::size_t>(row * console::kCols + col)];
      if (!full && seen == c) continue;
      drawCell(v.top + row, v.left + col, c);
      seen = c;
    }
  }
  // curs_set writes at once: a cursor is hidden before the refresh and shown after it, so
  // it never shows where it was.
  const int mode = placeCursor(v);
  if (mode == 0) setCursorMode(0);
  refresh();
  if (mode != 0) setCursorMode(mode);
  dev.presented = console::revision();
  dev.redraw = false;
  dev.view = v;
  // At start and after a suspend: once the alternate screen is on.
  setModes();
}

bool changed() { return dev.redraw || console::revision() != dev.presented; }

bool modelCellAt(int col, int row, int& modelCol, int& modelRow) {
  const View& v = dev.view;
  const int x = col - 1 - v.left, y = row - 1 - v.top;
  if (v.small || x < 0 || x >= v.cols || y < 0 || y >= v.rows) return false;
  modelCol = x + 1;
  modelRow = v.source[static_cast<std::size_t>(y)];
  return true;
}

}  // namespace terminal::device
