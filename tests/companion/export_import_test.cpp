// export and import: the CSV and JSON a register gives, a typed register that comes back
// byte for byte, hostile CSV refused with its line and column, and SQLite loading the CSV.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "companion.h"
#include "console/keycodes.h"
#include "harness.h"
#include "register/register_file.h"

using namespace companion;

namespace {

// Drives tenants-file export and import on files in a temporary directory and compares whole
// outputs, messages and register bytes. The first test types a register into the full-screen
// program and shows that RegisterOf builds the same bytes, which lets the other tests make
// registers directly. The rest cover the CSV and JSON forms, refused input that must leave files
// untouched, append and replace, the limit on tenants, peak memory on huge lines, and loading by
// sqlite3. Export writes twelve columns, the last two derived from the others, and import needs
// only the first ten.
const std::string kHeader =
    "last_name,first_name,patronymic,address,gas,water,light,gas_tariff,water_tariff,"
    "light_tariff,services,monthly_sum\r\n";
const std::string kInputHeader =
    "last_name,first_name,patronymic,address,gas,water,light,gas_tariff,water_tariff,"
    "light_tariff\r\n";

// Tests use bare file names and compare Entries() with the exact list of files they expect, so
// each one relies on starting in an empty directory of its own.
class ExportImport : public InTempDir {};

// The keys that enter `t` in the program: Insert, the four texts, the answers, the tariffs.
std::vector<harness::Step> EntryKeys(const Tenant& t) {
  std::vector<harness::Step> steps = {harness::Key(keys::kInsert)};
  const auto field = [&](const std::string& text) {
    const auto typed = harness::Typed(text);
    steps.insert(steps.end(), typed.begin(), typed.end());
    steps.push_back(harness::Key(keys::kEnter));
  };
  for (const std::string* text : {&t.last, &t.first, &t.middle, &t.addr}) field(*text);
  for (bool yes : {t.gas, t.water, t.light}) field(yes ? "y" : "n");
  // A tariff is typed only for a service answered "y". With the answers n, y, n only the water
  // tariff follows; an extra one would be taken as the answer to some later prompt.
  if (t.gas) field(t.gasTariff);
  if (t.water) field(t.waterTariff);
  if (t.light) field(t.lightTariff);
  return steps;
}

// Types the tenants into the full-screen program and saves them with F2 as `name`.
void TypeRegister(const std::vector<Tenant>& tenants, const std::string& name) {
  harness::FreshProgram();
  harness::Script script;
  for (const Tenant& t : tenants) script.add(EntryKeys(t));
  // F2 starts the save, the typed name and Enter complete it, and Alt+X comes last, after the file
  // has been named.
  script.add(keys::F(2));
  script.add(harness::Typed(name));
  script.add(keys::kEnter);
  script.add(keys::Alt('x'));
  harness::RunProgram(script);
  harness::FreshProgram();
}

// Tenants whose texts take quotes, commas, spaces at both ends, box drawing and the longest
// texts, with every kind of answer, a tariff with a leading zero and one left empty under a
// yes; ten of them, so the count itself is a line-end byte.
std::vector<Tenant> Typical() {
  std::vector<Tenant> t = {
      {"Иванов", "Пётр", "Сергеевич", "ул. Ленина, 5, кв. 12", true, true, true, "100", "25", "7"},
      {"Д\"Артаньян", "Шарль, Огюст", " с пробелом ", "╔═╗ №5 ∙ ° ░▒▓ \"дом\"", false, true,
       false, "", "012", ""},
      {"Ёлкина-Яковл", "", "", "", false, false, false, "", "", ""},
      {"Ким", "Ли", "", "пр. Мира, 101, корп. 2", true, false, true, "", "", "9999"},
  };
  for (int i = 5; i <= 10; ++i) t.push_back(Numbered(i));
  return t;
}

TEST_F(ExportImport, ATypedRegisterExportedAndImportedIsTheSameFile) {
  TypeRegister(Typical(), "typed.dat");
  const std::string typed = ReadFile("typed.dat");
  ASSERT_EQ(typed.substr(0, 3), std::string("\r\n\0", 3)) << "ten tenants saved";
  ASSERT_EQ(typed, RegisterOf(Typical())) << "the program's entry is what the tests model";

  const std::vector<std::vector<std::string>> ways = {
      {}, {"--delimiter", ";", "--bom"}, {"--delimiter", "\t"}};
  for (const auto& way : ways) {
    std::vector<std::string> exportArgs = {"export", "typed.dat", "-o", "typed.csv", "--force"};
    exportArgs.insert(exportArgs.end(), way.begin(), way.end());
    ASSERT_EQ(Tool(exportArgs).status, 0);
    std::vector<std::string> importArgs = {"import", "typed.csv", "-o", "back.dat", "--force"};
    if (!way.empty()) importArgs.insert(importArgs.end(), way.begin(), way.begin() + 2);
    const Result imported = Tool(importArgs);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(ReadFile("back.dat"), typed) << "exported with" << (way.empty() ? " no options" : " " + way[0] + " " + way[1]);
  }
}

TEST_F(ExportImport, CsvHasTheDocumentedColumnsAndEachTextUpToItsNul) {
  std::vector<TenantRecord> records = {Entered(Typical()[0]), Entered(Typical()[1])};
  std::memset(records[1].zLastName, 'Z', sizeof records[1].zLastName);  // no NUL at all
  std::memcpy(records[0].zFirstName + 5, "hidden", 6);                   // bytes behind the NUL
  WriteFile("reg.dat", RegisterOf(records));
  const Result csv = Tool({"export", "reg.dat"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, kHeader +
                         "Иванов,Пётр,Сергеевич,\"ул. Ленина, 5, кв. 12\",Y,Y,Y,100,25,7,GWL,132\r\n"
                         "ZZZZZZZZZZZZZ,\"Шарль, Огюст\", с пробелом ,\"╔═╗ №5 ∙ ° ░▒▓ \"\"дом\"\"\","
                         "N,Y,N,,012,,W,12\r\n");
  EXPECT_EQ(csv.err, "");

  const Result semi = Tool({"export", "reg.dat", "--delimiter", ";", "--bom"});
  EXPECT_EQ(semi.out.substr(0, 24), "\xEF\xBB\xBFlast_name;first_name;");
  EXPECT_NE(semi.out.find("Иванов;Пётр;Сергеевич;ул. Ленина, 5, кв. 12;Y;"), std::string::npos);

  ASSERT_EQ(Tool({"export", "reg.dat", "-o", "out.csv"}).status, 0);
  EXPECT_EQ(ReadFile("out.csv"), csv.out);
}

// A register written before the entry kept tariffs to digits still exports them as stored;
// importing that export refuses the row and says what the register counts each as and what
// to write instead, and writes nothing.
TEST_F(ExportImport, OldTariffsExportAsStoredAndTheirImportSaysWhatToWriteInstead) {
  TenantRecord r = Entered(Typical()[0]);  // gas, water and light received
  std::strcpy(r.zTar.gaz, "45.5");
  std::strcpy(r.zTar.water, "-50");
  std::strcpy(r.zTar.light, "abc");
  r.zMonthInfo = static_cast<std::int16_t>(TariffSum(r));
  WriteFile("old.dat", RegisterOf(std::vector<TenantRecord>{r}));
  const Result csv = Tool({"export", "old.dat", "-o", "old.csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(ReadFile("old.csv").find(",Y,Y,Y,45.5,-50,abc,GWL,-5\r\n"), std::string::npos) << ReadFile("old.csv");

  const Result back = Tool({"import", "old.csv", "-o", "back.dat"});
  EXPECT_EQ(back.status, 1);
  EXPECT_EQ(back.err,
            "tenants-file: old.csv: line 2, column gas_tariff: \"45.5\": tariffs are whole numbers; "
            "the register counts it as 45, write 45\n"
            "tenants-file: old.csv: line 2, column water_tariff: \"-50\": tariffs are never below 0; "
            "the register counts it as -50, write 0 or the tariff meant\n"
            "tenants-file: old.csv: line 2, column light_tariff: \"abc\": a tariff is at most 4 digits; "
            "the register counts it as 0, write 0\n"
            "tenants-file: old.csv: nothing written\n");
  EXPECT_FALSE(std::filesystem::exists("back.dat"));
}

TEST_F(ExportImport, JsonIsAnArrayOfObjectsWithTheSameNames) {
  WriteFile("reg.dat", RegisterOf({Typical()[0], Typical()[2]}));
  const Result json = Tool({"export", "reg.dat", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // ordered_json keeps the keys in the order of the text. The plain json type sorts them, which
  // would hide a wrong order of columns.
  const auto doc = nlohmann::ordered_json::parse(json.out);
  ASSERT_TRUE(doc.is_array());
  ASSERT_EQ(doc.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& item : doc[0].items()) keys.push_back(item.key());
  const std::vector<std::string> names = {"last_name", "first_name", "patronymic", "address",
                                          "gas", "water", "light", "gas_tariff", "water_tariff",
                                          "light_tariff", "services", "monthly_sum"};
  EXPECT_EQ(keys, names);
  EXPECT_EQ(doc[0]["last_name"], "Иванов");
  EXPECT_EQ(doc[0]["address"], "ул. Ленина, 5, кв. 12");
  EXPECT_EQ(doc[0]["gas"], "Y");
  EXPECT_EQ(doc[0]["services"], "GWL");
  EXPECT_EQ(doc[0]["monthly_sum"], 132) << "the sum is a number";
  EXPECT_EQ(doc[1]["last_name"], "Ёлкина-Яковл");
  EXPECT_EQ(doc[1]["light"], "N");

  // Two zero bytes are a count of 0 with no records, and the export is still a valid, empty array.
  WriteFile("none.dat", std::string("\0\0", 2));
  EXPECT_EQ(Tool({"export", "none.dat", "--format", "json"}).out, "[]\n");
}

TEST_F(ExportImport, ARegisterCutShortExportsWhatLoadsAndSaysSo) {
  const std::string reg = RegisterOf({Typical()[0], Typical()[2]});
  // One missing byte makes the last record incomplete, so only the first of the two is exported.
  // The rows still reach standard output, while the status of 1 tells a script that something is
  // lacking.
  WriteFile("cut.dat", reg.substr(0, reg.size() - 1));
  const Result r = Tool({"export", "cut.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kHeader + "Иванов,Пётр,Сергеевич,\"ул. Ленина, 5, кв. 12\",Y,Y,Y,100,25,7,GWL,132\r\n");
  EXPECT_EQ(r.err, "tenants-file: cut.dat: holds 1 of its 2 records; those were exported (see "
                   "tenants-file check)\n");
}

// Reads `fd` into `out` until `enough` holds (without it, until the writer closes it); false
// when nothing came for a minute, so that an export that keeps its rows to the end fails
// instead of hanging, or when the writer closed it before `enough` held.
bool ReadUntil(int fd, std::string& out, const std::function<bool(const std::string&)>& enough = nullptr) {
  char buf[65536];
  while (!enough || !enough(out)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return !enough;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// A reader of the export sees the first rows while the register is still coming through a
// pipe: its CSV goes to standard output, or to a FIFO named with -o, as the register is read.
TEST_F(ExportImport, ExportHandsOnItsRowsBeforeTheRegisterIsReadToItsEnd) {
  std::vector<TenantRecord> records;
  for (int i = 1; i <= 3000; ++i) records.push_back(Entered(Numbered(i)));
  const std::string reg = RegisterOf(records);
  WriteFile("reg.dat", reg);
  const std::string whole = Tool({"export", "reg.dat"}).out;
  const std::string firstRow = "\r\nФамилия1,";
  ASSERT_NE(whole.find(firstRow), std::string::npos);
  ASSERT_EQ(mkfifo("out.csv", 0600), 0);
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "-o a FIFO" : "standard output");
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    // the FIFO's reader is there before the export opens it
    const int reader = fifo ? open("out.csv", O_RDONLY | O_NONBLOCK | O_CLOEXEC) : out[0];
    ASSERT_GE(reader, 0);
    std::vector<std::string> args = {TENANTS_FILE_BINARY, "export", "-"};
    if (fifo) args.insert(args.end(), {"-o", "out.csv"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    // the count and the first few hundred tenants, less than a pipe holds: the rest waits
    const std::size_t head = 40000;
    ASSERT_EQ(write(in[1], reg.data(), head), static_cast<ssize_t>(head));
    std::string got;
    EXPECT_TRUE(ReadUntil(reader, got, [&](const std::string& o) { return o.find(firstRow) != std::string::npos; }))
        << "no row came before the rest of the register";
    EXPECT_EQ(got, whole.substr(0, got.size()));
    // the rest, by another thread, while this one reads
    std::thread rest([&] {
      (void)!write(in[1], reg.data() + head, reg.size() - head);
      close(in[1]);
    });
    EXPECT_TRUE(ReadUntil(reader, got));
    rest.join();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, whole);
    close(out[0]);
    if (fifo) close(reader);
  }
}

TEST_F(ExportImport, ExportNeverWritesOverTheRegisterItReads) {
  const std::string reg = RegisterOf({Typical()[0]});
  WriteFile("reg.dat", reg);
  // The path is spelled differently from the one being read, so comparing the two names as text
  // would not be enough to notice that they are the same file.
  const Result r = Tool({"export", "reg.dat", "-o", "./reg.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: ./reg.dat: is the register being exported\n");
  EXPECT_EQ(ReadFile("reg.dat"), reg);
}

TEST_F(ExportImport, ExportKeepsAnExistingFileUnlessForced) {
  const std::string reg = RegisterOf({Typical()[0]});
  WriteFile("reg.dat", reg);
  WriteFile("other.dat", reg);
  for (const char* format : {"csv", "json"}) {
    const Result kept = Tool({"export", "reg.dat", "-o", "other.dat", "--format", format});
    EXPECT_EQ(kept.status, 1) << format;
    EXPECT_EQ(kept.err, "tenants-file: other.dat: exists; --force replaces it\n");
    EXPECT_EQ(ReadFile("other.dat"), reg);
  }
  const Result forced = Tool({"export", "reg.dat", "-o", "other.dat", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadFile("other.dat"), Tool({"export", "reg.dat"}).out);
  EXPECT_EQ(Tool({"export", "reg.dat", "-o", "/dev/null"}).status, 0) << "a device replaces nothing";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"other.dat", "reg.dat"}));
}

// Every hostile CSV is refused with the line, and the column or field, of its fault, and
// nothing is written.
TEST_F(ExportImport, HostileCsvIsRefusedWithWhereAndNothingIsWritten) {
  const std::string good = "Ким,Ли,,ул. Мира,Y,N,N,10,,\r\n";
  struct Case {
    const char* name;
    std::string csv;
    std::string told;  // the first line on stderr
  };
  const Case cases[] = {
      {"broken quoting", kInputHeader + good + "\"Ким,Ли,,,Y,N,N,10,,\r\n",
       "line 3, field 1: a quoted field is not closed"},
      {"quote inside an unquoted field", kInputHeader + "Ки\"м,Ли,,,Y,N,N,10,,\r\n",
       "line 2, field 1: a quote inside an unquoted field"},
      {"text after a closing quote", kInputHeader + "\"Ким\" ,Ли,,,Y,N,N,10,,\r\n",
       "line 2, field 1: text after the closing quote of a field"},
      {"a row of the wrong width", kInputHeader + good + "Ким,Ли\r\n",
       "line 3: 2 fields, the header has 10"},
      {"a NUL byte", kInputHeader + std::string("Ки\0м,Ли,,,Y,N,N,10,,\r\n", 27),
       "line 2, column last_name: a NUL byte"},
      {"invalid UTF-8", kInputHeader + "Ким,\xD0\xFF,,,Y,N,N,10,,\r\n",
       "line 2, column first_name: not UTF-8 (the byte 0xD0 at byte 1)"},
      {"a character code page 866 lacks", kInputHeader + "Ким,Ли,,ул. € 5,Y,N,N,10,,\r\n",
       "line 2, column address: \"€\" (U+20AC) is not in code page 866"},
      {"the 27-character address of line 17",
       kInputHeader + [&] {
         std::string rows;
         for (int line = 2; line < 17; ++line) rows += good;
         return rows;
       }() + "Ким,Ли,,\"ул. Ленина, дом 15, кв. 123\",Y,N,N,10,,\r\n",
       "line 17, column address: 27 characters, at most 24"},
      {"a tariff too long", kInputHeader + "Ким,Ли,,,Y,N,N,10000,,\r\n",
       "line 2, column gas_tariff: \"10000\", expected at most 4 digits"},
      {"an answer that is no answer", kInputHeader + "Ким,Ли,,,да,N,N,,,\r\n",
       "line 2, column gas: \"да\", expected Y or N"},
      {"an unknown column", "last_name,phone\r\nКим,123\r\n",
       "line 1: unknown column \"phone\" (--ignore-extra leaves such columns out)"},
      {"no header", "", "no header row"},
      {"a header only", kInputHeader,
       "no tenants, and a register holds at least one; nothing written"},
      {"a line of 10 MB", kInputHeader + good + std::string(10 << 20, 'x') + "\r\n" + good,
       "line 3, field 1: a row longer than 65536 bytes"},
  };
  for (const Case& c : cases) {
    WriteFile("in.csv", c.csv);
    const Result r = Tool({"import", "in.csv", "-o", "out.dat"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "tenants-file: in.csv: " + c.told) << c.name;
    EXPECT_NE(r.err.find("nothing written\n"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(Entries(), std::vector<std::string>{"in.csv"}) << c.name;
  }
}

TEST_F(ExportImport, EveryBadRowIsToldBeforeTheImportGivesUp) {
  std::string csv = kInputHeader;
  for (int i = 0; i < 20; ++i) csv += i % 5 == 3 ? "Ким,Ли,,,Y,N,X,,,\r\n" : "Ким,Ли,,,Y,N,N,1,,\r\n";
  const Result r = Tool({"import", "-", "-o", "out.dat"}, csv);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tenants-file: standard input: line 5, column light: \"X\", expected Y or N\n"
            "tenants-file: standard input: line 10, column light: \"X\", expected Y or N\n"
            "tenants-file: standard input: line 15, column light: \"X\", expected Y or N\n"
            "tenants-file: standard input: line 20, column light: \"X\", expected Y or N\n"
            "tenants-file: standard input: nothing written\n");
  EXPECT_TRUE(Entries().empty());
}

// A tariff is taken only as the entry stores it and check finds it sound; an answer only
// as Y or N. Each other one is told once, with its line, column and value.
TEST_F(ExportImport, TariffsAndAnswersOnlyAsTheEntryTakesThem) {
  const std::string csv = kInputHeader +
                          "Ким,,,,Y,N,N,abc,,\r\n"
                          "Ким,,,,Y,N,N,12a,,\r\n"
                          "Ким,,,,Y,N,N,\"12,5\",,\r\n"
                          "Ким,,,,N,N,Y,,,-5\r\n"
                          "Ким,,,,N,y,N,, 7,\r\n"
                          "Ким,,,,Y,N,N,1e3,,\r\n"
                          "Ким,,,,Yes,N,N,12,,\r\n"
                          "Ким,,,,,N,N,,,\r\n"
                          "Ким,,,,n,N,N,007,,\r\n";
  WriteFile("in.csv", csv);
  const Result r = Tool({"import", "in.csv", "-o", "out.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tenants-file: in.csv: line 2, column gas_tariff: \"abc\": a tariff is at most 4 digits; the register counts it as 0, write 0\n"
            "tenants-file: in.csv: line 3, column gas_tariff: \"12a\": a tariff is at most 4 digits; the register counts it as 12, write 12\n"
            "tenants-file: in.csv: line 4, column gas_tariff: \"12,5\": tariffs are whole numbers; the register counts it as 12, write 12\n"
            "tenants-file: in.csv: line 5, column light_tariff: \"-5\": tariffs are never below 0; the register counts it as -5, write 0 or the tariff meant\n"
            "tenants-file: in.csv: line 6, column water_tariff: \" 7\": a tariff is at most 4 digits; the register counts it as 7, write 7\n"
            "tenants-file: in.csv: line 7, column gas_tariff: \"1e3\": a tariff is at most 4 digits; the register counts it as 1, write 1\n"
            "tenants-file: in.csv: line 8, column gas: \"Yes\", expected Y or N\n"
            "tenants-file: in.csv: line 9, column gas: nothing, expected Y or N\n"
            "tenants-file: in.csv: line 10, column gas_tariff: a tariff for a service not received "
            "(gas is N)\n"
            "tenants-file: in.csv: nothing written\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"in.csv"});

  // what is taken is what the entry stores, and check finds nothing in it
  WriteFile("good.csv", kInputHeader + "Ким,,,,Y,y,Y,007,,9999\r\nЛи,,,,N,n,N,,,\r\n");
  const Result good = Tool({"import", "good.csv", "-o", "good.dat"});
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(ReadFile("good.dat"), RegisterOf({{"Ким", "", "", "", true, true, true, "007", "", "9999"},
                                              {"Ли", "", "", "", false, false, false, "", "", ""}}));
  const Result check = Tool({"check", "good.dat"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "good.dat: 2 tenants, nothing found\n");
}

// `utf8` in the code page `page`, as iconv writes it.
std::string InCodePage(const std::string& utf8, const char* page) {
  iconv_t cd = iconv_open(page, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << page;
  std::string out(utf8.size(), '\0');
  char* in = const_cast<char*>(utf8.data());
  char* to = out.data();
  std::size_t inLeft = utf8.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), static_cast<std::size_t>(-1)) << page;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// A CSV saved by an office program in its own code page is told once, with the code page
// it looks like, and --encoding reads it as the UTF-8 one.
TEST_F(ExportImport, ACsvInACyrillicCodePageIsNamedOnceAndReadWithEncoding) {
  const std::string rows =
      "Иванов,Пётр,Сергеевич,\"ул. Ленина, 5\",Y,N,N,100,,\r\n"
      "Ёлкина,Мария,Ивановна,пр. Мира 12,N,Y,Y,,25,7\r\n"
      "СМИРНОВ,ОЛЕГ,,ПЕР. САДОВЫЙ 3,N,N,N,,,\r\n";
  WriteFile("utf8.csv", kInputHeader + rows);
  ASSERT_EQ(Tool({"import", "utf8.csv", "-o", "utf8.dat"}).status, 0);
  const std::string expected = ReadFile("utf8.dat");
  const std::pair<const char*, const char*> pages[] = {
      {"cp1251", "CP1251"}, {"cp866", "CP866"}, {"koi8-r", "KOI8-R"}};
  for (const auto& [option, page] : pages) {
    SCOPED_TRACE(option);
    // a first line of ASCII rows, so that the one it shows in is named
    WriteFile("in.csv", kInputHeader + "Smith,John,,Baker St,N,N,N,,,\r\n" + InCodePage(rows, page));
    const Result told = Tool({"import", "in.csv", "-o", "out.dat"});
    EXPECT_EQ(told.status, 1);
    EXPECT_EQ(told.err, "tenants-file: in.csv: line 3: not UTF-8; the file looks like " +
                            std::string(page) + ": --encoding " + option + " reads it\n"
                            "tenants-file: in.csv: nothing written\n");
    WriteFile("in.csv", kInputHeader + InCodePage(rows, page));
    const Result read = Tool({"import", "in.csv", "-o", "out.dat", "--force", "--encoding", option});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(ReadFile("out.dat"), expected);
  }
  const Result utf8 = Tool({"import", "utf8.csv", "-o", "out.dat", "--force", "--encoding", "CP1251"});
  EXPECT_EQ(utf8.status, 1);
  EXPECT_EQ(utf8.err, "tenants-file: utf8.csv: the file looks like UTF-8 already: leave out --encoding\n"
                      "tenants-file: utf8.csv: nothing written\n");
  WriteFile("hole.csv", kInputHeader + "\xC8\xE2\xE0\xED\xEE\xE2\x98,,,,N,N,N,,,\r\n");
  const Result hole = Tool({"import", "hole.csv", "-o", "hole.dat", "--encoding", "cp1251"});
  EXPECT_EQ(hole.status, 1);
  EXPECT_EQ(hole.err.substr(0, hole.err.find('\n')),
            "tenants-file: hole.csv: the byte 0x98 at byte 101 is no character of cp1251");
  EXPECT_EQ(Tool({"import", "utf8.csv", "-o", "x.dat", "--encoding", "latin1"}).status, 2);
  WriteFile("latin1.csv", kInputHeader + "M\xFCller,Bj\xF6rn,,Stra\xDF" "e 5,N,N,N,,,\r\n");
  EXPECT_EQ(Tool({"import", "latin1.csv", "-o", "x.dat"}).err,
            "tenants-file: latin1.csv: line 2: not UTF-8, nor like any code page --encoding takes "
            "(cp1251, cp866, koi8-r)\n"
            "tenants-file: latin1.csv: nothing written\n")
      << "Latin-1 accents are no Cyrillic letters";
}

// The first character beyond ASCII may begin at the end of one piece the file is read in
// and end in the next: it is UTF-8 still.
TEST_F(ExportImport, ACharacterAcrossTwoPiecesOfTheFileIsUtf8) {
  constexpr std::size_t kPiece = 65536;  // the pieces import reads
  const std::string shorter = "Smith,John,,Baker St,N,N,N,,,\r\n", longer = "Smith,John,,Baker Rd.,N,N,N,,,\r\n";
  std::string csv = kInputHeader;
  // rows of ASCII up to the byte before the piece's last, the row after them "AЖ..."
  while ((kPiece - 2 - csv.size()) % shorter.size() != 0) csv += longer;
  while (csv.size() < kPiece - 2) csv += shorter;
  ASSERT_EQ(csv.size(), kPiece - 2);
  csv += "AЖ,John,,Baker St,N,N,N,,,\r\n";
  ASSERT_EQ(static_cast<unsigned char>(csv[kPiece - 1]), 0xD0);
  WriteFile("across.csv", csv);
  const Result r = Tool({"import", "across.csv", "-o", "across.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A file saved by a spreadsheet set to Russian separates with ';': said once, with the
// option, instead of as unknown and missing columns.
TEST_F(ExportImport, AFileOfAnotherSeparatorIsNamedWithTheOption) {
  std::string semicolons = kInputHeader + "Ким;Ли;;ул. Мира, 5;Y;N;N;10;;\r\n";
  for (std::size_t at = 0; (at = semicolons.find(',', at)) != std::string::npos && at < kInputHeader.size();)
    semicolons[at] = ';';
  WriteFile("semi.csv", semicolons);
  const Result semi = Tool({"import", "semi.csv", "-o", "out.dat"});
  EXPECT_EQ(semi.status, 1);
  EXPECT_EQ(semi.err, "tenants-file: semi.csv: line 1: the file looks ;-separated: --delimiter ';' reads it\n"
                      "tenants-file: semi.csv: nothing written\n");
  ASSERT_EQ(Tool({"import", "semi.csv", "-o", "out.dat", "--delimiter", ";"}).status, 0);
  // as a spreadsheet set to Russian saves it: both are told at once
  WriteFile("excel.csv", InCodePage(semicolons, "CP1251"));
  EXPECT_EQ(Tool({"import", "excel.csv", "-o", "excel.dat"}).err,
            "tenants-file: excel.csv: line 1: the file looks ;-separated: --delimiter ';' reads it\n"
            "tenants-file: excel.csv: line 2: not UTF-8; the file looks like CP1251: --encoding cp1251 "
            "reads it\n"
            "tenants-file: excel.csv: nothing written\n");

  WriteFile("comma.csv", kInputHeader + "Ким,Ли,,,Y,N,N,10,,\r\n");
  EXPECT_EQ(Tool({"import", "comma.csv", "-o", "c.dat", "--delimiter", ";"}).err,
            "tenants-file: comma.csv: line 1: the file looks comma-separated: leave out --delimiter\n"
            "tenants-file: comma.csv: nothing written\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"comma.csv", "excel.csv", "out.dat", "semi.csv"}));
}

TEST_F(ExportImport, ABomAndEveryLineEndGiveTheSameRegister) {
  const std::string rows = "Ким,Ли,,\"ул. Мира,\r\n5\",Y,n,y,10,,3\r\nЁж,,,,N,N,N,,,\r\n";
  WriteFile("crlf.csv", kInputHeader + rows);
  ASSERT_EQ(Tool({"import", "crlf.csv", "-o", "crlf.dat"}).status, 1)
      << "a line end inside a quoted text is no character of an address";
  const std::string plain = kInputHeader + "Ким,Ли,,\"ул. Мира, 5\",Y,n,y,10,,3\r\nЁж,,,,N,N,N,,,\r\n";
  WriteFile("crlf.csv", plain);
  ASSERT_EQ(Tool({"import", "crlf.csv", "-o", "crlf.dat"}).status, 0);
  const std::string expected = ReadFile("crlf.dat");
  ASSERT_EQ(expected, RegisterOf({{"Ким", "Ли", "", "ул. Мира, 5", true, false, true, "10", "", "3"},
                                  {"Ёж", "", "", "", false, false, false, "", "", ""}}));
  auto with = [&](const char* from, const char* to) {
    std::string s = plain;
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += std::strlen(to))
      s.replace(at, std::strlen(from), to);
    return s;
  };
  const std::pair<const char*, std::string> variants[] = {
      {"BOM", "\xEF\xBB\xBF" + plain},
      {"LF", with("\r\n", "\n")},
      {"CR only", with("\r\n", "\r")},
      {"no line end at the end", plain.substr(0, plain.size() - 2)},
      {"blank lines", with("\r\n", "\r\n\r\n")},
  };
  for (const auto& [name, csv] : variants) {
    WriteFile("in.csv", csv);
    const Result r = Tool({"import", "in.csv", "-o", "out.dat", "--force"});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(ReadFile("out.dat"), expected) << name;
  }
}

// A register's count comes last to import, and takes three or four bytes where one of its
// bytes is 0x0A: the file is the same whether it went to a new file as its rows came or
// was held to the end for standard output.
TEST_F(ExportImport, EveryCountIsWrittenWithItsLineEndsWhereverTheRegisterGoes) {
  for (const int count : {1, 9, 10, 13, 266, 2570}) {
    std::vector<Tenant> tenants;
    std::string csv = kInputHeader;
    for (int i = 1; i <= count; ++i) {
      tenants.push_back(Numbered(i));
      const Tenant& t = tenants.back();
      csv += t.last + "," + t.first + "," + t.middle + ",\"" + t.addr + "\",Y,Y,N," + t.gasTariff + "," +
             t.waterTariff + ",\r\n";
    }
    WriteFile("in.csv", csv);
    const std::string expected = RegisterOf(tenants);
    const Result toFile = Tool({"import", "in.csv", "-o", "out.dat", "--force"});
    ASSERT_EQ(toFile.status, 0) << count << ": " << toFile.err;
    EXPECT_EQ(ReadFile("out.dat"), expected) << count << " tenants to a file";
    const Result toOutput = Tool({"import", "in.csv", "-o", "-"});
    ASSERT_EQ(toOutput.status, 0) << count << ": " << toOutput.err;
    EXPECT_EQ(toOutput.out, expected) << count << " tenants to standard output";
  }
  // a bad row after thousands of good ones, which went to the new file already: nothing of
  // it stays, the old register is as it was, and the output is not spoken of
  const std::string good = ReadFile("in.csv");
  WriteFile("bad.csv", good + "Ким,Ли,,,Y,N,N,12a,,\r\n");
  const std::string old = ReadFile("out.dat");
  for (const bool force : {true, false}) {
    std::vector<std::string> args = {"import", "bad.csv", "-o", "out.dat"};
    if (force) args.push_back("--force");
    const Result bad = Tool(args);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "tenants-file: bad.csv: line 2572, column gas_tariff: \"12a\": a tariff is at most 4 digits; the register counts it as 12, write 12\n"
                       "tenants-file: bad.csv: nothing written\n");
    EXPECT_EQ(ReadFile("out.dat"), old);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"bad.csv", "in.csv", "out.dat"}));
  }
}

TEST_F(ExportImport, AppendAddsAfterTheTenantsThereAndForceReplaces) {
  const std::string first = kInputHeader + "Ким,Ли,,,Y,N,N,10,,\r\n";
  const std::string second = kInputHeader + "Ёж,,,,N,N,N,,,\r\nЮн,,,,N,Y,N,,5,\r\n";
  WriteFile("a.csv", first);
  WriteFile("b.csv", second);
  WriteFile("both.csv", first + second.substr(kInputHeader.size()));
  ASSERT_EQ(Tool({"import", "both.csv", "-o", "both.dat"}).status, 0);
  ASSERT_EQ(Tool({"import", "a.csv", "-o", "reg.dat"}).status, 0);
  const std::string one = ReadFile("reg.dat");

  const Result exists = Tool({"import", "b.csv", "-o", "reg.dat"});
  EXPECT_EQ(exists.status, 1);
  EXPECT_EQ(exists.err, "tenants-file: reg.dat: exists; --force replaces it\n");
  EXPECT_EQ(ReadFile("reg.dat"), one);

  WriteFile("bad.csv", second + "Юн,,,,N,Y,N,,55555,\r\n");
  EXPECT_EQ(Tool({"import", "bad.csv", "-o", "reg.dat", "--append"}).status, 1);
  EXPECT_EQ(ReadFile("reg.dat"), one) << "a refused append leaves the register as it was";

  const Result appended = Tool({"import", "b.csv", "-o", "reg.dat", "--append"});
  ASSERT_EQ(appended.status, 0) << appended.err;
  EXPECT_EQ(ReadFile("reg.dat"), ReadFile("both.dat"));

  ASSERT_EQ(Tool({"import", "b.csv", "-o", "reg.dat", "--force"}).status, 0);
  WriteFile("b.dat", "");
  ASSERT_EQ(Tool({"import", "b.csv", "-o", "b.dat", "--force"}).status, 0);
  EXPECT_EQ(ReadFile("reg.dat"), ReadFile("b.dat"));

  std::vector<Tenant> thirteen;
  for (int i = 1; i <= 13; ++i) thirteen.push_back(Numbered(i));
  WriteFile("thirteen.dat", RegisterOf(thirteen));  // its count is the byte 0x0D, on its own
  const Result after13 = Tool({"import", "b.csv", "-o", "thirteen.dat", "--append"});
  EXPECT_EQ(after13.status, 0) << after13.err;
  EXPECT_EQ(Tool({"list", "--count", "thirteen.dat"}).out, "15\n");

  WriteFile("tail.dat", one + "tail");
  EXPECT_EQ(Tool({"import", "b.csv", "-o", "tail.dat", "--append"}).status, 1)
      << "bytes behind the counted records would be lost";
  EXPECT_EQ(ReadFile("tail.dat"), one + "tail");

  const Result missing = Tool({"import", "b.csv", "-o", "none.dat", "--append"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "tenants-file: none.dat: No such file or directory\n");

  WriteFile("cut.dat", one.substr(0, one.size() - 1));
  const Result cut = Tool({"import", "b.csv", "-o", "cut.dat", "--append"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err, "tenants-file: cut.dat: is not a sound register (see tenants-file check); "
                     "nothing written\n");
}

TEST_F(ExportImport, AtMost32767TenantsInAll) {
  std::string csv = kInputHeader;
  for (int i = 0; i < 32768; ++i) csv += "Ким,,,,N,N,N,,,\r\n";
  WriteFile("many.csv", csv);
  const Result tooMany = Tool({"import", "many.csv", "-o", "reg.dat"});
  EXPECT_EQ(tooMany.status, 1);
  EXPECT_EQ(tooMany.err, "tenants-file: many.csv: 32768 tenants in all, at most 32767 in a register\n"
                         "tenants-file: many.csv: nothing written\n");

  WriteFile("most.csv", csv.substr(0, csv.size() - std::strlen("Ким,,,,N,N,N,,,\r\n")));
  ASSERT_EQ(Tool({"import", "most.csv", "-o", "reg.dat"}).status, 0);
  EXPECT_EQ(ReadFile("reg.dat").substr(0, 2), "\xFF\x7F");
  WriteFile("one.csv", kInputHeader + "Ли,,,,N,N,N,,,\r\n");
  const Result full = Tool({"import", "one.csv", "-o", "reg.dat", "--append"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err.substr(0, full.err.find('\n')),
            "tenants-file: one.csv: 32768 tenants in all (32767 in reg.dat), at most 32767 in a register");
}

// The peak resident memory (VmHWM) of tenants-file run with `args`, in KiB, read from
// /proc as it exits: the figures of wait4 would start from this test's own size, which the
// child has until its exec.
long PeakKiB(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TENANTS_FILE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    // the leak check would ptrace it too; freed blocks held in quarantine would count as
    // memory held, as much or as little as the threads' timing leaves there
    setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0", 1);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);  // stopped at the exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  long peak = -1;
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int signal = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(proc, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
      signal = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  return peak;
}

// The least of three runs' peaks: a run's figure also holds pages that the sanitizer's and
// the allocator's threads happened to touch, some hundreds of KiB more under load, never less.
long LeastPeakKiB(const std::vector<std::string>& args) {
  long least = PeakKiB(args);
  for (int run = 1; run < 3; ++run) least = std::min(least, PeakKiB(args));
  return least;
}

TEST_F(ExportImport, ALineOf10MegabytesIsRefusedWithoutBeingHeld) {
  const std::string good = "Ким,Ли,,ул. Мира,Y,N,N,10,,\r\n";
  WriteFile("small.csv", kInputHeader + good + "x\"\r\n");
  WriteFile("huge.csv", kInputHeader + good + std::string(10 << 20, 'x') + "\r\n");
  WriteFile("fields.csv", kInputHeader + good + [] {
    std::string s;
    for (int i = 0; i < (5 << 20); ++i) s += "x,";
    return s;
  }() + "\r\n");
  std::string full = kInputHeader;
  for (int i = 0; i < kMaxTenants; ++i) full += good;
  WriteFile("full.csv", full);

  const long small = LeastPeakKiB({"import", "small.csv", "-o", "out.dat"});
  ASSERT_GT(small, 0) << "no figure from /proc";
  // the measure sees memory that is held: the file of a full register (3.1 MB), which
  // import keeps until the end when its output takes the bytes for good (here standard
  // output), and no more than a piece of when it writes a new file: half the file is the
  // line between the two, as a run's own figure moves by some hundreds of KiB under load
  EXPECT_GT(PeakKiB({"import", "full.csv", "-o", "-"}) - small, 2 * 1024);
  EXPECT_LT(LeastPeakKiB({"import", "full.csv", "-o", "full.dat", "--force"}) - small, 1536);
  for (const char* file : {"huge.csv", "fields.csv"}) {
    const long huge = PeakKiB({"import", file, "-o", "out.dat"});
    EXPECT_LT(huge - small, 3 * 1024) << file << ": the 10 MB line, or much of it, was held ("
                                      << small << " KiB for a small file, " << huge << " KiB)";
  }
}

TEST_F(ExportImport, SqliteLoadsTheCsvAsItIs) {
  WriteFile("reg.dat", RegisterOf(Typical()));
  ASSERT_EQ(Tool({"export", "reg.dat", "-o", "reg.csv"}).status, 0);
  const std::string command =
      "sqlite3 -batch -noheader :memory: -cmd '.import --csv reg.csv tenants' "
      "'SELECT last_name, first_name, address, services, monthly_sum FROM tenants "
      "WHERE rowid <= 4 ORDER BY rowid; SELECT count(*), sum(monthly_sum) FROM tenants;' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out,
            "Иванов|Пётр|ул. Ленина, 5, кв. 12|GWL|132\n"
            "Д\"Артаньян|Шарль, Огюст|╔═╗ №5 ∙ ° ░▒▓ \"дом\"|W|12\n"
            "Ёлкина-Яковл||||0\n"
            "Ким|Ли|пр. Мира, 101, корп. 2|GL|9999\n"
            "10|" + std::to_string(132 + 12 + 9999 + 3 * (5 + 6 + 7 + 8 + 9 + 10)) + "\n");
}

}  // namespace
