// The About box.
#include <array>
#include <string>

#include "program/4_commands/program.h"
#include "console/console.h"
#include "program/4_commands/commands.h"
#include "base/cp866.h"
#include "program/1_screen/events.h"
#include "program/1_screen/io.h"
#include "program/1_screen/waiting.h"
#include "program/2_windows/window.h"

namespace {

struct Credit {
  int x, y;    // in the box's interior
  int colour;  // foreground on the cyan background
  std::string text;
};

const std::string kAboutCaption = cp866::fromUtf8("О программе");

// Lines 1, 2 and 7 are 38, 30 and 10 characters, which their columns centre; line 4 ends
// in ": " so that line 5 follows it on the same row.
const std::array<Credit, 7> kCredits = {{
    {8, 2, 0, cp866::fromUtf8("Жилищно-эксплуатационная контора Энска")},
    {12, 4, 1, cp866::fromUtf8("Программа написана по заданию:")},
    {7, 6, 4, cp866::fromUtf8("\"Учёт жильцов и расчёт квартплаты\"")},
    {5, 8, 10, cp866::fromUtf8("Составил: ")},
    {15, 8, 9, cp866::fromUtf8("отдел автоматизации учёта")},
    {15, 9, 11, cp866::fromUtf8("жилищной конторы")},
    {22, 12, 0, cp866::fromUtf8("Энск, 1995")},
}};

}  // namespace

// Shows the credits until Esc, then gives back the screen under the box and the caller's
// window.
void Helper(Program& p) {
  Waits& waits = p.waits;
  text_info ti;
  gettextinfo(&ti);
  window(1, 1, 80, 25);
  const SavedArea under = SaveArea(13, 3, 71, 21);
  textattr(kInfoBox);
  DrawBox(kAboutCaption.c_str(), 15, 5, 68, 19, TRUE);
  window(16, 6, 67, 18);
  textattr(0x30);
  clrscr();
  for (const Credit& line : kCredits) {
    textcolor(line.colour);
    gotoxy(line.x, line.y);
    cputs(line.text.c_str());
  }
  const WaitingFor closing(waits, Waiting::Esc);
  while (getKey() != events::kEsc) {
  }
  window(1, 1, 80, 25);
  RestoreArea(under);
  window(ti.winleft, ti.wintop, ti.winright, ti.winbottom);
}
