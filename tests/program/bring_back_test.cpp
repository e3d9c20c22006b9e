// Alt-Backspace (and Ctrl-N) brings back the tenants deleted since the register was opened or
// saved, the last deleted first, each at its place and current: the same tenant as before,
// so a delete and its bring-back leave nothing unsaved and nothing for a merge; journaled as
// it happens, so that recovery after a kill gives back what it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "program/3_lists/record.h"
#include "files/journal.h"
#include "tenants.h"

using namespace harness;
using files::ReadFile;
using files::WriteFile;
using tenants::FileOf;
using tenants::ListNumbers;
using tenants::OpenKeys;
using tenants::TheySave;
namespace fs = std::filesystem;

namespace {

class BringBack : public harness::InTempDir {};

const Step kPass{};

int CurrentNumber() {
  int at = 0;
  for (const CVarsel* r = reg.fdist; r != nullptr && r != reg.dist; r = r->next) ++at;
  return ListNumbers().at(static_cast<std::size_t>(at));
}

std::string OwnJournalBytes() { return ReadFile(reg.journal.file.folder() + "/" + reg.journal.file.name()); }

std::vector<std::string> JournalFiles() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(JournalFolder(), ignored)) names.push_back(e.path().filename().string());
  return names;
}

// Two deletes brought back in turn, by both keys: each at its place, current on its row; the
// second leaves the register as read, not unsaved; a third press changes nothing at all.
TEST_F(BringBack, TheLastDeletedComesBackFirstEachAtItsPlaceAndThenNothing) {
  WriteFile("reg.dat", FileOf({1, 2, 3, 4, 5}));
  std::vector<std::uint8_t> before;
  RunProgram(Script(OpenKeys("reg.dat"), Key(keys::kDown), Key(keys::kDelete), Key(keys::kDown),
                    Key(keys::kDelete), Check([] {
                      ASSERT_EQ(ListNumbers(), (std::vector<int>{1, 3, 5}));
                      ASSERT_EQ(CurrentNumber(), 5);
                    }),
                    Key(keys::kAltBackspace), Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 3, 4, 5}));
                      EXPECT_EQ(CurrentNumber(), 4);
                      EXPECT_EQ(reg.curRec, 3);
                      EXPECT_REGISTER_ROWS({1, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3);
                      EXPECT_TRUE(reg.unsaved) << "2 is still deleted";
                    }),
                    Key(keys::Ctrl('n')), Check([&] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3, 4, 5}));
                      EXPECT_EQ(CurrentNumber(), 2);
                      EXPECT_EQ(reg.curRec, 2);
                      EXPECT_REGISTER_ROWS({1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0}, 2);
                      EXPECT_FALSE(reg.unsaved) << "the register is its file again";
                      EXPECT_TRUE(OurChanges(reg).empty());
                      const std::string journal = OwnJournalBytes();
                      EXPECT_EQ(journal.substr(0, 8), "TNJOURN3");
                      const JournalContents j = ParseJournal(journal);
                      ASSERT_EQ(j.entries.size(), 4u) << "two deletes, two bring-backs, each as it happened";
                      EXPECT_EQ(j.entries[2].kind, EntryKind::kRestore);
                      EXPECT_EQ(j.entries[2].place, 3);
                      EXPECT_EQ(j.entries[3].kind, EntryKind::kRestore);
                      EXPECT_EQ(j.entries[3].place, 1);
                      EXPECT_TRUE(ChangesOf(j.entries).empty());
                      before = Snapshot();
                    }),
                    Key(keys::kAltBackspace), Check([&] {
                      EXPECT_EQ(DiffSnapshot(before), "");
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3, 4, 5}));
                      EXPECT_EQ(ParseJournal(OwnJournalBytes()).entries.size(), 4u);
                    }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 2, 3, 4, 5}));
}

// A tenant added since the base comes back as an add; F2 forgets every delete, so does Open.
TEST_F(BringBack, AnAddedTenantComesBackAsAddedAndASaveOrOpenForgetsTheDeletes) {
  WriteFile("reg.dat", FileOf({1, 2}));
  WriteFile("two.dat", FileOf({7, 8}));
  RunProgram(Script(OpenKeys("reg.dat"), tenants::TypedTenant(tenants::Numbered(3)), Key(keys::kDelete),
                    Key(keys::kAltBackspace), Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3}));
                      EXPECT_TRUE(reg.unsaved);
                      const Changes ours = OurChanges(reg);
                      ASSERT_EQ(ours.size(), 1u);
                      EXPECT_EQ(ours[0].kind, Change::Kind::kAdd);
                      EXPECT_EQ(ChangesOf(ParseJournal(OwnJournalBytes()).entries).added, 1u);
                    }),
                    Key(keys::kHome), Key(keys::kDelete), Key(keys::F(2)), Key(keys::kAltBackspace), Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{2, 3})) << "saved: nothing to bring back";
                      EXPECT_FALSE(reg.unsaved);
                      EXPECT_TRUE(JournalFiles().empty());
                    }),
                    Key(keys::kDelete), OpenKeys("two.dat"), Key(keys::kAltBackspace), Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{7, 8})) << "another opened: nothing to bring back";
                      EXPECT_FALSE(reg.unsaved);
                    }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({2, 3}));
}

// Another program's save shown in the window keeps what can be brought back: the delete,
// restated against their file, is taken back there. At F2 a delete and its bring-back are
// nothing: their file is written as they left it, their add counted, no delete of ours.
TEST_F(BringBack, AMergeCountsADeleteAndItsBringBackAsNothing) {
  for (const bool shownFirst : {true, false}) {
    SCOPED_TRACE(shownFirst ? "their save shown, then the bring-back" : "the bring-back, then their save");
    WriteFile("reg.dat", FileOf({1, 2, 3, 4}));
    Script script(OpenKeys("reg.dat"), Key(keys::kDown), Key(keys::kDelete));
    if (shownFirst)
      script.add(std::vector<Step>{Check([] { TheySave({1, 2, 3, 4, 5}); }), kPass,
                                   Check([] { ASSERT_EQ(ListNumbers(), (std::vector<int>{1, 3, 4, 5})); })});
    script.add(Key(keys::kAltBackspace));
    script.add(Check([&] {
      const std::vector<int> expected = shownFirst ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>{1, 2, 3, 4};
      EXPECT_EQ(ListNumbers(), expected);
      EXPECT_EQ(CurrentNumber(), 2);
      EXPECT_FALSE(reg.unsaved);
      EXPECT_TRUE(OurChanges(reg).empty());
      if (!shownFirst) TheySave({1, 2, 3, 4, 5});
    }));
    script.add(Key(keys::F(2)));
    script.add(Check([] {
      const std::string screen = ScreenText();
      EXPECT_NE(screen.find("она добавила жильцов: 1, удалила: 0"), std::string::npos) << screen;
      EXPECT_NE(screen.find("удалённых нами уже не было в файле: 0"), std::string::npos) << screen;
    }));
    script.add(Key(keys::kEsc));
    script.add(Key(keys::Alt('x')));
    RunProgram(std::move(script));
    EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 2, 3, 4, 5}));
    FreshProgram();
  }
}

// A tenant whose delete their save shown had made already comes back as one added: F2 no
// longer counts that delete of ours as one they had made.
TEST_F(BringBack, OneTheyDeletedTooComesBackAsAdded) {
  WriteFile("reg.dat", FileOf({1, 2, 3}));
  RunProgram(Script(OpenKeys("reg.dat"), Key(keys::kDown), Key(keys::kDelete), Check([] { TheySave({1, 3}); }), kPass,
                    Check([] { ASSERT_EQ(ListNumbers(), (std::vector<int>{1, 3})); }), Key(keys::kAltBackspace),
                    Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3}));
                      EXPECT_EQ(CurrentNumber(), 2);
                      EXPECT_TRUE(reg.unsaved);
                    }),
                    Key(keys::F(2)), Check([] {
                      const std::string screen = ScreenText();
                      EXPECT_NE(screen.find("она добавила жильцов: 0, удалила: 1"), std::string::npos) << screen;
                      EXPECT_NE(screen.find("удалённых нами уже не было в файле: 0"), std::string::npos) << screen;
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 2, 3})) << "their file is the base: the list is written as it stands";
}

// Two deletes of the base and one of an add, two of them brought back, and the program ends
// where it stands (its journal left as a kill leaves it: every entry synced before the next
// key). Y gives back what the bring-backs left: the one delete and the add; N keeps the add
// in the recovery copy.
TEST_F(BringBack, AfterAKillRecoveryGivesBackWhatTheBringBacksLeft) {
  for (const char answer : {'y', 'n'}) {
    SCOPED_TRACE(answer);
    WriteFile("reg.dat", FileOf({1, 2, 3, 4}));
    std::string journal, name;
    RunProgram(Script(OpenKeys("reg.dat"), tenants::TypedTenant(tenants::Numbered(5)), Key(keys::kHome),
                      Key(keys::kDelete), Key(keys::kDown), Key(keys::kDelete), Key(keys::kEnd), Key(keys::kDelete),
                      Key(keys::kAltBackspace), Key(keys::kAltBackspace), Check([&] {
                        ASSERT_EQ(ListNumbers(), (std::vector<int>{2, 3, 4, 5}));
                        journal = OwnJournalBytes();
                        name = reg.journal.file.name();
                      }),
                      Key(keys::Alt('x'))));
    FreshProgram();
    // the journal as the kill left it, whatever the quit did with it
    WriteFile(JournalFolder() + "/" + name, journal);
    if (answer == 'y') {
      RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                          const std::string screen = ScreenText();
                          EXPECT_NE(screen.find("добавлено жильцов: 1, удалено: 1"), std::string::npos) << screen;
                        }),
                        Key(keys::Char('y')), Check([] {
                          EXPECT_EQ(ListNumbers(), (std::vector<int>{2, 3, 4, 5}));
                          EXPECT_TRUE(reg.unsaved);
                        }),
                        Key(keys::F(2)), Key(keys::Alt('x'))));
      EXPECT_EQ(ReadFile("reg.dat"), FileOf({2, 3, 4, 5}));
    } else {
      RunProgram(Script(OpenKeys("reg.dat"), Key(keys::Char('n')), Key(keys::kEsc), Check([] {
                          EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3, 4}));
                          EXPECT_FALSE(reg.unsaved);
                        }),
                        Key(keys::Alt('x'))));
      EXPECT_EQ(ReadFile("reg.sav"), FileOf({5}));
      EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 2, 3, 4}));
    }
    EXPECT_TRUE(JournalFiles().empty());
    FreshProgram();
    std::error_code ignored;
    fs::remove("reg.sav", ignored);
  }
}

}  // namespace
