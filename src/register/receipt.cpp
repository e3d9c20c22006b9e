// The receipt: its text, its file name and its numbers.
#include "register/receipt.h"

#include <cstdio>

#include "register/cp866.h"

namespace {

// The receipt's lines in code page 866, joined by "\n"; the line ends become CR LF.
const std::string kReceiptFormat =
    "\t\t" + cp866::fromUtf8("Квитанция #%u") + "\n" +
    cp866::fromUtf8("ФИО квартиросъемщика: %10s %10s %10s") + "\n" +
    cp866::fromUtf8("Адрес места жительства: %15s") + "\n" +
    cp866::fromUtf8("Тарифы на услуги:") + "\n" +
    cp866::fromUtf8("Газ     Вода    Свет") + "\n" +
    "%-5s   %-5s   %-5s\n" +
    cp866::fromUtf8("К оплате за месяц: %5d");

}  // namespace

// Steps the state modulo 2^32 and returns bits 16 to 30. From kReceiptSeed the state becomes
// 22695478, and the first result is 346.
int ReceiptRand(std::uint32_t& state) {
  state = state * 22695477u + 1u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

// Scales a draw of 0 to 32767 down to the range instead of taking a remainder. With n = 65000 the
// first draw, 346, gives 22490000 / 32768 = 686. The largest product, 2129855000, still fits a
// signed 32-bit value, so the results end at 64998.
int RandomBelow(std::uint32_t& state, int n) {
  const auto product = static_cast<std::uint32_t>(ReceiptRand(state)) * static_cast<std::uint32_t>(n);
  return static_cast<std::int32_t>(product) / 32768;
}

std::string ReceiptName(const TenantRecord& r) {
  // The cut comes before the conversion to UTF-8: here one byte is one character, so no letter is
  // split.
  std::string name = FieldText(r.zLastName).substr(0, 8);
  for (char& c : name)
    if (c == '/') c = '_';
  if (name.empty()) name = "_";  // never the hidden ".txt"
  return cp866::toUtf8(name) + ".txt";
}

std::string ReceiptText(const TenantRecord& r, unsigned number) {
  const std::string last = FieldText(r.zLastName), first = FieldText(r.zFirstName);
  const std::string middle = FieldText(r.zName), addr = FieldText(r.zAddr);
  const std::string gaz = FieldText(r.zTar.gaz), water = FieldText(r.zTar.water);
  const std::string light = FieldText(r.zTar.light);
  auto format = [&](char* out, std::size_t size) {
    return std::snprintf(out, size, kReceiptFormat.c_str(), number, last.c_str(), first.c_str(),
                         middle.c_str(), addr.c_str(), gaz.c_str(), water.c_str(), light.c_str(),
                         static_cast<int>(r.zMonthInfo));
  };
  // The first pass only measures; the second writes into a buffer with room for the NUL, which the
  // resize then removes.
  const int length = format(nullptr, 0);
  if (length <= 0) return {};
  std::string plain(static_cast<std::size_t>(length) + 1, '\0');
  format(plain.data(), plain.size());
  plain.resize(static_cast<std::size_t>(length));
  std::string text;
  // The format has six line ends, so eight spare bytes cover their added CRs.
  text.reserve(plain.size() + 8);
  for (char c : plain) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}
