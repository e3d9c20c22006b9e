// The text console: a pure model of an 80 x 25 text screen and keyboard buffer.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "console/input.h"

namespace {

struct State {
  console::Cells cells;
  int winLeft = 1, winTop = 1, winRight = console::kCols, winBottom = console::kRows;
  int curX = 1, curY = 1;  // absolute
  std::uint8_t attr = 0x07;
  int cursorStart = 0x1E, cursorEnd = 0x1F;
  std::deque<console::InputEvent> input;  // keys, and the events the translator turns into keys
  int pendingScan = -1;  // second half of an extended key read with getch
  int bells = 0;
  std::uint64_t revision = 0;
  console::IdleHook idle = nullptr;
  console::SuspendHook suspend = nullptr;
  console::InputTranslator translator = nullptr;
  void* translatorContext = nullptr;
  console::KeyHook keyTaken = nullptr;
  void* keyTakenContext = nullptr;
};

State st;

constexpr console::Cell kBlank07{0x20, 0x07};

bool cursorVisible() { return (st.cursorStart & 0x20) == 0; }

console::Cell& at(int col, int row) {
  return st.cells[static_cast<std::size_t>((row - 1) * console::kCols + (col - 1))];
}

void put(int col, int row, console::Cell c) {
  console::Cell& cell = at(col, row);
  if (cell != c) {
    cell = c;
    ++st.revision;
  }
}

void moveCursor(int col, int row) {
  if (col == st.curX && row == st.curY) return;
  st.curX = col;
  st.curY = row;
  if (cursorVisible()) ++st.revision;
}

// Scrolls the absolute rectangle by `lines` rows; 0 or more than its height blanks it all.
void scrollRect(bool up, int lines, std::uint8_t attr, int left, int top, int right, int bottom) {
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  const console::Cell blank{0x20, attr};
  if (up) {
    for (int row = top; row <= bottom; ++row)
      for (int col = left; col <= right; ++col)
        put(col, row, row + lines <= bottom ? at(col, row + lines) : blank);
  } else {
    for (int row = bottom; row >= top; --row)
      for (int col = left; col <= right; ++col)
        put(col, row, row - lines >= top ? at(col, row - lines) : blank);
  }
}

// Writes one code at the cursor as console output does, wrapping and scrolling in the window.
void conOut(std::uint8_t c) {
  switch (c) {
    case 7: ++st.bells; return;
    case 8:
      if (st.curX > st.winLeft) moveCursor(st.curX - 1, st.curY);
      return;
    case 10:
      if (st.curY < st.winBottom)
        moveCursor(st.curX, st.curY + 1);
      else
        scrollRect(true, 1, st.attr, st.winLeft, st.winTop, st.winRight, st.winBottom);
      return;
    case 13: moveCursor(st.winLeft, st.curY); return;
    default: break;
  }
  put(st.curX, st.curY, {c, st.attr});
  int x = st.curX + 1, y = st.curY;
  if (x > st.winRight) {
    x = st.winLeft;
    if (++y > st.winBottom) {
      y = st.winBottom;
      scrollRect(true, 1, st.attr, st.winLeft, st.winTop, st.winRight, st.winBottom);
    }
  }
  moveCursor(x, y);
}

// Standard output goes through the display's teletype service: the whole screen, cells keep
// their attributes.
void ttyAdvance() {
  int x = st.curX + 1, y = st.curY;
  if (x > console::kCols) {
    x = 1;
    if (++y > console::kRows) {
      y = console::kRows;
      scrollRect(true, 1, at(1, y).attr, 1, 1, console::kCols, console::kRows);
    }
  }
  moveCursor(x, y);
}

void ttyOut(std::uint8_t c) {
  switch (c) {
    case 7: ++st.bells; return;
    case 8:
      if (st.curX > 1) moveCursor(st.curX - 1, st.curY);
      return;
    case 9:
      do {
        put(st.curX, st.curY, {0x20, at(st.curX, st.curY).attr});
        ttyAdvance();
      } while ((st.curX - 1) % 8 != 0);
      return;
    case 10:
      if (st.curY < console::kRows)
        moveCursor(st.curX, st.curY + 1);
      else
        scrollRect(true, 1, at(st.curX, st.curY).attr, 1, 1, console::kCols, console::kRows);
      return;
    case 13: moveCursor(1, st.curY); return;
    default: break;
  }
  put(st.curX, st.curY, {c, at(st.curX, st.curY).attr});
  ttyAdvance();
}

std::string vformat(const char* format, va_list ap) {
  char small[256];
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, ap);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool rectOnScreen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= console::kCols && bottom <= console::kRows &&
         left <= right && top <= bottom;
}

console::InputEvent keyEvent(std::uint16_t code) {
  return {console::InputEvent::Kind::Key, code, {}};
}

// Turns the events at the front of the queue into the keys they stand for, until a key is
// at the front or the queue is empty. The translator reads the program's state as it is now,
// when the program reads past the keys that came before.
void translateFront() {
  std::vector<std::uint16_t> keys;
  while (!st.input.empty() && st.input.front().kind != console::InputEvent::Kind::Key) {
    const console::InputEvent e = st.input.front();
    st.input.pop_front();
    keys.clear();
    if (st.translator != nullptr) st.translator(st.translatorContext, e, keys);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k)
      if (*k != 0) st.input.push_front(keyEvent(*k));
  }
}

std::uint16_t waitKey() {
  for (translateFront(); st.input.empty(); translateFront()) {
    if (st.idle == nullptr) {
      std::fputs("console: waiting for a key with no keyboard device\n", stderr);
      std::abort();
    }
    st.idle(true);
  }
  const std::uint16_t code = st.input.front().code;
  st.input.pop_front();
  if (st.keyTaken != nullptr) st.keyTaken(st.keyTakenContext, code);
  return code;
}

}  // namespace

namespace console {

void setIdleHook(IdleHook hook) { st.idle = hook; }
void setSuspendHook(SuspendHook hook) { st.suspend = hook; }
void setKeyHook(KeyHook hook, void* context) {
  st.keyTaken = hook;
  st.keyTakenContext = context;
}

void requestSuspend() {
  if (st.suspend != nullptr) st.suspend();
}

void reset() {
  const IdleHook hook = st.idle;
  const SuspendHook suspend = st.suspend;
  const InputTranslator translator = st.translator;
  void* const translatorContext = st.translatorContext;
  const KeyHook keyTaken = st.keyTaken;
  void* const keyTakenContext = st.keyTakenContext;
  const std::uint64_t revision = st.revision + 1;
  st = State{};
  st.cells.fill(kBlank07);
  st.idle = hook;
  st.suspend = suspend;
  st.translator = translator;
  st.translatorContext = translatorContext;
  st.keyTaken = keyTaken;
  st.keyTakenContext = keyTakenContext;
  st.revision = revision;
}

const Cells& cells() { return st.cells; }
Cell cellAt(int col, int row) { return at(col, row); }
CursorState cursorState() { return {st.curX, st.curY, cursorVisible(), st.cursorStart, st.cursorEnd}; }
std::uint64_t revision() { return st.revision; }
int bellCount() { return st.bells; }

void pushKey(std::uint16_t code) {
  if (code != 0) st.input.push_back(keyEvent(code));
}
void pushInput(const InputEvent& e) {
  if (e.kind == InputEvent::Kind::Key) pushKey(e.code);
  else st.input.push_back(e);
}
void setInputTranslator(InputTranslator translator, void* context) {
  st.translator = translator;
  st.translatorContext = context;
}
bool keyWaiting() { return !st.input.empty(); }
int keysQueued() { return static_cast<int>(st.input.size()); }
void clearKeys() {
  st.input.clear();
  st.pendingScan = -1;
}

}  // namespace console

namespace {
struct ConsoleInit {
  ConsoleInit() { st.cells.fill(kBlank07); }
} consoleInit;
}  // namespace

void window(int left, int top, int right, int bottom) {
  if (!rectOnScreen(left, top, right, bottom)) return;
  st.winLeft = left;
  st.winTop = top;
  st.winRight = right;
  st.winBottom = bottom;
  moveCursor(left, top);
}

void gotoxy(int x, int y) {
  const int col = st.winLeft + x - 1, row = st.winTop + y - 1;
  if (x < 1 || y < 1 || col > st.winRight || row > st.winBottom) return;
  moveCursor(col, row);
}

int wherex() { return st.curX - st.winLeft + 1; }
int wherey() { return st.curY - st.winTop + 1; }

int putch(int c) {
  conOut(static_cast<std::uint8_t>(c));
  return c & 0xFF;
}

int cputs(const char* s) {
  int last = 0;
  for (; *s != '\0'; ++s) last = putch(static_cast<unsigned char>(*s));
  return last;
}

int cprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const std::string text = vformat(format, ap);
  va_end(ap);
  for (char c : text) conOut(static_cast<std::uint8_t>(c));
  return static_cast<int>(text.size());
}

void clrscr() {
  for (int row = st.winTop; row <= st.winBottom; ++row)
    for (int col = st.winLeft; col <= st.winRight; ++col) put(col, row, {0x20, st.attr});
  moveCursor(st.winLeft, st.winTop);
}

void clreol() {
  for (int col = st.curX; col <= st.winRight; ++col) put(col, st.curY, {0x20, st.attr});
}

void textcolor(int c) { st.attr = static_cast<std::uint8_t>((st.attr & 0x70) | (c & 0x8F)); }
void textbackground(int c) { st.attr = static_cast<std::uint8_t>((st.attr & 0x8F) | ((c & 7) << 4)); }
void textattr(int a) { st.attr = static_cast<std::uint8_t>(a); }
void highvideo() { st.attr = static_cast<std::uint8_t>(st.attr | 0x08); }

void gettextinfo(text_info* ti) {
  ti->winleft = st.winLeft;
  ti->wintop = st.winTop;
  ti->winright = st.winRight;
  ti->winbottom = st.winBottom;
  ti->attribute = st.attr;
  ti->curx = wherex();
  ti->cury = wherey();
}

int gettext(int left, int top, int right, int bottom, void* buf) {
  if (!rectOnScreen(left, top, right, bottom)) return 0;
  auto* out = static_cast<std::uint8_t*>(buf);
  for (int row = top; row <= bottom; ++row)
    for (int col = left; col <= right; ++col) {
      *out++ = at(col, row).ch;
      *out++ = at(col, row).attr;
    }
  return 1;
}

int puttext(int left, int top, int right, int bottom, const void* buf) {
  if (!rectOnScreen(left, top, right, bottom)) return 0;
  const auto* in = static_cast<const std::uint8_t*>(buf);
  for (int row = top; row <= bottom; ++row)
    for (int col = left; col <= right; ++col, in += 2) put(col, row, {in[0], in[1]});
  return 1;
}

int getch() {
  if (st.pendingScan >= 0) {
    const int scan = st.pendingScan;
    st.pendingScan = -1;
    return scan;
  }
  const std::uint16_t code = waitKey();
  if ((code & 0xFF) == 0) {
    st.pendingScan = code >> 8;
    return 0;
  }
  return code & 0xFF;
}

int bioskey(int cmd) {
  if (cmd == 1) {
    translateFront();
    if (st.input.empty() && st.idle != nullptr) st.idle(false);
    translateFront();
    return st.input.empty() ? 0 : st.input.front().code;
  }
  if (cmd == 0) return waitKey();
  return 0;
}

void videoSetCursorShape(int start, int end) {
  if (start == st.cursorStart && end == st.cursorEnd) return;
  st.cursorStart = start & 0xFF;
  st.cursorEnd = end & 0xFF;
  ++st.revision;
}

void videoScroll(bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  if (!rectOnScreen(left + 1, top + 1, right + 1, bottom + 1)) return;
  scrollRect(up, lines, attr, left + 1, top + 1, right + 1, bottom + 1);
}

std::uint16_t videoReadCell() {
  const console::Cell c = at(st.curX, st.curY);
  return static_cast<std::uint16_t>(c.ch | (c.attr << 8));
}

void videoWriteCell(std::uint8_t ch, std::uint8_t attr, int count) {
  int index = (st.curY - 1) * console::kCols + (st.curX - 1);
  for (; count > 0 && index < console::kCols * console::kRows; --count, ++index)
    put(index % console::kCols + 1, index / console::kCols + 1, {ch, attr});
}

int stdoutPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const std::string text = vformat(format, ap);
  va_end(ap);
  for (char c : text) ttyOut(static_cast<std::uint8_t>(c));
  return static_cast<int>(text.size());
}
