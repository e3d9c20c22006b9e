// The receipt file and the tenant card.
#include "program/4_commands/documents.h"
#include "program/4_commands/program.h"
#include "program/4_commands/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "program/3_lists/file_dialog.h"
#include "program/1_screen/io.h"
#include "program/3_lists/record.h"
#include "program/3_lists/row24.h"
#include "base/cp866.h"
#include "files/journal.h"
#include "files/paper_job.h"
#include "register/receipt.h"
#include "files/receipt_file.h"
#include "files/receipt_numbers.h"
#include "program/3_lists/storage_of.h"
#include "program/1_screen/waiting.h"
#include "program/2_windows/window.h"
#include "program/1_screen/write_failure.h"


namespace {

const std::string kCardCaption = cp866::fromUtf8("Карточка квартиросъемщика");
const std::string kCardName = cp866::fromUtf8("~ФИО квартиросъемщика:~");
const std::string kCardAddr = cp866::fromUtf8("~Адрес места жительства:~");
const std::string kCardTariffs = cp866::fromUtf8("~Тарифы на предоставляемые  услуги:~");
const std::string kCardGaz = cp866::fromUtf8("~Газ~");
const std::string kCardWater = cp866::fromUtf8("~Вода~");
const std::string kCardLight = cp866::fromUtf8("~Свет~");
const std::string kCardSum = cp866::fromUtf8("~К оплате за месяц:~");

const std::string kReceiptFailed = cp866::fromUtf8("Не удалось записать квитанцию в файл");
const std::string kNoNumber = cp866::fromUtf8("Не удалось взять номер квитанции из файла");

// The key of the register whose sequence numbers its receipts: the register last read or
// written, else the name it will be saved under; "" for a register without a name.
std::string receiptsRegister(Register& reg) {
  const std::string name = !reg.lastFile.empty() ? reg.lastFile : hasNoFile(reg) ? std::string() : registerPath(reg);
  return StorageFor(reg, name).receiptsKey(name);
}

const std::string kNotPrinted = cp866::fromUtf8("Квитанция не напечатана:");
const std::string kNoPaperProgram = cp866::fromUtf8("не запускается программа печати tenants-paper");
const std::string kNoAnswer = cp866::fromUtf8("Принтер не ответил за 5 секунд.");
const std::string kMayStillPrint = cp866::fromUtf8("Квитанция, может быть, ещё напечатается:");
const std::string kLookFirst = cp866::fromUtf8("посмотрите на принтер, прежде чем печатать снова.");

// How long Alt-F5 waits for the paper program (kNoAnswer says it): a printer that does not
// answer holds the keyboard no longer.
constexpr int kPrintWaitMs = 5000;
// The most lines of the paper program's own words a box shows.
constexpr std::size_t kReasonLines = 4;
constexpr std::size_t kBoxLine = 66;

// What the paper program said, for a box: each line without the program's name before it,
// broken at blanks into lines a box shows whole.
std::vector<std::string> ReasonLines(const std::string& said) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < said.size() && lines.size() < kReasonLines) {
    std::size_t end = said.find('\n', start);
    if (end == std::string::npos) end = said.size();
    std::string line = said.substr(start, end - start);
    start = end + 1;
    if (line.rfind("tenants-", 0) == 0 && line.find(": ") != std::string::npos) line.erase(0, line.find(": ") + 2);
    std::string shown = cp866::shownFromUtf8(line);
    while (shown.size() > kBoxLine && lines.size() < kReasonLines) {
      std::size_t cut = shown.rfind(' ', kBoxLine);
      if (cut == std::string::npos || cut == 0) cut = kBoxLine;
      lines.push_back(shown.substr(0, cut));
      shown.erase(0, cut == kBoxLine ? cut : cut + 1);
    }
    if (!shown.empty() && lines.size() < kReasonLines) lines.push_back(shown);
  }
  return lines;
}

// Writes the current tenant's receipt to its file: over that tenant's earlier receipt, else
// under the next free name, never over another tenant's receipt or any other file. Its
// number is the register's next one, reserved and synced before the file is written. True
// with the name written and the receipt's number; a receipt that cannot be written says why
// in a box and takes no number.
bool WriteSchet(Program& p, std::string& name, unsigned& number) {
  Register& reg = p.reg;
  NumberBlock reserved;
  if (!ReserveReceiptNumbers(ReceiptSequenceFolder(), receiptsRegister(reg), 1, reserved)) {
    const int error = errno;
    MessageBox(p.waits, ErrorCaption(), {kNoNumber, cp866::fromUtf8(reserved.file), WriteFailureText(error)});
    return false;
  }
  number = reserved.numbers[0];
  const std::string text = ReceiptText(*reg.dist, number);
  bool placed = false;
  if (WriteReceipt("", *reg.dist, text, name, {}, true, &placed)) return true;
  const int error = errno;
  // a receipt that stands although its folder could not be synced keeps its number; could
  // the number not be put back, it is a gap
  if (placed) reserved.used = 1;
  (void)PutBackReceiptNumbers(reserved);
  MessageBox(p.waits, ErrorCaption(), {kReceiptFailed, cp866::fromUtf8(name), WriteFailureText(error)});
  return false;
}

}  // namespace

// F5: the current tenant's receipt written; row 24 tells the name written.
void GenerateSchet(Program& p) {
  Register& reg = p.reg;
  if (reg.dist == nullptr) return;
  std::string name;
  unsigned number = 0;
  if (WriteSchet(p, name, number)) SetRow24Note(reg, p.menus, p.loop, cp866::fromUtf8("Квитанция: ") + cp866::shownFromUtf8(name));
}

// Alt-F5: the receipt F5 writes, then sent to the default printer as a one-receipt PDF by
// the paper program. The receipt written keeps its file and its number whatever the printer
// does, and every box names it. A program that has not ended within kPrintWaitMs is let go
// (it may still be handing the job over), and the box says the receipt may still print.
void PrintSchet(Program& p) {
  Register& reg = p.reg;
  if (reg.dist == nullptr) return;
  std::string name;
  unsigned number = 0;
  if (!WriteSchet(p, name, number)) return;
  const std::string shownName = cp866::shownFromUtf8(name);
  const std::string receipt = cp866::fromUtf8("квитанция #") + std::to_string(number);
  const std::string written = cp866::fromUtf8("Квитанция #") + std::to_string(number) +
                              cp866::fromUtf8(" записана в файл ") + shownName;
  PaperRun run;
  if (!run.start({"receipts", "--print"}, true)) {
    const int error = errno;
    MessageBox(p.waits, ErrorCaption(), {kNotPrinted, kNoPaperProgram, WriteFailureText(error), written});
    return;
  }
  run.send(*reg.dist, number);  // a run that stops reading tells why in its status
  int status = 1;
  if (!run.finishWithin(kPrintWaitMs, status)) {
    MessageBox(p.waits, ErrorCaption(), {kNoAnswer, kMayStillPrint, kLookFirst, written});
    return;
  }
  if (status == 0) {
    SetRow24Note(reg, p.menus, p.loop, cp866::fromUtf8("Отправлено на печать: ") + shownName + ", " + receipt);
    return;
  }
  std::vector<std::string> lines = {kNotPrinted};
  for (std::string& line : ReasonLines(run.said())) lines.push_back(std::move(line));
  if (lines.size() == 1)
    lines.push_back(status < 0 ? cp866::fromUtf8("программа печати завершилась по сигналу ") + std::to_string(-status)
                               : cp866::fromUtf8("программа печати завершилась с ошибкой ") + std::to_string(status));
  lines.push_back(written);
  MessageBox(p.waits, ErrorCaption(), lines);
}

// The current tenant's card until Esc; the screen under it and the caller's window come back.
void GetManInfo(Program& p) {
  Register& reg = p.reg;
  Waits& waits = p.waits;
  if (reg.dist == nullptr) return;
  constexpr Rect card{11, 3, 68, 17};
  text_info ti;
  gettextinfo(&ti);
  window(1, 1, 80, 25);
  const SavedArea under = SaveArea(card.left - 2, card.top - 2, card.right + 3, card.bottom + 2);
  textcolor(15);
  textbackground(7);
  DrawBox(kCardCaption.c_str(), card.left, card.top, card.right, card.bottom, TRUE);
  window(card.left + 1, card.top + 1, card.right - 1, card.bottom - 1);

  cprint(17, 2, kCardName.c_str());
  cprint(3, 3, FieldText(reg.dist->zLastName).c_str());
  cprint(21, 3, FieldText(reg.dist->zFirstName).c_str());
  cprint(37, 3, FieldText(reg.dist->zName).c_str());
  cprint(3, 5, kCardAddr.c_str());
  cprint(27, 5, FieldText(reg.dist->zAddr).c_str());
  cprint(10, 7, kCardTariffs.c_str());
  if (reg.dist->zUsl.gaz == TRUE) {
    cprint(12, 9, kCardGaz.c_str());
    cprint(12, 10, FieldText(reg.dist->zTar.gaz).c_str());
  }
  if (reg.dist->zUsl.water == TRUE) {
    cprint(23, 9, kCardWater.c_str());
    cprint(23, 10, FieldText(reg.dist->zTar.water).c_str());
  }
  if (reg.dist->zUsl.light == TRUE) {
    cprint(38, 9, kCardLight.c_str());
    cprint(38, 10, FieldText(reg.dist->zTar.light).c_str());
  }
  cprint(3, 12, kCardSum.c_str());
  char str[10];
  std::snprintf(str, sizeof str, "%d", static_cast<int>(reg.dist->zMonthInfo));
  cprint(23, 12, str);

  const WaitingFor closing(waits, Waiting::Esc);
  while (getKey() != 27) {
  }
  window(1, 1, 80, 25);
  RestoreArea(under);
  window(ti.winleft, ti.wintop, ti.winright, ti.winbottom);
}
