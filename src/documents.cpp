// The receipt file and the tenant card.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/cp866.h"
#include "io.h"
#include "main.h"
#include "record.h"
#include "window.h"

std::uint32_t randomState = 1;

namespace {

// The receipt's lines in code page 866, joined by "\n"; the line ends become CR LF when written.
const std::string kReceiptFormat =
    "\t\t" + cp866::fromUtf8("Квитанция #%u") + "\n" +
    cp866::fromUtf8("ФИО квартиросъемщика: %10s %10s %10s") + "\n" +
    cp866::fromUtf8("Адрес места жительства: %15s") + "\n" +
    cp866::fromUtf8("Тарифы на услуги:") + "\n" +
    cp866::fromUtf8("Газ     Вода    Свет") + "\n" +
    "%-5s   %-5s   %-5s\n" +
    cp866::fromUtf8("К оплате за месяц: %5d");

const std::string kCardCaption = cp866::fromUtf8("Карточка квартиросъемщика");
const std::string kCardName = cp866::fromUtf8("~ФИО квартиросъемщика:~");
const std::string kCardAddr = cp866::fromUtf8("~Адрес места жительства:~");
const std::string kCardTariffs = cp866::fromUtf8("~Тарифы на предоставляемые  услуги:~");
const std::string kCardGaz = cp866::fromUtf8("~Газ~");
const std::string kCardWater = cp866::fromUtf8("~Вода~");
const std::string kCardLight = cp866::fromUtf8("~Свет~");
const std::string kCardSum = cp866::fromUtf8("~К оплате за месяц:~");

// The receipt file's name: at most 8 characters of the last name and ".txt". A "/" would
// lead into another directory, so it becomes "_"; the name is stored in UTF-8.
std::string ReceiptName(const CVarsel& r) {
  std::string name = FieldText(r.zLastName).substr(0, 8);
  for (char& c : name)
    if (c == '/') c = '_';
  return cp866::toUtf8(name) + ".txt";
}

// The receipt text of a record with its number, lines ending in CR LF, the last one bare.
std::string ReceiptText(const CVarsel& r, unsigned number) {
  const std::string last = FieldText(r.zLastName), first = FieldText(r.zFirstName);
  const std::string middle = FieldText(r.zName), addr = FieldText(r.zAddr);
  const std::string gaz = FieldText(r.zTar.gaz), water = FieldText(r.zTar.water);
  const std::string light = FieldText(r.zTar.light);
  auto format = [&](char* out, std::size_t size) {
    return std::snprintf(out, size, kReceiptFormat.c_str(), number, last.c_str(), first.c_str(),
                         middle.c_str(), addr.c_str(), gaz.c_str(), water.c_str(), light.c_str(),
                         static_cast<int>(r.zMonthInfo));
  };
  const int length = format(nullptr, 0);
  if (length <= 0) return {};
  std::string plain(static_cast<std::size_t>(length) + 1, '\0');
  format(plain.data(), plain.size());
  plain.resize(static_cast<std::size_t>(length));
  std::string text;
  for (char c : plain) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

namespace schet {

// The generator behind the receipt numbers: 0 to 32767, the same sequence in every run.
// Its own, not the C library's, so that the numbers never depend on the platform.
int rand() {
  randomState = randomState * 22695477u + 1u;
  return static_cast<int>((randomState >> 16) & 0x7FFF);
}

}  // namespace schet

// A number from 0 to n - 1; the product is taken in 32 bits, as the receipt numbers need.
int random(int n) {
  const auto product = static_cast<std::uint32_t>(schet::rand()) * static_cast<std::uint32_t>(n);
  return static_cast<std::int32_t>(product) / 32768;
}

// Writes the current tenant's receipt to its file, replacing any file of that name. A file
// that cannot be created takes no number.
void GenerateSchet() {
  if (dist == nullptr) return;
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(ReceiptName(*dist).c_str(), "wb"));
  if (!in) return;
  const std::string text = ReceiptText(*dist, static_cast<unsigned>(random(65000)));
  std::fwrite(text.data(), 1, text.size(), in.get());
}

// The current tenant's card until Esc; the screen under it and the caller's window come back.
void GetManInfo() {
  if (dist == nullptr) return;
  const int left = 11, top = 3, right = 68, bottom = 17;
  text_info ti;
  gettextinfo(&ti);
  window(1, 1, 80, 25);
  const SavedArea under = SaveArea(left - 2, top - 2, right + 3, bottom + 2);
  textcolor(15);
  textbackground(7);
  DrawBox(kCardCaption.c_str(), left, top, right, bottom, TRUE);
  window(left + 1, top + 1, right - 1, bottom - 1);

  cprint(17, 2, kCardName.c_str());
  cprint(3, 3, FieldText(dist->zLastName).c_str());
  cprint(21, 3, FieldText(dist->zFirstName).c_str());
  cprint(37, 3, FieldText(dist->zName).c_str());
  cprint(3, 5, kCardAddr.c_str());
  cprint(27, 5, FieldText(dist->zAddr).c_str());
  cprint(10, 7, kCardTariffs.c_str());
  if (dist->zUsl.gaz == TRUE) {
    cprint(12, 9, kCardGaz.c_str());
    cprint(12, 10, FieldText(dist->zTar.gaz).c_str());
  }
  if (dist->zUsl.water == TRUE) {
    cprint(23, 9, kCardWater.c_str());
    cprint(23, 10, FieldText(dist->zTar.water).c_str());
  }
  if (dist->zUsl.light == TRUE) {
    cprint(38, 9, kCardLight.c_str());
    cprint(38, 10, FieldText(dist->zTar.light).c_str());
  }
  cprint(3, 12, kCardSum.c_str());
  char str[10];
  std::snprintf(str, sizeof str, "%d", static_cast<int>(dist->zMonthInfo));
  cprint(23, 12, str);

  while (getKey() != 27) {
  }
  window(1, 1, 80, 25);
  RestoreArea(under);
  window(ti.winleft, ti.wintop, ti.winright, ti.winbottom);
}
