// The receipt file and the tenant card.
#include "documents.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "file_dialog.h"
#include "io.h"
#include "record.h"
#include "row24.h"
#include "register/cp866.h"
#include "register/journal.h"
#include "register/receipt.h"
#include "register/receipt_file.h"
#include "register/receipt_numbers.h"
#include "waiting.h"
#include "window.h"
#include "write_failure.h"


namespace {

// Converted once at start-up, because the console's cells hold CP866 bytes while the source is
// UTF-8.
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

// The register whose sequence numbers its receipts: the file last read or written, else the
// name it will be saved under; "" for a register without a file.
std::string receiptsRegister() {
  if (!reg.lastFile.empty()) return ResolvedPath(reg.lastFile);
  return hasNoFile() ? std::string() : ResolvedPath(registerPath());
}

}  // namespace

// Writes the current tenant's receipt to its file: over that tenant's earlier receipt, else
// under the next free name, never over another tenant's receipt or any other file; row 24
// tells the name written. Its number is the register's next one, reserved and synced before
// the file is written. A receipt that cannot be written says why in a box and takes no
// number.
void GenerateSchet() {
  if (reg.dist == nullptr) return;
  NumberBlock number;
  if (!ReserveReceiptNumbers(ReceiptSequenceFolder(), receiptsRegister(), 1, number)) {
    const int error = errno;
    MessageBox(ErrorCaption(), {kNoNumber, cp866::fromUtf8(number.file), WriteFailureText(error)});
    return;
  }
  const std::string text = ReceiptText(*reg.dist, number.numbers[0]);
  std::string name;
  bool placed = false;
  if (WriteReceipt("", *reg.dist, text, name, {}, true, &placed)) {
    SetRow24Note(cp866::fromUtf8("Квитанция: ") + cp866::shownFromUtf8(name));
    return;
  }
  const int error = errno;
  // a receipt that stands although its folder could not be synced keeps its number; could
  // the number not be put back, it is a gap
  if (placed) number.used = 1;
  (void)PutBackReceiptNumbers(number);
  MessageBox(ErrorCaption(), {kReceiptFailed, cp866::fromUtf8(name), WriteFailureText(error)});
}

// The current tenant's card until Esc; the screen under it and the caller's window come back.
void GetManInfo() {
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

  const WaitingFor closing(Waiting::Esc);
  while (getKey() != 27) {
  }
  window(1, 1, 80, 25);
  RestoreArea(under);
  window(ti.winleft, ti.wintop, ti.winright, ti.winbottom);
}
