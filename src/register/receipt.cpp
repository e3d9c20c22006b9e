// The receipt: its text, its file name and its numbers.
#include "register/receipt.h"

#include <array>
#include <cstdio>

#include "base/cp866.h"

namespace {

// The receipt's lines in code page 866, each its own format; joined by "\n" they are the
// whole text, whose line ends become CR LF.
const std::string kReceiptLineFormats[kReceiptLines] = {
    "\t\t" + cp866::fromUtf8("Квитанция #%u"),
    cp866::fromUtf8("ФИО квартиросъемщика: %10s %10s %10s"),
    cp866::fromUtf8("Адрес места жительства: %15s"),
    cp866::fromUtf8("Тарифы на услуги:"),
    cp866::fromUtf8("Газ     Вода    Свет"),
    "%-5s   %-5s   %-5s",
    cp866::fromUtf8("К оплате за месяц: %5d"),
};

template <typename... Args>
std::string formatted(const std::string& format, Args... args) {
  const int length = std::snprintf(nullptr, 0, format.c_str(), args...);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), args...);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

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

std::array<std::string, kReceiptLines> ReceiptLines(const TenantRecord& r, unsigned number) {
  const std::string last = FieldText(r.zLastName), first = FieldText(r.zFirstName);
  const std::string middle = FieldText(r.zName), addr = FieldText(r.zAddr);
  const std::string gaz = FieldText(r.zTar.gaz), water = FieldText(r.zTar.water);
  const std::string light = FieldText(r.zTar.light);
  const std::string* f = kReceiptLineFormats;
  return {formatted(f[0], number),
          formatted(f[1], last.c_str(), first.c_str(), middle.c_str()),
          formatted(f[2], addr.c_str()),
          f[3],
          f[4],
          formatted(f[5], gaz.c_str(), water.c_str(), light.c_str()),
          formatted(f[6], static_cast<int>(r.zMonthInfo))};
}

std::string ReceiptText(const TenantRecord& r, unsigned number) {
  std::string text;
  text.reserve(232);
  bool first = true;
  for (const std::string& line : ReceiptLines(r, number)) {
    if (!first) text += "\r\n";
    first = false;
    // a line end within a field is written as the format's own are
    for (char c : line) {
      if (c == '\n') text += '\r';
      text += c;
    }
  }
  return text;
}
