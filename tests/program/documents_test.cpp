// The receipt file and the tenant card.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "base/cp866.h"
#include "files/named_file.h"
#include "files/syscalls.h"
#include "harness.h"
#include "program/4_commands/documents.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/record.h"

using namespace harness;
namespace fs = std::filesystem;

namespace {

// A tenant as typed, in UTF-8; a null tariff is a service not received.
struct Tenant {
  // The one member without a default. An aggregate fills in order, so {"Ким"} sets just the last
  // name, and a second string would be the first name.
  const char* last;
  const char* first = "Иван";
  const char* middle = "Иванович";
  const char* addr = "ул. Мира 7";
  // Tariffs are typed text, not numbers, and go into char[5] fields: four characters at most, or
  // Put fails the test.
  const char* gaz = "120";
  const char* water = "45";
  const char* light = nullptr;
  // Nothing here adds the tariffs up: 165 is 120 + 45 written by hand. A test that changes a
  // tariff and wants a matching total must set this too.
  int sum = 165;
};

// N is deduced from the array itself, so the limit follows the record's field. Bytes behind the
// copied NUL keep what they held, which is why AddTenant clears the record first.
template <std::size_t N>
void Put(char (&field)[N], const char* utf8) {
  const std::string bytes = cp866::fromUtf8(utf8);
  // Checked after the conversion, because code page 866 takes one byte a letter where UTF-8 takes
  // two for Cyrillic: "Константинов" is 24 bytes as typed and 12 in the field. The strict
  // comparison leaves room for the NUL. On failure the assertion leaves only Put; the test goes on
  // with the field as it was.
  ASSERT_LT(bytes.size(), N) << utf8;
  std::memcpy(field, bytes.c_str(), bytes.size() + 1);
}

// Appends a tenant as entry leaves one: a cleared record with the typed texts over it.
CVarsel* AddTenant(const Tenant& t) {
  // EXPECT, not ASSERT: a fatal assertion returns without a value and would not compile in a
  // function that returns a pointer. The lines below count on the append having made the new
  // record the current one, reg.dist.
  EXPECT_TRUE(AppendRecord(reg));
  ClearRecordData(reg);
  Put(reg.dist->zLastName, t.last);
  Put(reg.dist->zFirstName, t.first);
  Put(reg.dist->zName, t.middle);
  Put(reg.dist->zAddr, t.addr);
  // Sets the flag and the tariff together. A null text turns the flag off and leaves the tariff as
  // ClearRecordData left it; an empty string would still count as a service received.
  auto service = [](BOOL& flag, char (&tariff)[5], const char* text) {
    flag = text != nullptr ? TRUE : FALSE;
    if (text != nullptr) Put(tariff, text);
  };
  service(reg.dist->zUsl.gaz, reg.dist->zTar.gaz, t.gaz);
  service(reg.dist->zUsl.water, reg.dist->zTar.water, t.water);
  service(reg.dist->zUsl.light, reg.dist->zTar.light, t.light);
  // The record keeps the sum in 16 bits, so a test's sum has to lie between -32768 and 32767; the
  // cast would hide anything larger.
  reg.dist->zMonthInfo = static_cast<std::int16_t>(t.sum);
  // Tests with several tenants keep this pointer and assign it to reg.dist to make that tenant
  // current again.
  return reg.dist;
}

// UTF-8 text to code page 866, with tabs, CRs and LFs kept as they are.
std::string Cp866(const std::string& utf8) {
  // The text is gathered into runs between control characters; each run is converted by itself and
  // the control byte goes in raw. Cutting at single bytes cannot split a letter, since no byte of
  // a multibyte UTF-8 character is below 0x80.
  std::string out, run;
  for (char c : utf8) {
    if (c == '\t' || c == '\r' || c == '\n') {
      out += cp866::fromUtf8(run) + c;
      run.clear();
    } else {
      run += c;
    }
  }
  // What follows the last control character is still waiting in run. The receipt's total line ends
  // without CR LF, so without this it would be lost.
  return out + cp866::fromUtf8(run);
}

// Code page 866 to UTF-8, with tabs kept as they are.
std::string Utf8(const std::string& bytes) {
  // The same run by run conversion as Cp866, but with the tab alone kept: ReceiptLines has already
  // cut the text at CR LF.
  std::string out, run;
  for (char c : bytes) {
    if (c == '\t') {
      out += cp866::toUtf8(run) + c;
      run.clear();
    } else {
      run += c;
    }
  }
  return out + cp866::toUtf8(run);
}

using files::ReadFile;

// The receipt's lines, in UTF-8, split at CR LF.
std::vector<std::string> ReceiptLines(const fs::path& path) {
  const std::string text = ReadFile(path);
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Each step resumes two bytes after the match, past both CR and LF.
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(Utf8(text.substr(from, at - from)));
  // The remainder is pushed even when empty, so the result has at least one line and [0] can be
  // read for an empty text. A receipt with six CR LFs gives seven lines; one more at the end would
  // give an eighth, which the size checks would catch.
  lines.push_back(Utf8(text.substr(from)));
  return lines;
}

// The names in the current directory.
std::set<std::string> Entries() {
  // A set, because directory_iterator promises no order. Folders are listed as well as files, so a
  // comparison with the whole set also catches anything left behind.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::current_path()))
    names.insert(e.path().filename().string());
  return names;
}

// Each test runs in a fresh directory of its own, where the receipts are created, with a
// state folder of its own, where the receipt numbers' sequences are kept.
class Documents : public harness::InTempDir {};

// ---- Receipt ----------------------------------------------------------------------------

TEST_F(Documents, ReceiptNumbersGoOnFromRunToRunOneSequencePerRegister) {
  // Copies its arguments: the check runs when the script reaches it, long after this lambda has
  // returned, and references to its parameters would dangle by then.
  auto numbered = [](const char* file, const char* number) {
    return Check([=] {
      EXPECT_EQ(ReceiptLines(file)[0], "\t\tКвитанция #" + std::string(number));
    });
  };
  // a register without a file: the DOS program's first numbers, then on in the next run
  AddTenant({"Иванов"});
  // F5 and Ctrl+S both print the same tenant, so the second receipt replaces the first in the same
  // file with the next number.
  RunProgram(Script(keys::F(5), numbered("Иванов.txt", "686"), keys::Ctrl('s'),
                    numbered("Иванов.txt", "257"), keys::Alt('x')));
  FreshProgram();
  AddTenant({"Петров"});
  RunProgram(Script(keys::Alt('r'), numbered("Петров.txt", "21784"), keys::Alt('x')));

  // a register with a file has a sequence of its own, whatever name leads to it
  FreshProgram();
  // The register now has a name, so counting starts again at 686 although the nameless sequence
  // has already reached 21784.
  AddTenant({"Сидоров"});
  std::strcpy(reg.fname, "reg.dat");
  RunProgram(Script(keys::F(5), numbered("Сидоров.txt", "686"), keys::Alt('x')));
  FreshProgram();
  AddTenant({"Сидоров"});
  // The folder has to exist for the path "sub/../r.dat" to resolve at all.
  fs::create_directory("sub");
  std::strcpy(reg.fname, "sub/../r.dat");
  std::ofstream("reg.dat").put('x');
  // The name now leads to reg.dat through a detour and a link. The expected 257, not 686, shows
  // that the sequence belongs to the file reached and not to the spelling of its name.
  ASSERT_EQ(symlink("reg.dat", "r.dat"), 0);
  RunProgram(Script(keys::F(5), numbered("Сидоров.txt", "257"), keys::Alt('x')));
}

TEST_F(Documents, ReceiptWithoutAPlaceForItsNumberIsNotWritten) {
  AddTenant({"Иванов"});
  ASSERT_TRUE(fs::create_directories(state + "/tenants"));
  // A plain file where a folder is needed makes it impossible to keep a sequence under it.
  std::ofstream(state + "/tenants/receipt-numbers") << "not a folder";
  UseScript(Script(Check([] { EXPECT_EQ(RowText(12, 20, 60), "Не удалось взять номер квитанции из файла"); }),
                   Key(keys::kEsc)));
  // Called directly, without the main loop. The error box waits for a key, so the script must be
  // in place beforehand, and ScriptDone then proves that the box did open and took the Esc.
  GenerateSchet(program);
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(Entries(), std::set<std::string>{}) << "no receipt without a number kept";
}

TEST_F(Documents, ReceiptFileHoldsTheTextByteForByte) {
  AddTenant({"Иванов"});
  GenerateSchet(program);
  // Names are right-aligned in ten columns after a space, the address in fifteen: "Иванов" gets 4
  // blanks and the separator, five in all; the ten characters of "ул. Мира 7" get 5 and the
  // separator, six in all. The last line has no CR LF.
  EXPECT_EQ(ReadFile("Иванов.txt"),
            Cp866("\t\tКвитанция #686\r\n"
                  "ФИО квартиросъемщика:     Иванов       Иван   Иванович\r\n"
                  "Адрес места жительства:      ул. Мира 7\r\n"
                  "Тарифы на услуги:\r\n"
                  "Газ     Вода    Свет\r\n"
                  "120     45           \r\n"
                  "К оплате за месяц:   165"));
}

TEST_F(Documents, ReceiptFileNameComesFromTheLastName) {
  struct Case {
    const char* last;
    const char* file;
  };
  // The name is the first eight characters, counted as characters and not as UTF-8 bytes. A slash
  // becomes an underscore, an empty name becomes one underscore, and ".." simply gets the
  // extension, which gives three dots before "txt".
  const Case cases[] = {
      {"Abcdefghijkl", "Abcdefgh.txt"}, {"Ким", "Ким.txt"},   {"", "_.txt"},
      {"Александровы", "Александ.txt"}, {"..", "...txt"},     {"a/b", "a_b.txt"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    FreshProgram();
    // Entries() is compared with the exact set of names, so each case needs a folder free of the
    // receipts of the cases before it.
    const fs::path sub = fs::path(dir) / std::to_string(n++);
    fs::create_directory(sub);
    fs::current_path(sub);
    fs::create_directory("a");  // where an unmended "a/b" would land
    AddTenant({c.last});
    GenerateSchet(program);
    EXPECT_EQ(Entries(), (std::set<std::string>{"a", c.file}));
    EXPECT_TRUE(fs::is_empty("a"));
    // rfind from position 0 is a "starts with" test. The number itself is left open, because the
    // sequence runs on from case to case.
    EXPECT_EQ(ReceiptLines(c.file)[0].rfind("\t\tКвитанция #", 0), 0u);
    fs::current_path(dir);
  }
}

TEST_F(Documents, LastNamesSharingEightCharactersKeepTheirOwnReceiptsAndAReprintReplacesItsOwn) {
  // Both last names are cut to "Petrovsk", so the two tenants compete for one file name.
  CVarsel* first = AddTenant({"Petrovskiy", "Ivan", "Ivanovich", "Bolshaya Sadovaya 302-50"});
  CVarsel* second = AddTenant({"Petrovskaya", "Anna"});
  const std::vector<std::uint8_t> screen = Snapshot();
  // F5 on each, then on each again: the numbers run on and each receipt stays its tenant's
  for (CVarsel* tenant : {first, second}) {
    reg.dist = tenant;
    GenerateSchet(program);
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"Petrovsk.txt", "Petrovsk.2.txt"}));
  EXPECT_EQ(ReceiptLines("Petrovsk.txt")[0], "\t\tКвитанция #686");
  EXPECT_EQ(ReceiptLines("Petrovsk.2.txt")[0], "\t\tКвитанция #257");
  // The reprints take new numbers, the third and fourth of the sequence, but must find their own
  // files again: the first tenant returns to Petrovsk.txt although Petrovsk.2.txt is newer.
  for (CVarsel* tenant : {first, second}) {
    reg.dist = tenant;
    GenerateSchet(program);
  }
  EXPECT_EQ(DiffSnapshot(screen, 24), "") << "nothing drawn but row 24";
  EXPECT_EQ(Row24Note(), "Квитанция: Petrovsk.2.txt") << "the last receipt written";
  EXPECT_EQ(Entries(), (std::set<std::string>{"Petrovsk.txt", "Petrovsk.2.txt"}));
  const std::vector<std::string> one = ReceiptLines("Petrovsk.txt");
  const std::vector<std::string> two = ReceiptLines("Petrovsk.2.txt");
  ASSERT_EQ(one.size(), 7u);
  ASSERT_EQ(two.size(), 7u);
  EXPECT_EQ(one[0], "\t\tКвитанция #21784");
  EXPECT_EQ(one[1], "ФИО квартиросъемщика: Petrovskiy       Ivan  Ivanovich");
  EXPECT_EQ(one[2], "Адрес места жительства: Bolshaya Sadovaya 302-50");
  EXPECT_EQ(two[0], "\t\tКвитанция #2162");
  // Eleven letters overflow the ten-column name field, which pushes the rest of the line right and
  // cuts nothing. The middle name is the default, since this tenant was given two names only.
  EXPECT_EQ(two[1], "ФИО квартиросъемщика: Petrovskaya       Anna   Иванович");
  EXPECT_EQ(two[6], "К оплате за месяц:   165");
}

// A file at a receipt's name that is not that tenant's receipt is never written over.
TEST_F(Documents, AnyOtherFileAtTheNameIsKeptAndTheReceiptTakesTheNextName) {
  AddTenant({"Иванов"});
  // Two different obstacles, a folder at the first name and a foreign text file at the second, so
  // the receipt has to go on to the third.
  fs::create_directory("Иванов.txt");
  std::ofstream("Иванов.2.txt") << "notes";
  const std::vector<std::uint8_t> screen = Snapshot();
  GenerateSchet(program);
  EXPECT_EQ(DiffSnapshot(screen, 24), "") << "no box";
  EXPECT_EQ(Row24Note(), "Квитанция: Иванов.3.txt");
  EXPECT_TRUE(fs::is_empty("Иванов.txt"));
  EXPECT_EQ(ReadFile("Иванов.2.txt"), "notes");
  // Still the first number: passing over two taken names draws no extra ones.
  EXPECT_EQ(ReceiptLines("Иванов.3.txt")[0], "\t\tКвитанция #686");
}

TEST_F(Documents, ReceiptTariffsAndSum) {
  struct Case {
    const char *gaz, *water, *light;
    int sum;
    const char* tariffs;
    const char* total;
  };
  // Gas and water are left-aligned in eight columns and light in five, so the line is 21
  // characters even with no service. The total is right-aligned in five after a space: 0 gets four
  // blanks more, while -32768 needs six columns and is written whole.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 0, "                     ", "К оплате за месяц:     0"},
      {nullptr, "-5", nullptr, -5, "        -5           ", "К оплате за месяц:    -5"},
      {"9999", "1234", "1112", 12345, "9999    1234    1112 ", "К оплате за месяц: 12345"},
      {"1", nullptr, "2", -32768, "1               2    ", "К оплате за месяц: -32768"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    // Only the program starts afresh, the folder stays. Each case has the same tenant name, so its
    // receipt replaces the previous one and is found at Ким.txt again.
    FreshProgram();
    Tenant t{"Ким"};
    t.gaz = c.gaz, t.water = c.water, t.light = c.light, t.sum = c.sum;
    AddTenant(t);
    GenerateSchet(program);
    const std::vector<std::string> lines = ReceiptLines("Ким.txt");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5], c.tariffs);
    EXPECT_EQ(lines[6], c.total);
  }
}

TEST_F(Documents, LongNamesAndAddressesAreWrittenWhole) {
  // Every text is longer than its minimum width: 12 letters against 10 for the names, 24
  // characters against 15 for the address.
  AddTenant({"Abcdefghijkl", "Константинов", "Мстиславович", "Бульвар Рокоссовского 12"});
  GenerateSchet(program);
  const std::vector<std::string> lines = ReceiptLines("Abcdefgh.txt");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], "ФИО квартиросъемщика: Abcdefghijkl Константинов Мстиславович");
  EXPECT_EQ(lines[2], "Адрес места жительства: Бульвар Рокоссовского 12");
}

// A record loaded from a file may fill a text field to its last byte with no NUL.
TEST_F(Documents, FieldsWithoutTheirNulStopAtTheFieldsEnd) {
  AddTenant({"", "Petr", "Ivanovich"});
  // Copied with memcpy because Put insists on room for the NUL. The counts 13, 25 and 5 fill the
  // three fields exactly, so reading up to a NUL would run into the neighbouring fields.
  std::memcpy(reg.dist->zLastName, "ABCDEFGHIJKLM", 13);
  std::memcpy(reg.dist->zAddr, "Abcdefghijklmnopqrstuvwxy", 25);
  std::memcpy(reg.dist->zTar.gaz, "12345", 5);
  GenerateSchet(program);
  const std::vector<std::string> lines = ReceiptLines("ABCDEFGH.txt");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], "ФИО квартиросъемщика: ABCDEFGHIJKLM       Petr  Ivanovich");
  EXPECT_EQ(lines[2], "Адрес места жительства: Abcdefghijklmnopqrstuvwxy");
  EXPECT_EQ(lines[5], "12345   45           ");
}

TEST_F(Documents, EmptyRegisterWritesNoReceiptAndDrawsNoNumber) {
  // Were a key to open a box here, it would swallow the keys that follow. The 686 below shows that
  // neither attempt used up a number.
  RunProgram(Script(keys::F(5), keys::Alt('r'), keys::Alt('x')));
  EXPECT_TRUE(Entries().empty());
  AddTenant({"Иванов"});
  GenerateSchet(program);
  EXPECT_EQ(ReceiptLines("Иванов.txt")[0], "\t\tКвитанция #686");
}

TEST_F(Documents, ReceiptThatCannotBeCreatedSaysWhyWritesNothingAndDrawsNoNumber) {
  AddTenant({"Иванов"});
  // The first receipt takes 686, so the failed reprint would be the one to take 257.
  GenerateSchet(program);
  const std::string earlier = ReadFile("Иванов.txt");
  ASSERT_EQ(chmod("Иванов.txt", 0444), 0);  // the tenant's own receipt, write-protected
  UseScript(Script(Check([] {
                     // The three ranges match the lengths of their texts, 36, 10 and 22
                     // characters, each centred on the screen.
                     EXPECT_EQ(RowText(12, 23, 58), "Не удалось записать квитанцию в файл");
                     EXPECT_EQ(RowText(13, 36, 45), "Иванов.txt");
                     EXPECT_EQ(RowText(14, 30, 51), "Файл защищён от записи");
                     // cellAt takes the column first, RowText the row first: this is the first
                     // letter of the message on row 12.
                     EXPECT_EQ(console::cellAt(23, 12).attr, 0x4F);
                   }),
                   Key(keys::kEsc)));
  GenerateSchet(program);
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(ReadFile("Иванов.txt"), earlier);
  // The full listing also shows that no half-written or second receipt was left beside the old
  // one.
  EXPECT_EQ(Entries(), std::set<std::string>{"Иванов.txt"});
  ASSERT_EQ(chmod("Иванов.txt", 0644), 0);
  GenerateSchet(program);
  EXPECT_EQ(ReceiptLines("Иванов.txt")[0], "\t\tКвитанция #257") << "the failed receipt took no number";
}

TEST_F(Documents, AReceiptThatStandsThoughItsFolderCouldNotBeSyncedKeepsItsNumber) {
  AddTenant({"Иванов"});
  // the second folder sync of F5 is the receipt's (the first is its number's)
  static int folderSyncs;
  folderSyncs = 0;
  // Returning 0 lets a call through. The name is compared before the counter moves, so only folder
  // syncs count: the first passes, the second fails with EIO, later ones pass.
  sys::SetFault([](const char* call, const sys::Attempt&) { return std::strcmp(call, "fsync-folder") == 0 && ++folderSyncs == 2 ? EIO : 0; });
  UseScript(Script(Check([] { EXPECT_EQ(RowText(12, 23, 58), "Не удалось записать квитанцию в файл"); }),
                   Key(keys::kEsc)));
  GenerateSchet(program);
  // Removed before the second receipt, which has to be written without interference.
  sys::SetFault(nullptr);
  EXPECT_TRUE(ScriptDone());
  // The error box came up, yet the file is in place with its number. Giving 686 back would put it
  // on two receipts.
  EXPECT_EQ(ReceiptLines("Иванов.txt")[0], "\t\tКвитанция #686");
  AddTenant({"Петров"});
  GenerateSchet(program);
  EXPECT_EQ(ReceiptLines("Петров.txt")[0], "\t\tКвитанция #257") << "686 stands on a file";
}

// ---- Card -------------------------------------------------------------------------------

const Legend kCard = {{'w', 0x7F}, {'t', 0x70}, {'k', 0x7C}, {'s', 0x08}, {'d', 0x71}};

// Compares both the characters and their attributes, one legend letter per cell. The attributes
// show what the text cannot: "Иванов" has seven 't' cells for six letters, because a blank is
// written after the value in the value's colour.
TEST_F(Documents, CardShowsEveryLabelAndValueInPlace) {
  Tenant t{"Иванов"};
  t.addr = "Abcdefghijklmnopqrstuvwx";  // 24 characters: columns 38 to 61
  t.light = "30";
  t.sum = 195;
  AddTenant(t);
  RunProgram(Script(keys::F(4), Check([] {
    EXPECT_SCREEN(11, 3,
                  {
                      "╔═Карточка квартиросъемщика══════════════════════════════╗",
                      "║                                                        ║",
                      "║                ФИО квартиросъемщика:                   ║",
                      "║  Иванов            Иван            Иванович            ║",
                      "║                                                        ║",
                      "║  Адрес места жительства: Abcdefghijklmnopqrstuvwx      ║",
                      "║                                                        ║",
                      "║         Тарифы на предоставляемые  услуги:             ║",
                      "║                                                        ║",
                      "║           Газ        Вода           Свет               ║",
                      "║           120        45             30                 ║",
                      "║                                                        ║",
                      "║  К оплате за месяц:  195                               ║",
                      "║                                                        ║",
                      "╚════════════════════════════════════════════════════════╝",
                  },
                  {
                      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                      "wwwwwwwwwwwwwwwwwkkkkkkkkkkkkkkkkkkkkktwwwwwwwwwwwwwwwwwww",
                      "wwwtttttttwwwwwwwwwwwtttttwwwwwwwwwwwtttttttttwwwwwwwwwwww",
                      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                      "wwwkkkkkkkkkkkkkkkkkkkkkkkttttttttttttttttttttttttttwwwwww",
                      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                      "wwwwwwwwwwkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkktwwwwwwwwwwwww",
                      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                      "wwwwwwwwwwwwkkktwwwwwwwkkkktwwwwwwwwwwkkkktwwwwwwwwwwwwwww",
                      "wwwwwwwwwwwwttttwwwwwwwtttwwwwwwwwwwwwtttwwwwwwwwwwwwwwwww",
                      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                      "wwwkkkkkkkkkkkkkkkkkktwttttwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  },
                  kCard);
    // the shadow: two columns right of the box, one row under it, over the desktop
    for (int row = 4; row <= 17; ++row) EXPECT_SCREEN(69, row, {"░░░"}, {"ssd"}, kCard);
    // Columns 11 to 71: the shadow covers 12 to 70, and the desktop cell at each end proves that
    // it stops there.
    EXPECT_SCREEN(11, 18, {Repeat("░", 61)}, {"d" + std::string(59, 's') + "d"}, kCard);
  }), keys::kEsc, keys::Alt('x')));
}

TEST_F(Documents, CardShowsOnlyTheServicesReceived) {
  struct Case {
    const char *gaz, *water, *light;
    int sum;
    std::vector<std::string> text, attrs;  // screen rows 12, 13 and 15 from column 12
  };
  // Each service keeps its own column whether or not the others are shown: Вода stands at column
  // 34 without Газ, and Свет at 49 without Вода. A missing service leaves plain window cells, with
  // no trace of its label.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 0,
       {"                                                        ",
        "                                                        ",
        "  К оплате за месяц:  0                                 "},
       {"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "wwkkkkkkkkkkkkkkkkkktwttwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"}},
      {nullptr, "45", nullptr, -5,
       {"                      Вода                              ",
        "                      45                                ",
        "  К оплате за месяц:  -5                                "},
       {"wwwwwwwwwwwwwwwwwwwwwwkkkktwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "wwwwwwwwwwwwwwwwwwwwwwtttwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "wwkkkkkkkkkkkkkkkkkktwtttwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"}},
      {"7", nullptr, "-32", -32768,
       {"           Газ                       Свет              ",
        "           7                         -32                ",
        "  К оплате за месяц:  -32768                            "},
       {"wwwwwwwwwwwkkktwwwwwwwwwwwwwwwwwwwwwwkkkktwwwwwwwwwwwwww",
        "wwwwwwwwwwwttwwwwwwwwwwwwwwwwwwwwwwwwttttwwwwwwwwwwwwwww",
        "wwkkkkkkkkkkkkkkkkkktwtttttttwwwwwwwwwwwwwwwwwwwwwwwwwww"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sum);
    FreshProgram();
    Tenant t{"Иванов"};
    t.gaz = c.gaz, t.water = c.water, t.light = c.light, t.sum = c.sum;
    AddTenant(t);
    // Capturing c by reference is sound because GetManInfo plays the script to its end within this
    // turn of the loop.
    UseScript(Script(Check([&c] {
                       EXPECT_SCREEN(12, 12, {c.text[0], c.text[1]}, {c.attrs[0], c.attrs[1]},
                                     kCard);
                       EXPECT_SCREEN(12, 15, {c.text[2]}, {c.attrs[2]}, kCard);
                     }),
                     keys::kEsc));
    GetManInfo(program);
    EXPECT_TRUE(ScriptDone());
  }
}

// A record loaded from a file may fill a text field to its last byte with no NUL.
TEST_F(Documents, CardFieldsWithoutTheirNulStopAtTheFieldsEnd) {
  AddTenant({"", "Petr"});
  std::memcpy(reg.dist->zLastName, "ABCDEFGHIJKLM", 13);
  std::memcpy(reg.dist->zAddr, "Abcdefghijklmnopqrstuvwxy", 25);
  reg.dist->zUsl.gaz = TRUE;  // the byte behind the address, a face if read on
  UseScript(Script(Check([] {
                     // The thirteen letters and the blank after them take columns 14 to 27; the
                     // first name still begins at 32.
                     EXPECT_SCREEN(14, 6, {"ABCDEFGHIJKLM     Petr "}, {"ttttttttttttttwwwwttttt"},
                                   kCard);
                     // The address takes columns 38 to 62 and one blank follows; the four window
                     // cells after it must be untouched.
                     EXPECT_SCREEN(38, 8, {"Abcdefghijklmnopqrstuvwxy     "},
                                   {"ttttttttttttttttttttttttttwwww"}, kCard);
                   }),
                   keys::kEsc));
  GetManInfo(program);
}

TEST_F(Documents, OnlyEscClosesTheCardAndTheScreenComesBackExactly) {
  AddTenant({"Иванов"});
  std::vector<std::uint8_t> before;
  auto open = [] { EXPECT_EQ(RowText(3, 13, 37), "Карточка квартиросъемщика"); };
  // Alt+E opens the card, then Enter, Alt+X, minus, F4 and space must all be ignored: the first
  // Alt+X may not quit, and F4 may not open a second card. One Esc is enough to bring the screen
  // back. The snapshot is captured by reference because it is filled while the script runs.
  RunProgram(Script(Check([&] { before = Snapshot(); }), keys::Alt('e'), Check(open), keys::kEnter,
                    keys::Alt('x'), keys::Char('-'), keys::F(4), keys::Char(' '), Check(open),
                    keys::kEsc, Check([&] { EXPECT_EQ(DiffSnapshot(before), ""); }),
                    keys::Alt('x')));
}

TEST_F(Documents, CardGivesBackTheCallersWindow) {
  AddTenant({"Иванов"});
  // A window unlike the card's own, with the cursor placed inside it; gotoxy counts from the
  // window's corner, so 2, 3 is column 6, row 8 of the screen.
  window(5, 6, 40, 20);
  gotoxy(2, 3);
  const auto before = Snapshot();
  UseScript(Script(keys::kEnter, keys::kEsc));
  GetManInfo(program);
  EXPECT_EQ(DiffSnapshot(before), "");
  // The screen comparison cannot show the window bounds or the current attribute, so these are
  // asked for separately. If they stayed as the card set them, the caller's next output would land
  // in the wrong place or colour.
  text_info ti;
  gettextinfo(&ti);
  EXPECT_EQ(ti.winleft, 5);
  EXPECT_EQ(ti.wintop, 6);
  EXPECT_EQ(ti.winright, 40);
  EXPECT_EQ(ti.winbottom, 20);
  EXPECT_EQ(ti.attribute, 0x70);
}

TEST_F(Documents, EmptyRegisterShowsNoCard) {
  std::vector<std::uint8_t> before;
  // an open card would swallow the quit keys and wait past the end of the script
  RunProgram(Script(Check([&] { before = Snapshot(); }), keys::F(4), keys::Alt('e'), Check([&] {
                      EXPECT_EQ(DiffSnapshot(before), "");
                    }),
                    keys::Alt('x')));
}

}  // namespace
