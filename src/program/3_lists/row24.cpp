// The row-24 line: the debug line with the file name, the menu item, the event code, the
// menu's number and the current row, or the desktop's filler; and the note shown in their
// place until the next key.
#include "program/3_lists/row24.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "console/console.h"
#include "program/1_screen/common.h"
#include "program/2_windows/loop.h"
#include "program/3_lists/menu.h"
#include "program/3_lists/record.h"
#include "base/cp866.h"
#include "base/i18n.h"
#include "program/1_screen/waiting.h"

namespace {

// The last column keeps the desktop's cell.
constexpr int kFillerCols = console::kCols - 1;
const std::string kFiller(kFillerCols, static_cast<char>(kShade));

// Writes a text at the cursor one cell per byte, each cell keeping its attribute as standard
// output does, but without acting on control codes: a file name typed with a line feed in it
// shows the line feed's picture instead of scrolling the screen on every idle pass.
void WriteCells(const char* text) {
  for (; *text != '\0'; ++text) {
    const int x = wherex();
    const auto attr = static_cast<std::uint8_t>(videoReadCell() >> 8);
    videoWriteCell(static_cast<std::uint8_t>(*text), attr, 1);
    gotoxy(x + 1, wherey());
  }
}

// The note as the row shows it: one blank, the text, blanks to the filler's last column.
std::string noteLine(const std::string& note) {
  std::string line = " " + note.substr(0, kFillerCols - 2);
  line.resize(kFillerCols, ' ');
  return line;
}

// Writes the row now, wherever the program waits: with the whole screen as the window, the
// caller's window, cursor and attribute given back. `over` first puts the filler back, so a
// debug line shorter than the note leaves nothing of it behind.
void drawNow(Register& reg, Menus& menus, Loop& loop, bool over) {
  text_info ti;
  gettextinfo(&ti);
  window(1, 1, console::kCols, console::kRows);
  if (over) {
    gotoxy(1, kRow24);
    textattr(kDesktop);
    WriteCells(kFiller.c_str());
  }
  WriteRow24(reg, menus, loop);
  window(ti.winleft, ti.wintop, ti.winright, ti.winbottom);
  gotoxy(ti.curx, ti.cury);
  textattr(ti.attribute);
}

bool waitingForAnswer(Waits& waits) {
  const std::vector<Mark>& marks = waits.marks;
  return !marks.empty() && marks.back().what == Waiting::Answer;
}

}  // namespace

// Standard output keeps each cell's attribute, so both lines show in the desktop's colours.
void WriteRow24(Register& reg, Menus& menus, Loop& loop) {
  gotoxy(1, kRow24);
  if (!loop.note.empty()) {
    WriteCells(noteLine(loop.note).c_str());
  } else if (loop.debug == TRUE) {
    const CMenu* m = menus.menu;
    const char* item = (m != nullptr && m->items != nullptr) ? m->items->iName : "";
    char name[16];
    std::snprintf(name, sizeof name, "%9s", FieldText(reg.fname).c_str());
    stdoutPrintf("fname=");
    WriteCells(name);
    stdoutPrintf(";\t%15s == %04d;\t%04x;\tcurRec=%d", item, loop.event, MenuNumber(menus), reg.curRec);
  } else {
    textattr(kDesktop);
    stdoutPrintf("%s", kFiller.c_str());
  }
}

void SetRow24Note(Register& reg, Menus& menus, Loop& loop, std::string cp866Text) {
  // a NUL would end the cells written; what stands behind it is no part of the note
  const std::size_t nul = cp866Text.find('\0');
  if (nul != std::string::npos) cp866Text.resize(nul);
  loop.note = std::move(cp866Text);
  drawNow(reg, menus, loop, false);  // the note fills the row to the filler's last column
}

void Row24KeyTaken(Register& reg, Menus& menus, Loop& loop, Waits& waits, std::uint16_t code) {
  if (!loop.note.empty()) {
    loop.note.clear();
    drawNow(reg, menus, loop, true);
  }
  if (waitingForAnswer(waits) && cp866::isCyrillicLetter(static_cast<std::uint8_t>(code & 0xFF)))
    SetRow24Note(reg, menus, loop, LatinAnswerNote());
}

void Row24Clicked(Register& reg, Menus& menus, Loop& loop) {
  if (loop.note.empty()) return;
  loop.note.clear();
  drawNow(reg, menus, loop, true);
}

std::string LatinAnswerNote() { return cp866::fromUtf8("Ответ: латинская Y или N (переключите раскладку клавиатуры)"); }

// Russian takes three forms after a number: 1, 21 квартиросъёмщик; 2–4, 22 квартиросъёмщика;
// 5–20, 25 квартиросъёмщиков.
std::string TenantsCounted(int n) {
  const int tens = n % 100, ones = n % 10;
  const char* word = (tens >= 11 && tens <= 14) || ones == 0 || ones >= 5 ? "квартиросъёмщиков"
                     : ones == 1                                         ? "квартиросъёмщик"
                                                                         : "квартиросъёмщика";
  return std::to_string(n) + " " + cp866::fromUtf8(word);
}

std::vector<console::Cell> FillerCells() {
  return std::vector<console::Cell>(kFillerCols, console::Cell{kShade, kDesktop});
}
