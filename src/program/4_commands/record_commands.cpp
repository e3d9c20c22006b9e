// The register commands: adding a tenant with its "More info" box, deleting and finding a
// tenant, and the yes/no prompt.
#include "program/4_commands/record_commands.h"
#include "program/4_commands/program.h"
#include "program/4_commands/commands.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/console.h"
#include "program/1_screen/io.h"
#include "program/3_lists/journaling.h"
#include "program/3_lists/record.h"
#include "base/cp866.h"
#include "base/i18n.h"
#include "program/3_lists/row24.h"
#include "program/1_screen/waiting.h"
#include "program/2_windows/window.h"

namespace {

const std::string kServicesLabel = cp866::fromUtf8("~П~редоставляемые услуги:");
const std::string kGasQuestion = cp866::fromUtf8("Газ(Y/N):");
const std::string kWaterQuestion = cp866::fromUtf8("Вода(Y/N):");
const std::string kLightQuestion = cp866::fromUtf8("Свет(Y/N):");
const std::string kTariffsLabel = cp866::fromUtf8("~Т~арифы на услуги:");
const std::string kGasTariff = cp866::fromUtf8("Газ:");
const std::string kWaterTariff = cp866::fromUtf8("Вода:");
const std::string kLightTariff = cp866::fromUtf8("Свет:");
const std::string kRegisterFull = cp866::fromUtf8("Реестр заполнен: в нём 32767 жильцов");
const std::string kNoMemory = cp866::fromUtf8("Не хватает памяти");
const std::string kNotAdded = cp866::fromUtf8("Новый жилец не добавлен");

// The "More info" box, its shadow and a margin, saved while the box is open.
constexpr int kInfoLeft = 15, kInfoTop = 5, kInfoRight = 73, kInfoBottom = 17;
// The find box and its shadow.
constexpr int kFindLeft = 15, kFindTop = 7, kFindRight = 67, kFindBottom = 12;

int windowRows() { return win.bottom - win.top - 3; }

// Whether `rec` is the `place`-th (1-based) of the list: a walk back of `place` steps at
// most, whatever the list's length.
bool isAt(const CVarsel* rec, int place) {
  for (int n = 1; n < place && rec != nullptr; ++n) rec = rec->prev;
  return place >= 1 && rec != nullptr && rec->prev == nullptr;
}

// The answer asked in `answer` until it is y or n in either case; with `shown`, the field
// shows the answer it holds, which Enter keeps.
BOOL askYN(Program& p, int x, int y, char (&answer)[2], bool shown) {
  for (bool first = true;; first = false) {
    if (shown && first)
      correctstring(p.waits, x, y, answer, 1);
    else
      getstring(p.waits, x, y, answer, 1);
    const ServiceAnswer given = AnswerOf(answer);
    if (given == ServiceAnswer::kYes) return TRUE;
    if (given == ServiceAnswer::kNo) return FALSE;
    if (cp866::isCyrillicLetter(static_cast<std::uint8_t>(answer[0]))) SetRow24Note(p.reg, p.menus, p.loop, LatinAnswerNote());
  }
}

// The "More info" box with its three questions, in the window of its interior, the screen
// under it kept; close() puts that screen and the caller's window back.
class InfoBox {
 public:
  InfoBox() {
    gettextinfo(&ti_);
    window(1, 1, 80, 25);
    under_ = SaveArea(kInfoLeft, kInfoTop, kInfoRight, kInfoBottom);
    textattr(kInfoBox);
    DrawBox("More info", 17, 7, 70, 15, TRUE);
    window(18, 8, 69, 14);
    textattr(0x30);
    clrscr();
    cprint(2, 2, kServicesLabel.c_str());
    cprint(2, 3, kGasQuestion.c_str());
    cprint(17, 3, kWaterQuestion.c_str());
    cprint(32, 3, kLightQuestion.c_str());
  }
  void close() const {
    window(1, 1, 80, 25);
    RestoreArea(under_);
    window(ti_.winleft, ti_.wintop, ti_.winright, ti_.winbottom);
  }

 private:
  text_info ti_{};
  SavedArea under_;
};

// Draws `rec` on `row` in `vis` and leaves it current there.
void drawAt(Register& reg, CVarsel* rec, int row, int vis) {
  reg.dist = rec;
  reg.curRec = row;
  OutputRecord(reg, vis);
}

}  // namespace

// Appends a tenant, makes room for its row and lets the user type it. With no room for a
// record a box says why; the register stays as it was.
void AddRecord(Program& p) {
  Register& reg = p.reg;
  CVarsel* old = reg.dist;
  // the rule that a new row takes its place in the list holds only for a window showing the
  // list from its first record on row 1; a find or a delete may have scrolled it
  const bool fromFirst = reg.fdist == nullptr || isAt(old, reg.curRec);
  if (!AppendRecord(reg)) {
    MessageBox(p.waits, ErrorCaption(), {reg.maxRec >= kMaxTenants ? kRegisterFull : kNoMemory, kNotAdded});
    return;
  }
  CVarsel* added = reg.dist;
  if (old == nullptr) {
    DrawWindow(RegisterCaption());
  } else {
    drawAt(reg, old, reg.curRec, kRow);
    reg.dist = added;
  }
  if (reg.maxRec > windowRows()) {
    DrawWindow(RegisterCaption());
    reg.curRec = windowRows();
    for (CVarsel* r = added->prev; r != nullptr && --reg.curRec >= 1; r = r->prev) {
      reg.dist = r;
      OutputRecord(reg, kRow);
    }
    reg.dist = added;
    reg.curRec = windowRows();
  } else {
    if (!fromFirst) {
      DrawWindow(RegisterCaption());
      int row = 1;
      for (CVarsel* r = reg.fdist; r != added; r = r->next) drawAt(reg, r, row++, kRow);
      reg.dist = added;
    }
    reg.curRec = reg.maxRec;
  }
  ClearRecordData(reg);
  SetRecordData(p);
  OutputRecord(reg, kCurrentRow);
  JournalChange(reg, p.waits, AddChange(*added));
}

// Lets the user type the fresh record on its row, then asks for its services and tariffs in
// the "More info" box and derives the service letters and the monthly sum.
void SetRecordData(Program& p) {
  Register& reg = p.reg;
  Waits& waits = p.waits;
  const int row = win.top + reg.curRec + 2;
  {
    const WaitingFor typing(waits, Waiting::Row);
    getstring(waits, win.left + 1, row, reg.dist->zLastName, 12);
    getstring(waits, win.left + 15, row, reg.dist->zFirstName, 12);
    getstring(waits, win.left + 29, row, reg.dist->zName, 12);
    getstring(waits, win.left + 43, row, reg.dist->zAddr, 24);
  }

  const InfoBox box;

  if (GetYN(p, 12, 3) == TRUE) ReceiveService(*reg.dist, Service::kGas);
  if (GetYN(p, 28, 3) == TRUE) ReceiveService(*reg.dist, Service::kWater);
  if (GetYN(p, 43, 3) == TRUE) ReceiveService(*reg.dist, Service::kLight);

  cprint(2, 5, kTariffsLabel.c_str());
  if (reg.dist->zUsl.gaz == TRUE) {
    cprint(2, 6, kGasTariff.c_str());
    GetTariff(p, 7, 6, reg.dist->zTar.gaz);
  }
  if (reg.dist->zUsl.water == TRUE) {
    cprint(17, 6, kWaterTariff.c_str());
    GetTariff(p, 23, 6, reg.dist->zTar.water);
  }
  if (reg.dist->zUsl.light == TRUE) {
    cprint(32, 6, kLightTariff.c_str());
    GetTariff(p, 38, 6, reg.dist->zTar.light);
  }
  AddTariffsToSum(*reg.dist);

  box.close();
}

namespace {

// The services as the "More info" box asks them: the question's column, the tariff's label
// and column, the flag and the field.
struct ServiceRow {
  int answerX;
  const std::string* tariffLabel;
  int labelX, tariffX;
  BOOL TenantRecord::zUslugi::*flag;
  char (TenantRecord::zTarif::*tariff)[sizeof TenantRecord::zTarif::gaz];
};
const ServiceRow kServiceRows[] = {
    {12, &kGasTariff, 2, 7, &TenantRecord::zUslugi::gaz, &TenantRecord::zTarif::gaz},
    {28, &kWaterTariff, 17, 23, &TenantRecord::zUslugi::water, &TenantRecord::zTarif::water},
    {43, &kLightTariff, 32, 38, &TenantRecord::zUslugi::light, &TenantRecord::zTarif::light},
};

// Shows a field's text (at most `cells` characters) from column x + 1 of row y.
void showText(int x, int y, const char* field, std::size_t size, std::size_t cells) {
  const std::string text = FieldText(field, size).substr(0, cells);
  gotoxy(x + 1, y);
  cputs(text.c_str());
}

}  // namespace

// Lets the user correct the current tenant as an entry types a new one: its row becomes the
// entry's row with each field showing what it holds, then the "More info" box asks the
// services, showing the answers, and the tariffs of those received. The tenant changes only
// where something asked does; then its letters and sum are made again, as for a new tenant.
void CorrectRecord(Program& p) {
  Register& reg = p.reg;
  Waits& waits = p.waits;
  if (reg.fdist == nullptr) return;
  TenantRecord now = *reg.dist;
  const int row = win.top + reg.curRec + 2;
  OutputRecord(reg, kRow);
  {
    const WaitingFor typing(waits, Waiting::Row);
    correctstring(waits, win.left + 1, row, now.zLastName, 12);
    correctstring(waits, win.left + 15, row, now.zFirstName, 12);
    correctstring(waits, win.left + 29, row, now.zName, 12);
    correctstring(waits, win.left + 43, row, now.zAddr, 24);
  }

  const InfoBox box;

  for (const ServiceRow& service : kServiceRows) {
    gotoxy(service.answerX + 1, 3);
    cputs((now.zUsl.*service.flag) == TRUE ? "Y" : "N");
  }
  bool answers[3] = {};
  for (std::size_t i = 0; i < std::size(kServiceRows); ++i)
    answers[i] = CorrectYN(p, kServiceRows[i].answerX, 3, now.zUsl.*kServiceRows[i].flag) == TRUE;

  cprint(2, 5, kTariffsLabel.c_str());
  const TenantRecord blank = BlankRecord();
  for (std::size_t i = 0; i < std::size(kServiceRows); ++i) {
    const ServiceRow& service = kServiceRows[i];
    char (&tariff)[sizeof TenantRecord::zTarif::gaz] = now.zTar.*service.tariff;
    if (!answers[i]) {
      // a service given up takes its tariff with it; one not received keeps what it holds
      if ((now.zUsl.*service.flag) == TRUE) std::memcpy(tariff, blank.zTar.*service.tariff, sizeof tariff);
      continue;
    }
    cprint(service.labelX, 6, service.tariffLabel->c_str());
    showText(service.tariffX, 6, tariff, sizeof tariff, kTariffChars);
    GetTariff(p, service.tariffX, 6, tariff, true);
  }

  box.close();

  for (std::size_t i = 0; i < std::size(kServiceRows); ++i) {
    BOOL& flag = now.zUsl.*kServiceRows[i].flag;
    if ((flag == TRUE) != answers[i]) flag = answers[i] ? TRUE : FALSE;
  }
  if (!SameEntry(*reg.dist, now)) {
    MakeLettersAndSum(now);
    JournalChange(reg, waits, CorrectTenant(reg, *reg.dist, now));
  }
  OutputRecord(reg, kCurrentRow);
}

// Removes the current tenant at once and redraws the window around the record that takes
// its place, keeping the scroll position.
void DeleteRecord(Program& p) {
  Register& reg = p.reg;
  if (reg.fdist == nullptr) return;
  JournalChange(reg, p.waits, DeleteChange(reg, *reg.dist));
  int oldRec = reg.curRec;
  CVarsel* tmp = UnlinkRecord(reg, oldRec);
  DrawWindow(RegisterCaption());
  if (reg.fdist == nullptr) return;
  reg.dist = tmp;
  reg.curRec = oldRec;
  while (reg.dist != nullptr && reg.curRec >= 1) {
    OutputRecord(reg, kRow);
    reg.dist = reg.dist->prev;
    --reg.curRec;
  }
  reg.dist = tmp;
  reg.curRec = oldRec;
  while (reg.dist != nullptr && reg.curRec < win.bottom - win.top - 2) {
    OutputRecord(reg, kRow);
    reg.dist = reg.dist->next;
    ++reg.curRec;
  }
  drawAt(reg, tmp, oldRec, kCurrentRow);
}

// Brings back the tenant deleted last and draws the window around it, highlighted on the
// row the current tenant had. With nothing to bring back, nothing changes.
void BringBackRecord(Program& p) {
  Register& reg = p.reg;
  Change change{};
  CVarsel* back = RestoreRecord(reg, change);
  if (back == nullptr) return;
  JournalChange(reg, p.waits, change);
  std::int32_t place = 0;
  for (const CVarsel* r = back->prev; r != nullptr; r = r->prev) ++place;
  ShowAt(reg, place, std::max(reg.curRec, 1));
}

// Asks for a last name and shows the first tenant who has exactly that one on row 1.
// Nothing typed, or nobody found, leaves the register as it was; row 24 tells the name
// that no tenant has.
void FindRecord(Program& p) {
  Register& reg = p.reg;
  if (reg.fdist == nullptr) return;
  const SavedArea under = SaveArea(kFindLeft, kFindTop, kFindRight, kFindBottom);
  textbackground(7);
  textcolor(15);
  DrawBox("Find record", 15, 7, 65, 11, TRUE);
  cprint(17, 9, "~E~nter title:");
  textbackground(1);
  textcolor(15);
  gotoxy(30, 9);
  cputs("                   ");
  char string[25] = "";
  getstring(p.waits, 30, 9, string, 20);
  RestoreArea(under);
  if (string[0] == '\0') return;

  const std::size_t length = std::strlen(string);
  CVarsel* found = reg.fdist;
  for (; found != nullptr; found = found->next)
    if (strnlen(found->zLastName, sizeof found->zLastName) == length &&
        std::memcmp(found->zLastName, string, length) == 0)
      break;
  if (found == nullptr) {
    SetRow24Note(reg, p.menus, p.loop, cp866::fromUtf8("Не найден: ") + string);
    return;
  }

  DrawWindow(RegisterCaption());
  reg.dist = found;
  reg.curRec = 1;
  while (reg.dist != nullptr && reg.curRec < win.bottom - win.top - 2) {
    OutputRecord(reg, kRow);
    reg.dist = reg.dist->next;
    ++reg.curRec;
  }
  drawAt(reg, found, 1, kCurrentRow);
}

BOOL CorrectYN(Program& p, int x, int y, BOOL now) {
  char answer[2] = {now == TRUE ? 'Y' : 'N', '\0'};
  return askYN(p, x, y, answer, true);
}

// A one-letter answer at (x, y), asked again until it is y or n in either case. A Cyrillic
// letter (the Y and N keys under the Russian layout) is refused as any other, and row 24
// says until the next key that the answer is the Latin letter.
BOOL GetYN(Program& p, int x, int y) {
  char answer[2] = "";
  return askYN(p, x, y, answer, false);
}

// A tariff typed at (x, y) into `field`, asked again in the same place until it is what the
// register takes (IsTariffText); nothing typed is an empty tariff. Before each new try the
// field is emptied on screen and in the record, since the editor keeps a field that Enter
// ends without typing: a refused text is neither shown nor kept.
void GetTariff(Program& p, int x, int y, char (&field)[sizeof TenantRecord::zTarif::gaz], bool shown) {
  for (bool first = true;; first = false) {
    if (shown && first)
      correctstring(p.waits, x, y, field, static_cast<int>(kTariffChars));
    else
      getstring(p.waits, x, y, field, static_cast<int>(kTariffChars));
    if (IsTariffText(FieldText(field))) return;
    std::memcpy(field, BlankRecord().zTar.gaz, sizeof field);
    gotoxy(x + 1, y);
    cputs(std::string(kTariffChars, ' ').c_str());
    SetRow24Note(p.reg, p.menus, p.loop, cp866::fromUtf8("Тариф: целое число, не больше 4 цифр"));
  }
}

namespace {

int PageRows() { return win.bottom - win.top - 3; }

}  // namespace

void MoveUp(Program& p) { MoveTo(p.reg, 1); }
void MoveDown(Program& p) { MoveTo(p.reg, 2); }
void PageUp(Program& p) { MoveBy(p.reg, 1, PageRows()); }
void PageDown(Program& p) { MoveBy(p.reg, 2, PageRows()); }
void MoveFirst(Program& p) { MoveBy(p.reg, 1, p.reg.maxRec); }
void MoveLast(Program& p) { MoveBy(p.reg, 2, p.reg.maxRec); }
