// The register in a terminal: a tenant typed in Cyrillic, its glyphs on screen and its bytes
// in the register file, and the register keys as the terminal sends them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vt.h"
#include "files.h"

using vt::repeat;
using vt::Session;
using vt::currentRow;

namespace {

const std::string kInsert = "\x1b[2~", kDelete = "\x1b[3~", kF2 = "\x1bOQ", kF7 = "\x1b[18~";

// xterm-256 indices of the register's colours: the frame, caption and cleared interior (w),
// the column header (k hot letter, b the rest), a plain row (n), the current row (c), the
// shadow (s) and the desktop (d).
const vt::Legend kLegend = {{'w', {231, 127}}, {'k', {203, 127}}, {'b', {16, 127}},
                            {'n', {37, 127}},  {'c', {87, 16}},   {'s', {240, 16}},
                            {'d', {19, 248}}};

std::string n(int count, char c) { return std::string(static_cast<std::size_t>(count), c); }

// A record row as the window shows it: the four texts padded to 13, 13, 13 and 24 cells.
std::string rowOf(const std::string& last, const std::string& first, const std::string& middle,
                  const std::string& addr) {
  auto pad = [](const std::string& utf8, int width) {
    int cells = 0;
    for (unsigned char c : utf8) cells += (c & 0xC0) != 0x80;
    return utf8 + std::string(static_cast<std::size_t>(width - cells), ' ');
  };
  return pad(last, 13) + " " + pad(first, 13) + " " + pad(middle, 13) + " " + pad(addr, 24);
}

// The keys of a whole tenant who receives no service.
std::string tenantKeys(const std::string& last) { return kInsert + last + "\r\r\r\rn\rn\rn\r"; }

bool rowShows(const Session& s, int row, const std::string& last) {
  return textAt(s, 6, row, 66) == rowOf(last, "", "", "");
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
  const std::string bytes = files::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// A text field of a record image: the text, its NUL, then the blanks and zeros a new record
// holds behind it.
void putField(std::vector<std::uint8_t>& image, std::size_t at, std::size_t size,
              std::vector<std::uint8_t> text) {
  for (std::size_t i = 0; i < size; ++i) image[at + i] = ' ';
  for (std::size_t i = 0; i < text.size(); ++i) image[at + i] = text[i];
  image[at + text.size()] = 0;
}

TEST(RegisterE2e, ACyrillicTenantShowsItsGlyphsAndIsStoredInCodePage866) {
  Session s;
  ASSERT_TRUE(s.waitFor([&] { return started(s); }));
  EXPECT_FALSE(s.cursorVisible());
  s.send(kInsert);
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 5, 7); }))
      << "the last name is typed on row 7 with the cursor shown";
  s.send("Иванов\r");
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 19, 7); }));
  EXPECT_EQ(textAt(s, 6, 7, 6), "Иванов");
  s.send("Пётр\rСергеевич\rул. Ленина 5\r");
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(7).find("More info") != std::string::npos; }))
      << s.rowText(7);
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 29, 10); })) << "the gas question";
  EXPECT_EQ(textAt(s, 19, 9, 25), "Предоставляемые услуги:  ");
  EXPECT_EQ(textAt(s, 19, 10, 43), "Газ(Y/N):      Вода(Y/N):     Свет(Y/N):   ");
  s.send("y\rn\ry\r");
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 24, 13); })) << "the gas tariff";
  EXPECT_EQ(textAt(s, 19, 12, 18), "Тарифы на услуги: ");
  EXPECT_EQ(textAt(s, 19, 13, 5), "Газ: ");
  s.send("100\r");
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 55, 13); })) << "water skipped: light";
  EXPECT_EQ(textAt(s, 34, 13, 5), std::string(5, ' ')) << "no water label";
  s.send("25\r");
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(9).find("Предоставляемые") == std::string::npos; }));
  EXPECT_FALSE(s.cursorVisible()) << "hidden once the entry is over";

  const std::string caption = "Информация о квартиросъемщиках";
  const std::string header = "Фамилия       Имя           Отчество         Адрес проживания";
  const std::string tenant = rowOf("Иванов", "Пётр", "Сергеевич", "ул. Ленина 5");
  EXPECT_TRUE(vt::screenIs(
      s, 4,
      {"░░░╔═" + caption + repeat("═", 37) + "╗" + repeat("░", 7),
       "░░░║ " + header + std::string(6, ' ') + "║" + repeat("░", 7),
       "░░░║ " + repeat("─", 66) + " ║" + repeat("░", 7),
       "░░░║ " + tenant + " ║" + repeat("░", 7),
       "░░░║ " + std::string(66, ' ') + " ║" + repeat("░", 7)},
      {n(3, 'd') + n(70, 'w') + n(7, 'd'),
       n(3, 'd') + "wwk" + n(13, 'b') + "k" + n(13, 'b') + "k" + n(16, 'b') + "k" + n(16, 'b') +
           n(6, 'w') + "ss" + n(5, 'd'),
       n(3, 'd') + "ww" + n(67, 'b') + "wss" + n(5, 'd'),
       n(3, 'd') + "ww" + n(66, 'c') + "wwss" + n(5, 'd'),
       n(3, 'd') + n(70, 'w') + "ss" + n(5, 'd')},
      kLegend));

  s.send(kF2);  // no file yet: the name is asked for
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 30, 9); }));
  s.send("жильцы.reg\r");
  const std::string path = s.dir() + "/жильцы.reg";
  ASSERT_TRUE(s.waitFor([&] { return std::filesystem::exists(path); }));
  EXPECT_FALSE(s.cursorVisible());

  std::vector<std::uint8_t> image(96, 0);
  putField(image, 0, 10, {0x88, 0xA2, 0xA0, 0xAD, 0xAE, 0xA2});  // Иванов
  putField(image, 13, 10, {0x8F, 0xF1, 0xE2, 0xE0});             // Пётр
  putField(image, 26, 10, {0x91, 0xA5, 0xE0, 0xA3, 0xA5, 0xA5, 0xA2, 0xA8, 0xE7});  // Сергеевич
  putField(image, 39, 25,
           {0xE3, 0xAB, '.', ' ', 0x8B, 0xA5, 0xAD, 0xA8, 0xAD, 0xA0, ' ', '5'});  // ул. Ленина 5
  image[64] = 1;  // gas and light, not water
  image[68] = 1;
  putField(image, 70, 5, {'1', '0', '0'});
  putField(image, 75, 5, {});
  putField(image, 80, 5, {'2', '5'});
  putField(image, 85, 5, {'G', 'L'});
  image[90] = 125;
  image.insert(image.begin(), {1, 0});
  EXPECT_EQ(bytesOf(path), image);
}

TEST(RegisterE2e, UpDownInsertDeleteAndFindAsTheTerminalSendsThem) {
  Session s;
  ASSERT_TRUE(s.waitFor([&] { return started(s); }));
  s.send(tenantKeys("Иванов") + tenantKeys("Петров") + tenantKeys("Сидоров"));
  ASSERT_TRUE(s.waitFor([&] { return rowShows(s, 9, "Сидоров") && currentRow(s) == 9; }))
      << s.rowText(9);
  EXPECT_TRUE(rowShows(s, 7, "Иванов"));
  EXPECT_TRUE(rowShows(s, 8, "Петров"));
  EXPECT_EQ(s.cell(6, 7).fg, 37) << "a plain row: cyan on magenta";
  EXPECT_EQ(s.cell(6, 7).bg, 127);

  // Up and Down in both the normal and the keypad transmit forms.
  struct Move {
    const char* keys;
    int row;
  };
  for (const Move& m : {Move{"\x1b[A", 8}, Move{"\x1bOA", 7}, Move{"\x1bOA", 7},
                        Move{"\x1bOB", 8}, Move{"\x1b[B", 9}, Move{"\x1b[B", 9},
                        Move{"\x1b[A", 8}}) {
    SCOPED_TRACE(m.keys + 1);
    s.send(m.keys);
    s.waitFor([&] { return currentRow(s) == m.row; });
    s.settle(200);  // a move that must change nothing has had its time to show
    EXPECT_EQ(currentRow(s), m.row);
  }

  s.send(kDelete);  // Петров goes; Сидоров moves up into his row
  ASSERT_TRUE(s.waitFor([&] { return rowShows(s, 8, "Сидоров"); })) << s.rowText(8);
  EXPECT_EQ(currentRow(s), 8);
  EXPECT_TRUE(rowShows(s, 7, "Иванов"));
  EXPECT_TRUE(rowShows(s, 9, ""));

  s.send(kF7);
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 30, 9); }));
  EXPECT_EQ(textAt(s, 15, 7, 13), "╔═Find record");
  EXPECT_EQ(textAt(s, 17, 9, 12), "Enter title:");
  s.send("Сидоров\r");  // found: on the top row, Иванов above the window
  ASSERT_TRUE(s.waitFor([&] { return rowShows(s, 7, "Сидоров"); })) << s.rowText(7);
  EXPECT_EQ(currentRow(s), 7);
  EXPECT_TRUE(rowShows(s, 8, ""));
  EXPECT_FALSE(s.cursorVisible());
  s.send("\x1bOA");  // and Up scrolls him back into view
  ASSERT_TRUE(s.waitFor([&] { return rowShows(s, 7, "Иванов"); })) << s.rowText(7);
  EXPECT_EQ(currentRow(s), 7);
  EXPECT_TRUE(rowShows(s, 8, "Сидоров"));
}

}  // namespace
