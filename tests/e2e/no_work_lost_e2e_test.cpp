// No work lost, in a terminal: failed saves and receipts told in a box that gives the screen
// back; two programs on one register; unsaved tenants left in their journal when the program
// quits or is hung up, and the line that says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "program/3_lists/record.h"
#include "register/register_file.h"
#include "register_files.h"
#include "vt.h"
#include "files.h"
#include "register/record_image.h"

using vt::Session;
namespace fs = std::filesystem;

namespace {

const std::string kInsert = "\x1b[2~", kF2 = "\x1bOQ", kF3 = "\x1bOR", kF5 = "\x1b[15~";
const std::string kEsc = "\x1b\x1b";  // Esc at once, without waiting for the Esc delay
const std::string kBackspace = "\x7f";

using files::ReadFile;

int countOf(const std::string& file) {
  return file.size() < 2 ? -1 : static_cast<unsigned char>(file[0]) | (static_cast<unsigned char>(file[1]) << 8);
}

void openRegister(Session& s, const std::string& name, const std::string& firstLastName) {
  s.send(kF3);
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 30, 9); }));
  s.send(name + "\r");
  ASSERT_TRUE(s.waitFor([&] { return screenHas(s, firstLastName) && !s.cursorVisible(); }));
}

void addTenant(Session& s, const std::string& lastName) {
  s.send(kInsert + lastName + "\r\r\r\rn\rn\rn\r");
  ASSERT_TRUE(s.waitFor([&] { return screenHas(s, lastName) && !s.cursorVisible(); }));
}

// The box with `lines` shows in white on red; Esc gives back the screen as it was before
// `keys` were sent.
void expectBoxThenScreenBack(Session& s, const std::string& keys, const std::vector<std::string>& lines) {
  s.settle();
  const std::vector<std::string> before = wholeScreen(s);
  s.send(keys);
  ASSERT_TRUE(s.waitFor([&] {
    for (const std::string& line : lines)
      if (!screenHas(s, line)) return false;
    return true;
  })) << vt::textRows(s, 1, 25)[12];
  EXPECT_TRUE(redBoxAt(s, lines[0]));
  s.send("\r");  // only Esc closes it
  s.settle();
  EXPECT_TRUE(screenHas(s, lines[0]));
  s.send(kEsc);
  EXPECT_TRUE(s.waitFor([&] { return wholeScreen(s) == before; }));
}

// A folder of its own that the user nobody may write, for runs without root's rights.
struct FolderForNobody {
  FolderForNobody() {
    if (geteuid() == 0) {
      EXPECT_EQ(chown(path.c_str(), vt::kNobody, vt::kNobody), 0);
    }
  }
  files::TempDir temp{files::TempDir::kFolder, "e2e"};
  const std::string path = temp.path();
};

void giveToNobody(const std::string& path) {
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), vt::kNobody, vt::kNobody), 0);
  }
}

struct Cause {
  const char* what;
  std::function<void(const std::string& dir)> prepare;
  std::function<void(Session&)> before;  // opens or types the register
  std::string keys;                      // the save or the receipt
  std::vector<std::string> box;
  vt::Options options;
};

vt::Options unprivileged() {
  vt::Options o;
  o.unprivileged = true;
  return o;
}

vt::Options sizeLimit(long bytes) {
  vt::Options o;
  o.fileSizeLimit = bytes;
  return o;
}

TEST(NoWorkLostE2e, EachFailureIsToldInARedBoxAndEscGivesTheScreenBack) {
  const std::string failed = "Не удалось сохранить реестр в файл";
  const auto typed = [](Session& s) { addTenant(s, "Ivanov"); };
  const std::vector<Cause> cases = {
      {"a missing folder", [](const std::string&) {}, typed, kF2 + "no/a.dat\r", {failed, "no/a.dat", "Папка не найдена"}, {}},
      {"a folder at the name", [](const std::string& dir) { fs::create_directory(dir + "/d.dat"); }, typed,
       kF2 + "d.dat\r", {failed, "d.dat", "На месте файла папка"}, {}},
      {"a control character in the name", [](const std::string&) {}, typed, kF2 + "a\x01.dat\r",
       {failed, "a☺.dat", "Недопустимое имя файла"}, {}},
      {"a write-protected file",
       [](const std::string& dir) {
         std::ofstream(dir + "/ro.dat", std::ios::binary) << RegisterWith({"Ivanov"});
         chmod((dir + "/ro.dat").c_str(), 0444);
       },
       [](Session& s) {
         openRegister(s, "ro.dat", "Ivanov");
         addTenant(s, "Petrov");
       },
       kF2, {failed, "ro.dat", "Файл защищён от записи"}, {}},
      {"the file size limit",
       [](const std::string& dir) {
         std::ofstream(dir + "/big.dat", std::ios::binary) << RegisterWith(std::vector<std::string>(5, "Ivanov"));
       },
       [](Session& s) {
         openRegister(s, "big.dat", "Ivanov");
         addTenant(s, "Petrov");
       },
       kF2, {failed, "big.dat", "Файл больше допустимого размера"}, sizeLimit(500)},
      {"a new file in a read-only folder",
       [](const std::string& dir) {
         fs::create_directory(dir + "/ro");
         giveToNobody(dir + "/ro");
         chmod((dir + "/ro").c_str(), 0555);
       },
       typed, kF2 + "ro/a.dat\r", {failed, "ro/a.dat", "Нет прав на запись"}, unprivileged()},
      {"a receipt in a read-only folder", [](const std::string& dir) { chmod(dir.c_str(), 0555); }, typed, kF5,
       {"Не удалось записать квитанцию в файл", "Ivanov.txt", "Нет прав на запись"}, unprivileged()},
  };
  for (const Cause& c : cases) {
    SCOPED_TRACE(c.what);
    vt::Options options = c.options;
    const FolderForNobody folder;
    options.dir = folder.path;
    c.prepare(options.dir);
    {
      Session s(options);
      ASSERT_TRUE(s.waitFor([&] { return started(s); }));
      ASSERT_NO_FATAL_FAILURE(c.before(s));
      ASSERT_NO_FATAL_FAILURE(expectBoxThenScreenBack(s, c.keys, c.box));
      EXPECT_EQ(vt::sanitizerReport(s.output()), "");
    }
  }
}

// The box as the terminal shows it: white on red over the register window, its shadow dark
// grey on black over the cells it falls on.
TEST(NoWorkLostE2e, TheFailureBoxAsTheTerminalShowsIt) {
  Session s;
  ASSERT_TRUE(s.waitFor([&] { return started(s); }));
  ASSERT_NO_FATAL_FAILURE(addTenant(s, "Ivanov"));
  s.send(kF2 + "no/a.dat\r");
  ASSERT_TRUE(s.waitFor([&] { return screenHas(s, "Папка не найдена"); }));
  const std::string left = "░░░║" + std::string(16, ' '), right = "║░░░░░░░";
  const auto line = [&](const std::string& box, const std::string& behind) { return left + box + behind + right; };
  const std::string inside = "║" + std::string(38, ' ') + "║";
  const std::vector<std::string> text = {
      line("╔═Ошибка" + vt::repeat("═", 31) + "╗", std::string(12, ' ')),
      line(inside, std::string(12, ' ')),
      line("║  Не удалось сохранить реестр в файл  ║", std::string(12, ' ')),
      line("║" + std::string(15, ' ') + "no/a.dat" + std::string(15, ' ') + "║", std::string(12, ' ')),
      line("║" + std::string(11, ' ') + "Папка не найдена" + std::string(11, ' ') + "║", std::string(12, ' ')),
      line(inside, std::string(12, ' ')),
      line("╚" + vt::repeat("═", 38) + "╝", std::string(12, ' ')),
      left + std::string(52, ' ') + right,
  };
  const std::string edge = "ddd" + std::string(17, 'm'), tail = "m" + std::string(2, 's') + std::string(5, 'd');
  std::vector<std::string> attrs(8);
  attrs[0] = edge + std::string(40, 'e') + std::string(12, 'm') + tail;
  for (int i = 1; i <= 6; ++i) attrs[static_cast<std::size_t>(i)] = edge + std::string(40, 'e') + "ss" + std::string(10, 'm') + tail;
  attrs[7] = edge + "m" + std::string(41, 's') + std::string(10, 'm') + tail;
  const vt::Legend legend = {{'e', {231, 124}}, {'m', {231, 127}}, {'s', {240, 16}}, {'d', {19, 248}}};
  EXPECT_TRUE(screenIs(s, 10, text, attrs, legend));
}

// The register's folder takes no new file: the save writes the file itself, and no box shows.
TEST(NoWorkLostE2e, AReadOnlyFolderIsSavedInPlace) {
  vt::Options options = unprivileged();
  const FolderForNobody folder;
  options.dir = folder.path;
  options.env.emplace_back("XDG_STATE_HOME", options.dir + "/state");
  const std::string ro = options.dir + "/ro", path = ro + "/reg.dat";
  fs::create_directory(ro);
  std::ofstream(path, std::ios::binary) << RegisterWith({"Ivanov"});
  giveToNobody(ro);
  giveToNobody(path);
  chmod(ro.c_str(), 0555);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  {
    Session s(options);
    ASSERT_TRUE(s.waitFor([&] { return started(s); }));
    ASSERT_NO_FATAL_FAILURE(openRegister(s, "ro/reg.dat", "Ivanov"));
    ASSERT_NO_FATAL_FAILURE(addTenant(s, "Petrov"));
    s.send(kF2);
    EXPECT_TRUE(s.waitFor([&] { return countOf(ReadFile(path)) == 2; }));
    s.settle();
    EXPECT_FALSE(screenHas(s, "Не удалось"));
  }
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, written in place";
  EXPECT_TRUE(fs::is_empty(options.dir + "/state/tenants")) << "the old bytes kept meanwhile are gone";
}

// Two programs open one register, each adds a tenant, each saves: the second save merges
// the first one's tenant in, shows it, says so in a box, and no tenant is lost.
TEST(NoWorkLostE2e, TwoProgramsOnOneRegisterNeverOverwriteEachOther) {
  Session first;
  const std::string path = first.dir() + "/reg.dat";
  std::ofstream(path, std::ios::binary) << RegisterWith({"Ivanov"});
  vt::Options same;
  same.dir = first.dir();
  Session second(same);
  ASSERT_TRUE(first.waitFor([&] { return started(first); }));
  ASSERT_TRUE(second.waitFor([&] { return started(second); }));
  ASSERT_NO_FATAL_FAILURE(openRegister(first, "reg.dat", "Ivanov"));

  // the second Open says that the register is open elsewhere, that both may work, and opens it
  second.send(kF3);
  ASSERT_TRUE(second.waitFor([&] { return cursorAt(second, 30, 9); }));
  second.send("reg.dat\r");
  ASSERT_TRUE(second.waitFor([&] {
    return screenHas(second, "Реестр уже открыт в другой программе") &&
           screenHas(second, "(процесс " + std::to_string(first.pid()) + ")") &&
           screenHas(second, "Работать можно обоим: записи (F2) объединяются");
  })) << second.rowText(12);
  EXPECT_TRUE(redBoxAt(second, "Реестр уже открыт в другой программе"));
  second.send(kEsc);
  ASSERT_TRUE(second.waitFor([&] { return !screenHas(second, "Реестр уже открыт") && screenHas(second, "Ivanov"); }));

  ASSERT_NO_FATAL_FAILURE(addTenant(first, "Petrov"));
  ASSERT_NO_FATAL_FAILURE(addTenant(second, "Sidorov"));
  first.send(kF2);
  ASSERT_TRUE(first.waitFor([&] { return countOf(ReadFile(path)) == 2; }));
  first.settle();
  EXPECT_FALSE(screenHas(first, "Файл изменён"));

  second.send(kF2);
  ASSERT_TRUE(second.waitFor([&] {
    return screenHas(second, "Файл изменён другой программой после открытия:") &&
           screenHas(second, "она добавила жильцов: 1, удалила: 0") && screenHas(second, "Petrov");
  }));
  EXPECT_TRUE(redBoxAt(second, "Файл изменён другой программой после открытия:"));
  second.send(kEsc);
  ASSERT_TRUE(second.waitFor([&] { return !screenHas(second, "Файл изменён"); }));
  EXPECT_TRUE(screenHas(second, "Petrov") && screenHas(second, "Sidorov")) << "the window holds the merged register";
  const std::string merged = ReadFile(path);
  EXPECT_EQ(countOf(merged), 3);
  EXPECT_LT(merged.find("Ivanov"), merged.find("Petrov"));
  EXPECT_LT(merged.find("Petrov"), merged.find("Sidorov")) << "theirs, then ours";
  EXPECT_FALSE(fs::exists(first.dir() + "/reg.sav")) << "no copy";
}

// Ends the program normally by `keys` and returns the line it left after giving the
// terminal back, "" when none.
std::string quitBy(Session& s, const std::string& keys) {
  s.send(keys);
  const vt::Exit e = s.waitExit();
  EXPECT_TRUE(e.ended);
  EXPECT_EQ(e.status, 0);
  EXPECT_FALSE(s.altScreen());
  const std::size_t restored = s.output().rfind("\x1b[?1049l");
  const std::size_t line = s.output().find("tenants: ");
  if (line == std::string::npos || restored == std::string::npos || line < restored) return "";
  return s.output().substr(line, s.output().find_first_of("\r\n", line) - line);
}

// Alt-X, "-", and Close, Open of another file or an Open that fails followed by Alt-X: the
// journal stays for the next start or Open, which the line after the screen says.
TEST(NoWorkLostE2e, DroppingUnsavedTenantsLeavesTheirJournalAndSaysSoAtTheEnd) {
  const std::string kAltX = "\x1bx";
  for (const std::string& drop : {kAltX, std::string("-"), "\x1b[1;3R" + kAltX, kF3 + "other.dat\r" + kAltX,
                                  kF3 + "gone.dat\r" + kAltX}) {
    for (bool typed : {true, false}) {
      SCOPED_TRACE(drop.substr(1) + (typed ? " typed" : " untouched"));
      Session s;
      std::ofstream(s.dir() + "/reg.dat", std::ios::binary) << RegisterWith({"Ivanov"});
      std::ofstream(s.dir() + "/other.dat", std::ios::binary) << RegisterWith({"Orlov"});
      ASSERT_TRUE(s.waitFor([&] { return started(s); }));
      ASSERT_NO_FATAL_FAILURE(openRegister(s, "reg.dat", "Ivanov"));
      if (typed) {
        ASSERT_NO_FATAL_FAILURE(addTenant(s, "Petrov"));
      }
      EXPECT_EQ(quitBy(s, drop),
                typed ? "tenants: the next start or Open of reg.dat offers its unsaved tenants back" : "");
      EXPECT_FALSE(fs::exists(s.dir() + "/reg.sav")) << "no copy";
      const std::vector<JournalChanges> waiting = vt::waitingJournals(s.stateHome(), s.dir() + "/reg.dat");
      ASSERT_EQ(waiting.size(), typed ? 1u : 0u);
      if (typed) {
        EXPECT_EQ(waiting[0].added, 1u);
      }
    }
  }
}

// A hang-up while a new name is half typed (here erased) in the box: the journal left is
// the one of the file the register was read from.
TEST(NoWorkLostE2e, AHangUpDuringTheFileNameBoxLeavesTheJournalOfTheLastRealFile) {
  Session s;
  std::ofstream(s.dir() + "/reg.dat", std::ios::binary) << RegisterWith({"Ivanov"});
  ASSERT_TRUE(s.waitFor([&] { return started(s); }));
  ASSERT_NO_FATAL_FAILURE(openRegister(s, "reg.dat", "Ivanov"));
  ASSERT_NO_FATAL_FAILURE(addTenant(s, "Petrov"));
  s.send(kF3);
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 30, 9); }));
  s.send("x/" + kBackspace + kBackspace);
  // an erased character leaves a block in the field's colour
  ASSERT_TRUE(s.waitFor([&] { return textAt(s, 31, 9, 2) == "██"; })) << s.rowText(9);
  s.closePty();
  ASSERT_TRUE(s.waitExit().ended);
  const std::vector<JournalChanges> waiting = vt::waitingJournals(s.stateHome(), s.dir() + "/reg.dat");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].added, 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(s.dir()), fs::directory_iterator()), 1) << "no copy";
}

}  // namespace
