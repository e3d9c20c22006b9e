// The row-24 line: the debug line with the file name, the menu item, the event code, the
// menu's number and the current row, or the desktop's filler.
#include "row24.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "common.h"
#include "loop.h"
#include "menu.h"
#include "record.h"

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

}  // namespace

// Standard output keeps each cell's attribute, so both lines show in the desktop's colours.
void WriteRow24() {
  gotoxy(1, kRow24);
  if (loop.debug == TRUE) {
    const CMenu* m = menus.menu;
    const char* item = (m != nullptr && m->items != nullptr) ? m->items->iName : "";
    char name[16];
    std::snprintf(name, sizeof name, "%9s", FieldText(reg.fname).c_str());
    stdoutPrintf("fname=");
    WriteCells(name);
    stdoutPrintf(";\t%15s == %04d;\t%04x;\tcurRec=%d", item, loop.event, MenuNumber(), reg.curRec);
  } else {
    textattr(kDesktop);
    stdoutPrintf("%s", kFiller.c_str());
  }
}

std::vector<console::Cell> FillerCells() {
  return std::vector<console::Cell>(kFillerCols, console::Cell{kShade, kDesktop});
}
