// Another program's save of the open register shown at the desktop with no key: their file
// with our unsaved changes laid over it, nothing written, the journal restated, F2's box
// telling the whole merge; nothing moves while a menu is open, a file that is no register
// changes nothing, and our own saves raise nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "files.h"
#include "harness.h"
#include "program/3_lists/record.h"
#include "files/journal.h"
#include "tenants.h"

using namespace harness;
using files::ReadFile;
using files::WriteFile;
using namespace tenants;

namespace {

class TheirSaves : public harness::InTempDir {};

// A look at an empty keyboard: the program makes a pass of its main loop.
const Step kPass{};

int CurrentNumber() {
  const std::vector<int> list = ListNumbers();
  int at = 0;
  for (const CVarsel* r = reg.fdist; r != nullptr && r != reg.dist; r = r->next) ++at;
  return list.at(static_cast<std::size_t>(at));
}

// The journal this program holds, as read from its file.
JournalContents OurJournal() {
  EXPECT_TRUE(reg.journal.file.open());
  return ParseJournal(ReadFile(reg.journal.file.folder() + "/" + reg.journal.file.name()));
}

const char* const kTheySaved = "Другая программа записала реестр: +2, -2";

// The file 1..6; we delete 2 and add 7; they delete 2 and 5 and add 8 and 9. The window
// shows 1 3 4 6 8 9 7 as our F2 would write it; their file stays as it is.
TEST_F(TheirSaves, TheWindowShowsTheirFileWithOurChangesAndNothingIsWritten) {
  struct Case {
    int current, nowCurrent;
  };
  const Case cases[] = {
      {4, 4},  // still there: it stays current
      {5, 6},  // they deleted it: the nearest after its place
      {7, 7},  // one of ours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    WriteFile("reg.dat", FileOf({1, 2, 3, 4, 5, 6}));
    RunProgram(Script(OpenKeys("reg.dat"), Check([&] {
                        MakeCurrent(2);
                        DeleteCurrent();
                        tenants::AddTenant(tenants::Numbered(7));
                        tenants::ShowRegister();
                        MakeCurrent(c.current);
                        TheySave({1, 3, 4, 6, 8, 9});
                      }),
                      kPass, Check([&] {
                        EXPECT_EQ(Row24Note(), kTheySaved);
                        EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 3, 4, 6, 8, 9, 7}));
                        EXPECT_EQ(CurrentNumber(), c.nowCurrent);
                        EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 3, 4, 6, 8, 9})) << "nothing written";
                        EXPECT_TRUE(reg.unsaved);
                        // restated against their file: our delete of 2 found it gone
                        const Changes ours = OurChanges(reg);
                        ASSERT_EQ(ours.size(), 1u);
                        EXPECT_EQ(ours[0].kind, Change::Kind::kAdd);
                        const JournalContents j = OurJournal();
                        EXPECT_EQ(ReadFile(reg.journal.file.folder() + "/" + reg.journal.file.name()).substr(0, 8),
                                  "TNJOURN2");
                        const JournalChanges held = ChangesOf(j.entries);
                        EXPECT_EQ(held.added, 1u);
                        EXPECT_EQ(held.removed, 0u);
                        EXPECT_EQ(held.shown, (std::array<std::uint64_t, 3>{2, 2, 1}));
                        EXPECT_EQ(j.base.size, static_cast<std::int64_t>(FileOf({1, 3, 4, 6, 8, 9}).size()));
                        // the new journal took the old one's place: one journal, no temporary
                        std::vector<std::string> names;
                        for (const auto& e : std::filesystem::directory_iterator(reg.journal.file.folder()))
                          if (e.path().filename().string().find(".journal") != std::string::npos)
                            names.push_back(e.path().filename().string());
                        EXPECT_EQ(names, std::vector<std::string>{reg.journal.file.name()});
                      }),
                      // the key takes the note away; F2 tells the merge since our last save
                      Key(keys::F(2)), Check([] {
                        const std::string screen = ScreenText();
                        for (const char* line : {"Файл изменён другой программой после открытия:",
                                                 "она добавила жильцов: 2, удалила: 2",
                                                 "удалённых нами уже не было в файле: 1"})
                          EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
                      }),
                      Key(keys::kEsc), Check([] {
                        EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 3, 4, 6, 8, 9, 7}));
                        EXPECT_FALSE(reg.unsaved);
                        EXPECT_FALSE(reg.journal.file.open());
                      }),
                      // our own save raises nothing
                      kPass, kPass, Check([] { EXPECT_EQ(Row24Note().find("Другая"), std::string::npos); }),
                      Key(keys::Alt('x'))));
  }
}

// The window keeps its first shown row: a tenant they removed above the current one takes
// the current one up a row, not the window down.
TEST_F(TheirSaves, TheWindowKeepsItsFirstRow) {
  std::vector<int> all, theirs;
  for (int i = 1; i <= 30; ++i) all.push_back(i);
  for (int i = 1; i <= 30; ++i)
    if (i != 12) theirs.push_back(i);
  WriteFile("reg.dat", FileOf(all));
  RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                      tenants::Move(15);  // 16 current, the window 4..16
                      ASSERT_EQ(CurrentNumber(), 16);
                      ASSERT_EQ(reg.curRec, 13);
                    }),
                    Check([&] { TheySave(theirs); }), kPass, Check([] {
                      EXPECT_EQ(CurrentNumber(), 16);
                      EXPECT_EQ(reg.curRec, 12) << "the window still begins at 4";
                      EXPECT_FALSE(reg.unsaved) << "with no changes of ours nothing is unsaved";
                    }),
                    Key(keys::Alt('x'))));
}

// While a menu is open nothing moves; the window is brought up to date when it closes. A
// file that is no register there changes nothing, and is judged again at the next word.
TEST_F(TheirSaves, NothingMovesInAMenuAndANonRegisterChangesNothing) {
  WriteFile("reg.dat", FileOf({1, 2, 3}));
  std::vector<std::uint8_t> before;
  RunProgram(Script(OpenKeys("reg.dat"), Key(keys::Alt('f')), Check([&] {
                      before = Snapshot();
                      TheySave({1, 2, 3, 4});
                    }),
                    kPass, Check([&] {
                      EXPECT_EQ(DiffSnapshot(before), "") << "the menu stays as it was";
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3}));
                    }),
                    Key(keys::kEsc), kPass, Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3, 4}));
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +1, -0");
                      WriteFile("reg.dat", FileOf({1, 2}).substr(0, 100));  // cut short in place
                    }),
                    kPass, Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3, 4}));
                      TheySave({2, 3, 4});
                    }),
                    kPass, Check([] { EXPECT_EQ(ListNumbers(), (std::vector<int>{2, 3, 4})); }),
                    Key(keys::Alt('x'))));
}

// A register opened through a link is watched where the link leads: a save renamed over
// the file there shows.
TEST_F(TheirSaves, ARegisterNamedThroughALinkIsWatchedWhereItLies) {
  ASSERT_EQ(::mkdir("office", 0700), 0);
  WriteFile("office/reg.dat", FileOf({1, 2}));
  ASSERT_EQ(::symlink("office/reg.dat", "link.dat"), 0);
  RunProgram(Script(OpenKeys("link.dat"), Check([] {
                      ASSERT_EQ(ListNumbers(), (std::vector<int>{1, 2}));
                      WriteFile("office/reg.new", FileOf({1, 2, 3}));
                      ASSERT_EQ(std::rename("office/reg.new", "office/reg.dat"), 0);
                    }),
                    kPass, Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3}));
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +1, -0");
                    }),
                    Key(keys::Alt('x'))));
}

// Ten saves before the program looks cost one refresh: the note tells all ten adds at once.
TEST_F(TheirSaves, ABurstOfSavesIsOneRefresh) {
  WriteFile("reg.dat", FileOf({1}));
  RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                      std::vector<int> numbers = {1};
                      for (int i = 2; i <= 11; ++i) {
                        numbers.push_back(i);
                        TheySave(numbers);
                      }
                    }),
                    kPass, Check([] {
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +10, -0");
                      EXPECT_EQ(reg.maxRec, 11);
                    }),
                    Key(keys::Alt('x'))));
}

}  // namespace
