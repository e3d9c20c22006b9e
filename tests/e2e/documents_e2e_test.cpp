// The documents in a terminal: receipt files named in Cyrillic on disk, and the tenant card.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/cp866.h"
#include "vt.h"
#include "files.h"

using vt::Session;
using vt::rowHas;

namespace {

const std::string kInsert = "\x1b[2~", kF4 = "\x1bOS", kF5 = "\x1b[15~";
const std::string kIvanov = kInsert + "Иванов\rПётр\rСергеевич\rул. Ленина 5\ry\rn\ry\r100\r25\r";

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

using files::ReadFile;

// The receipt as it should be on disk: two tabs, the lines in code page 866 joined by CR LF,
// no line end after the last.
std::string receipt(const std::vector<std::string>& utf8Lines) {
  std::string out = "\t\t";
  for (const std::string& line : utf8Lines) {
    if (&line != &utf8Lines.front()) out += "\r\n";
    out += cp866::fromUtf8(line);
  }
  return out;
}

// Starts a run and types the tenant of `keys`; fails the test when its row does not show.
void startWithTenant(Session& s, const std::string& keys, const std::string& lastName) {
  ASSERT_TRUE(s.waitFor([&] { return started(s); }));
  s.send(keys);
  ASSERT_TRUE(s.waitFor([&] { return rowHas(s, 7, lastName) && !s.cursorVisible(); }))
      << s.rowText(7);
}

TEST(DocumentsE2e, F5WritesTheReceiptToAFileNamedByTheLastNameInCyrillic) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(startWithTenant(s, kIvanov, "Иванов"));
  s.send(kF5);
  const std::string first = s.dir() + "/Иванов.txt";
  const std::string expected = receipt({"Квитанция #686",
                                        "ФИО квартиросъемщика:     Иванов       Пётр  Сергеевич",
                                        "Адрес места жительства:    ул. Ленина 5",
                                        "Тарифы на услуги:",
                                        "Газ     Вода    Свет",
                                        "100" + blanks(13) + "25   ",
                                        "К оплате за месяц:   125"});
  ASSERT_TRUE(s.waitFor([&] { return !ReadFile(first).empty(); }));
  EXPECT_EQ(ReadFile(first), expected);

  // The second receipt of the run, for a 12-letter name: its first 8 letters name the file.
  s.send(kInsert + "Константинов\r\r\r\rn\rn\rn\r");
  ASSERT_TRUE(s.waitFor([&] { return rowHas(s, 8, "Константинов") && !s.cursorVisible(); }));
  s.send(kF5);
  const std::string second = s.dir() + "/Констант.txt";
  const std::string expectedSecond =
      receipt({"Квитанция #257",
               "ФИО квартиросъемщика: Константинов" + blanks(22),  // two empty names
               "Адрес места жительства: " + blanks(15),
               "Тарифы на услуги:",
               "Газ     Вода    Свет",
               blanks(21),  // no service: three empty tariffs
               "К оплате за месяц:     0"});
  ASSERT_TRUE(s.waitFor([&] { return !ReadFile(second).empty(); }));
  EXPECT_EQ(ReadFile(second), expectedSecond);
  EXPECT_EQ(ReadFile(first), expected) << "the first receipt is left alone";
}

// A row of `width` blank cells with UTF-8 texts placed from 1-based columns.
std::string cells(int width, const std::vector<std::pair<int, std::string>>& texts) {
  std::vector<std::string> row(static_cast<std::size_t>(width), " ");
  for (const auto& [col, text] : texts) {
    std::size_t at = static_cast<std::size_t>(col - 1);
    for (std::size_t i = 0; i < text.size(); ++at) {
      std::size_t len = 1;
      while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80)
        ++len;
      row[at] = text.substr(i, len);
      i += len;
    }
  }
  std::string out;
  for (const std::string& c : row) out += c;
  return out;
}

TEST(DocumentsE2e, F4ShowsTheCardWhichOnlyEscClosesAndTheScreenComesBack) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(startWithTenant(s, kIvanov, "Иванов"));
  const std::vector<std::string> before = wholeScreen(s);
  s.send(kF4);
  ASSERT_TRUE(s.waitFor([&] { return rowHas(s, 3, "╔═Карточка квартиросъемщика═"); }))
      << s.rowText(3);

  std::vector<std::string> inside;
  for (int row = 4; row <= 16; ++row) {
    std::string line;
    for (int col = 12; col <= 67; ++col) line += s.cell(col, row).text;
    inside.push_back(line);
  }
  const std::vector<std::string> card = {
      cells(56, {}),
      cells(56, {{17, "ФИО квартиросъемщика:"}}),
      cells(56, {{3, "Иванов"}, {21, "Пётр"}, {37, "Сергеевич"}}),
      cells(56, {}),
      cells(56, {{3, "Адрес места жительства:"}, {27, "ул. Ленина 5"}}),
      cells(56, {}),
      cells(56, {{10, "Тарифы на предоставляемые  услуги:"}}),
      cells(56, {}),
      cells(56, {{12, "Газ"}, {38, "Свет"}}),  // no water: nothing at column 23
      cells(56, {{12, "100"}, {38, "25"}}),
      cells(56, {}),
      cells(56, {{3, "К оплате за месяц:"}, {23, "125"}}),
      cells(56, {})};
  EXPECT_EQ(inside, card);
  EXPECT_EQ(s.cell(28, 5).fg, 203) << "labels in light red";
  EXPECT_EQ(s.cell(14, 6).fg, 16) << "values in black";
  EXPECT_EQ(s.cell(14, 6).bg, 248);
  EXPECT_EQ(s.cell(11, 3).fg, 231) << "a white frame";
  EXPECT_EQ(s.cell(70, 10).bg, 16) << "the shadow";

  s.send("\r");  // Enter and other keys leave the card open
  s.send("x");
  s.settle();
  EXPECT_TRUE(rowHas(s, 3, "Карточка квартиросъемщика"));
  s.send("\x1b");
  EXPECT_TRUE(s.waitFor([&] { return wholeScreen(s) == before; }));
  EXPECT_EQ(wholeScreen(s), before);
}

}  // namespace
