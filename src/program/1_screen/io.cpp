// The screen helpers and the line editor, over the console.
#include "program/1_screen/io.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "program/1_screen/events.h"
#include "program/1_screen/waiting.h"

// The character at the cursor, read through the video service.
char readchar() { return static_cast<char>(videoReadCell() & 0xFF); }

// One cell at the cursor; the cursor stays, so the screen's last cell can be written too.
void writechar(char ch, char attr, char vp) {
  if (vp != 0) return;  // the console has one display page
  videoWriteCell(static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(attr), 1);
}

// Prints `str` from (x, y); "~" switches black and light red. The terminating NUL is
// printed as one more cell, and layouts rest on that blank cell.
void cprint(int x, int y, const char* str) {
  gotoxy(x, y);
  int colour = 0;
  const std::size_t length = std::strlen(str);
  for (std::size_t i = 0; i <= length;) {
    if (str[i] == '~') {
      colour = colour == 0 ? 12 : 0;
      ++i;
    }
    textcolor(colour);
    putch(static_cast<unsigned char>(str[i]));
    ++i;
  }
}

// Moves the register window's record rows `lines` lines up (1) or down (2).
void scroll(int dir, int lines) {
  if (dir != 1 && dir != 2) return;
  videoScroll(dir == 1, lines, kScrolledIn, win.top + 2, win.left + 1, win.bottom - 2,
              win.right - 3);
}

// Never waits: 0 without a key, else the character code, or the scan code for a key without one.
int getKey() {
  std::uint16_t code = 0;
  return getKey(code);
}

int getKey(std::uint16_t& code) {
  code = 0;
  if (bioskey(1) == 0) return 0;
  code = static_cast<std::uint16_t>(bioskey(0));
  return EventOf(code);
}

void cursor(int cs) {
  switch (cs) {
    case 1: videoSetCursorShape(0x20, 0x1F); break;
    case 2: videoSetCursorShape(0x1E, 0x1F); break;
    case 3: videoSetCursorShape(0x00, 0x1F); break;
    default: break;
  }
}

// What getch gives at the end of input; the no-break space, whose code it also is, ends a
// field the same way.
constexpr int kEndOfInput = 0xFF;
constexpr int kBackspace = keys::kBackspace & 0xFF;

namespace {

// The line editor of both: with `shown`, the field shows its text already, and the first
// character typed clears its `len` cells before it shows.
char* editField(Waits& waits, int x, int y, char* s, int len, bool shown) {
  const WaitingFor typing(waits, Waiting::Field);
  cursor(2);
  text_info ti;
  gettextinfo(&ti);
  gotoxy(x, y);
  int count = 0;
  int code = 0;
  for (;;) {
    code = getch();
    if (code == kEndOfInput || code == events::kEnter || code == events::kEsc) break;
    if (code == kBackspace) {
      if (count == 0) continue;
      --count;
      gotoxy(x + count + 1, y);
      textcolor(ti.attribute >> 4);  // the block in the field's background looks empty
      cputs("\xDB");
      s[count] = '\0';
      textattr(ti.attribute);
    } else if (count < len) {
      if (shown && count == 0) {
        gotoxy(x + 1, y);
        cputs(std::string(static_cast<std::size_t>(len), ' ').c_str());
      }
      s[count] = static_cast<char>(code);
      s[count + 1] = '\0';
      ++count;
      gotoxy(x + count, y);
      const char echo[2] = {static_cast<char>(code), '\0'};
      cputs(echo);
    }
  }
  textattr(ti.attribute);
  cursor(1);
  if (code == kEndOfInput) return nullptr;
  if (count == 0) return s;
  s[count] = '\0';
  return std::ferror(stdin) ? nullptr : s;
}

}  // namespace

// Edits a field in place: characters are appended, Backspace takes the last one back, Enter
// and Esc end the input and keep the text. Character n shows at column x + n.
char* getstring(Waits& waits, int x, int y, char* s, int len) { return editField(waits, x, y, s, len, false); }

char* correctstring(Waits& waits, int x, int y, char* s, int len) { return editField(waits, x, y, s, len, true); }
