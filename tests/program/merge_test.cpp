// F2 over a register another program saved since: our deletes and adds applied to its file,
// the window and the current tenant after, the box, the full register, the writers' lock,
// and one file reached by two names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "files.h"
#include "harness.h"
#include "program/2_windows/loop.h"
#include "program/3_lists/record.h"
#include "program/4_commands/file_commands.h"
#include "files/named_file.h"
#include "register/register_file.h"
#include "files/syscalls.h"
#include "tenants.h"

using namespace harness;
using files::ReadFile;
using files::WriteFile;
using namespace tenants;

namespace {

class Merge : public harness::InTempDir {};

bool RedBox() {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      if (console::cellAt(col, row).attr == 0x4F) return true;
  return false;
}

void ExpectBox(const std::vector<std::string>& lines) {
  const std::string screen = ScreenText();
  for (const std::string& line : lines) EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  EXPECT_TRUE(RedBox());
}

const char* const kChanged = "Файл изменён другой программой после открытия:";

// The file 1..6; we delete 2 and 5 and add 7 and 8; the other program deletes 1 and 5 and
// adds 9. The result is their file less our 2 (our 5 is gone already), then 7 and 8.
TEST_F(Merge, TheirFileLessOurDeletesPlusOurAddsIsWrittenShownAndTold) {
  struct Case {
    int current;          // the tenant current before F2
    int nowCurrent, row;  // the tenant current after, and its row
  };
  const Case cases[] = {
      {7, 7, 5},  // one of ours keeps its turn: the fifth of the result, on row 5
      {4, 4, 2},  // one of the base still there, on its row less the one gone above it
      {1, 3, 1},  // one the other program removed: the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    WriteFile("reg.dat", FileOf({1, 2, 3, 4, 5, 6}));
    RunProgram(Script(OpenKeys("reg.dat"), Check([&] {
                        MakeCurrent(2);
                        DeleteCurrent();
                        MakeCurrent(5);
                        DeleteCurrent();
                        tenants::AddTenant(tenants::Numbered(7));
                        tenants::AddTenant(tenants::Numbered(8));
                        tenants::ShowRegister();
                        MakeCurrent(c.current);
                        TheySave({2, 3, 4, 6, 9});
                        loop.debug = TRUE;
                      }),
                      Key(keys::F(2)), Check([&] {
                        ExpectBox({kChanged, "reg.dat", "она добавила жильцов: 1, удалила: 2",
                                   "удалённых нами уже не было в файле: 1",
                                   "Наши изменения добавлены, реестр записан"});
                        EXPECT_NE(RowText(24).find("curRec=" + std::to_string(c.row)), std::string::npos)
                            << "the debug line tells the row of the merged window: " << RowText(24);
                      }),
                      Key(keys::kEsc), Check([&] {
                        EXPECT_FALSE(RedBox());
                        EXPECT_EQ(Row24Note(), "Записано: reg.dat, 6 квартиросъёмщиков") << "in the debug line's place";
                        EXPECT_EQ(ReadFile("reg.dat"), FileOf({3, 4, 6, 9, 7, 8}));
                        EXPECT_EQ(ListNumbers(), (std::vector<int>{3, 4, 6, 9, 7, 8}));
                        EXPECT_EQ(reg.maxRec, 6);
                        EXPECT_EQ(reg.curRec, c.row);
                        EXPECT_EQ(tenants::RecordOf(tenants::Numbered(c.nowCurrent)).zLastName,
                                  std::string(reg.dist->zLastName));
                        EXPECT_REGISTER_ROWS({3, 4, 6, 9, 7, 8}, c.row);
                        EXPECT_TRUE(OurChanges(reg).empty()) << "the result is the base";
                        EXPECT_FALSE(reg.unsaved);
                      }),
                      // the next F2 finds the file as written: no box
                      Key(keys::F(2)), Check([] { EXPECT_FALSE(RedBox()); }), Key(keys::Alt('x'))));
    EXPECT_EQ(ReadFile("reg.dat"), FileOf({3, 4, 6, 9, 7, 8}));
    EXPECT_EQ(files::Entries(), std::vector<std::string>{"reg.dat"}) << "no copy";
  }
}

TEST_F(Merge, TwoProgramsTakingTurnsEachSeeTheOthersWork) {
  WriteFile("reg.dat", FileOf({1, 2, 3}));
  RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                      tenants::AddTenant(tenants::Numbered(4));
                      TheySave({1, 2, 3, 5});
                    }),
                    Key(keys::F(2)), Check([] { ExpectBox({"она добавила жильцов: 1, удалила: 0"}); }),
                    Key(keys::kEsc), Check([] {
                      MakeCurrent(5);
                      DeleteCurrent();
                      TheySave({1, 2, 3, 5, 4, 6});  // they had ours, and add 6
                    }),
                    Key(keys::F(2)), Check([] {
                      ExpectBox({"она добавила жильцов: 1, удалила: 0", "удалённых нами уже не было в файле: 0"});
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 2, 3, 4, 6}));
}

// A merge whose rename cannot be made durable is told as failed, but the file holds the
// merged register and the window shows it: the next F2 writes it again and adds nothing twice.
TEST_F(Merge, AMergeThatCannotBeMadeDurableIsToldAndNothingIsAddedTwice) {
  WriteFile("reg.dat", FileOf({1, 2}));
  RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                      tenants::AddTenant(tenants::Numbered(3));
                      TheySave({1, 2, 4});
                      sys::SetFault([](const char* call, const sys::Attempt&) { return std::strcmp(call, "fsync-folder") == 0 ? EIO : 0; });
                    }),
                    Key(keys::F(2)), Check([] {
                      sys::SetFault(nullptr);
                      ExpectBox({"Не удалось сохранить реестр в файл", "Ошибка ввода-вывода на диске"});
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 4, 3}));
                      EXPECT_TRUE(reg.unsaved);
                    }),
                    Key(keys::kEsc), Key(keys::F(2)), Check([] { EXPECT_FALSE(RedBox()); }), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 2, 4, 3}));
}

TEST_F(Merge, OurDeleteTakesTheTwinNearestItsPlace) {
  // three tenants alike; we delete the last, the other program one in front of it: the
  // last one goes, not the first of its twins
  WriteFile("reg.dat", FileOf({1, 2, 1, 3, 1}));
  RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                      tenants::Move(4);
                      DeleteCurrent();
                      TheySave({1, 1, 3, 1, 4});
                    }),
                    Key(keys::F(2)), Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 1, 3, 4}));
}

TEST_F(Merge, AResultOverAFullRegisterIsRefusedAndNothingIsWritten) {
  WriteFile("reg.dat", FileOf({1}));
  const std::string full = [] {
    std::vector<TenantRecord> records(32767, tenants::RecordOf(tenants::Numbered(9)));
    return EncodeRegister(records);
  }();
  RunProgram(Script(OpenKeys("reg.dat"), Check([&] {
                      tenants::AddTenant(tenants::Numbered(2));
                      WriteFile("reg.dat.theirs", full);
                      std::rename("reg.dat.theirs", "reg.dat");
                    }),
                    Key(keys::F(2)), Check([] {
                      ExpectBox({"Не удалось сохранить реестр в файл", "reg.dat",
                                 "Реестр заполнен: вместе вышло бы 32768 жильцов, можно 32767"});
                    }),
                    Key(keys::kEsc), Check([] {
                      EXPECT_EQ(Row24Note(), "") << "nothing saved, nothing told on row 24";
                      EXPECT_EQ(reg.maxRec, 2) << "ours as it was";
                      EXPECT_EQ(OurChanges(reg).size(), 1u);
                    }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), full);
}

// The writers' lock is the folder's: while another writer holds it past the wait, F2 says
// so and writes nothing; once it is free, F2 saves.
TEST_F(Merge, ASaveWaitsForAnotherWriterAndGivesUpWithABox) {
  WriteFile("reg.dat", FileOf({1}));
  setenv("TENANTS_LOCK_WAIT", "0.1", 1);
  const int folder = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  RunProgram(Script(OpenKeys("reg.dat"), Check([&] {
                      tenants::AddTenant(tenants::Numbered(2));
                      ASSERT_EQ(flock(folder, LOCK_EX), 0);
                    }),
                    Key(keys::F(2)), Check([] {
                      ExpectBox({"Не удалось сохранить реестр в файл", "reg.dat",
                                 "Реестр сейчас записывает другая программа"});
                      EXPECT_EQ(ReadFile("reg.dat"), FileOf({1}));
                    }),
                    Key(keys::kEsc), Check([&] { flock(folder, LOCK_UN); }), Key(keys::F(2)),
                    Check([] { EXPECT_FALSE(RedBox()); }), Key(keys::Alt('x'))));
  close(folder);
  unsetenv("TENANTS_LOCK_WAIT");
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 2}));
}

// A merge whose file cannot take the bytes leaves both as they were: their file at the name,
// our register with our changes still unsaved, which the next F2 merges once it can write.
TEST_F(Merge, AMergeThatCannotBeWrittenLeavesTheirFileAndOurRegister) {
  WriteFile("reg.dat", FileOf({1, 2, 3}));
  RunProgram(Script(OpenKeys("reg.dat"), Check([&] {
                      MakeCurrent(2);
                      DeleteCurrent();
                      tenants::AddTenant(tenants::Numbered(7));
                      tenants::ShowRegister();
                      TheySave({1, 2, 3, 9});
                      sys::SetFault([](const char* call, const sys::Attempt&) { return std::string(call) == "pwrite" ? ENOSPC : 0; });
                    }),
                    Key(keys::F(2)), Check([] {
                      sys::SetFault(nullptr);
                      ExpectBox({"Не удалось сохранить реестр в файл", "reg.dat"});
                      EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 2, 3, 9}));
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 3, 7}));
                      EXPECT_EQ(reg.maxRec, 3);
                      EXPECT_EQ(OurChanges(reg).size(), 2u) << "our delete and our add wait";
                      EXPECT_TRUE(reg.unsaved);
                    }),
                    Key(keys::kEsc), Key(keys::F(2)), Check([] {
                      ExpectBox({kChanged, "Наши изменения добавлены, реестр записан"});
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 3, 9, 7}));
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 3, 9, 7}));
  EXPECT_EQ(files::Entries(), std::vector<std::string>{"reg.dat"}) << "no copy, no file left half written";
}

// "./reg.dat" is the file opened as "reg.dat": Save As to it merges instead of writing over.
TEST_F(Merge, TheFileIsKnownByWhereItsNameLeadsNotByTheNameTyped) {
  WriteFile("reg.dat", FileOf({1}));
  ASSERT_EQ(symlink("reg.dat", "link.dat"), 0);
  for (const char* name : {"./reg.dat", "link.dat"}) {
    SCOPED_TRACE(name);
    WriteFile("reg.dat", FileOf({1}));
    RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                        tenants::AddTenant(tenants::Numbered(2));
                        TheySave({1, 3});
                      }),
                      Key(keys::Ctrl('d')), Typed(name), Key(keys::kEnter),
                      Check([] { ExpectBox({kChanged, "она добавила жильцов: 1, удалила: 0"}); }), Key(keys::kEsc),
                      Key(keys::Alt('x'))));
    EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 3, 2}));
  }
}

}  // namespace
