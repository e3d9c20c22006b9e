// The journal in the program: each finished tenant and each delete on disk before the next
// key, a save's hash before its rename, the journal gone after the save; and recovery at
// Open and at a start without a register: Y, N, a journal the file holds already, one whose
// changes cancel out, a broken one, one whose register changed since, one still held.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "program/1_screen/common.h"
#include "console/console.h"
#include "files.h"
#include "harness.h"
#include "other_process.h"
#include "program/3_lists/record.h"
#include "program/4_commands/keep_unsaved.h"
#include "program/4_commands/file_commands.h"
#include "base/byte_hash.h"
#include "base/cp866.h"
#include "files/journal.h"
#include "files/named_file.h"
#include "files/syscalls.h"
#include "files/writer_lock.h"
#include "program/3_lists/list_bytes.h"
#include "tenants.h"

using namespace harness;
using files::ReadFile;
using files::WriteFile;
using tenants::SavedFileOf;
namespace fs = std::filesystem;

namespace {

class Journaling : public harness::InTempDir {};
using Recovery = Journaling;

// The image of a numbered tenant, made in the program's list: not while a program runs.
RecordImage ImageOfNumbered(int i) {
  CVarsel* r = tenants::AddTenant(tenants::Numbered(i));
  const RecordImage image = ImageOf(*r);
  DeleteSpisok(reg);
  reg.maxRec = 0;
  return image;
}

// The numbers of the tenants in the list, read back from their last names.
std::vector<int> ListNumbers() {
  std::vector<int> out;
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) {
    const std::string name = cp866::toUtf8(FieldText(r->zLastName));
    out.push_back(std::stoi(name.substr(name.size() - 2)));
  }
  return out;
}

// The numbers of the tenants of a register file.
std::vector<int> FileNumbers(const std::string& path) {
  const std::string bytes = ReadFile(path);
  LoadRegister(reg, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const std::vector<int> out = ListNumbers();
  DeleteSpisok(reg);
  reg.maxRec = 0;
  return out;
}

std::vector<Step> OpenKeys(const std::string& name) {
  std::vector<Step> steps = {Key(keys::F(3))};
  for (const Step& s : Typed(name)) steps.push_back(s);
  steps.push_back(Key(keys::kEnter));
  return steps;
}

// The journals in the state folder for `path` that no running program holds (this one's
// own is held), read and released.
std::vector<FoundJournal> Orphans(const std::string& path) {
  std::vector<FoundJournal> found = FindJournals(JournalFolder(), ResolvedPath(path));
  for (FoundJournal& f : found) ReleaseJournal(f);
  return found;
}

// The program's own journal for `path`, read as it stands.
JournalContents OwnJournal() {
  return ParseJournal(ReadFile(JournalFolder() + "/" + reg.journal.file.name()));
}

std::vector<std::string> JournalFiles() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(JournalFolder(), ignored)) names.push_back(e.path().filename().string());
  return names;
}

void ExpectLines(const std::vector<std::string>& lines) {
  const std::string screen = ScreenText();
  for (const std::string& line : lines) EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
}

void ExpectNoBox() {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      ASSERT_NE(console::cellAt(col, row).attr, 0x4F) << "no box at (" << col << ", " << row << ")";
}

const char* const kFound = "Найдены несохранённые изменения реестра";
const char* const kAsk = "Вернуть их в реестр? (Y/N)";

// A first program opens reg.dat (tenants 1 to 3), adds 4 and 5, deletes 2 and quits: its
// journal is left.
void LeaveAJournal() {
  WriteFile("reg.dat", SavedFileOf({1, 2, 3}));
  Script script(OpenKeys("reg.dat"), tenants::TypedTenant(tenants::Numbered(4)),
                tenants::TypedTenant(tenants::Numbered(5)), Key(keys::kHome), Key(keys::kDown), Key(keys::kDelete),
                Key(keys::Alt('x')));
  RunProgram(std::move(script));
  FreshProgram();
}

// ---------------------------------------------------------------- journaling

TEST_F(Journaling, EachFinishedTenantAndEachDeleteIsOnDiskBeforeTheNextKey) {
  WriteFile("reg.dat", SavedFileOf({1, 2}));
  const RecordImage first = ImageOfNumbered(1);
  Script script(OpenKeys("reg.dat"), Key(keys::kInsert), Typed("Фамилия03"), Check([] {
                  EXPECT_FALSE(reg.journal.file.open()) << "a tenant being typed is not journalled";
                }));
  std::vector<Step> rest = tenants::TypedTenant(tenants::Numbered(3));
  // the rest of the tenant: the first name on (the last name and its Enter are typed above)
  script.add(std::vector<Step>(rest.begin() + 1 + 9, rest.end() - 1));
  script.add(Check([] {
    EXPECT_FALSE(reg.journal.file.open()) << "its light answer is typed, its Enter not yet";
  }));
  script.add(rest.back());
  script.add(Check([] {
    const JournalContents j = OwnJournal();
    ASSERT_EQ(j.entries.size(), 1u);
    EXPECT_EQ(j.entries[0].kind, EntryKind::kAdd);
    EXPECT_EQ(j.entries[0].image, ImageOf(*reg.dist)) << "with its sum";
    EXPECT_EQ(j.base.path, ResolvedPath("reg.dat"));
    EXPECT_EQ(j.base.hash, HashOf(ReadFile("reg.dat")));
    EXPECT_TRUE(j.base.noted);
  }));
  script.add(Key(keys::kHome));
  script.add(Check([] { EXPECT_EQ(OwnJournal().entries.size(), 1u) << "a move is no change"; }));
  script.add(Key(keys::kDelete));
  script.add(Check([&] {
    const JournalContents j = OwnJournal();
    ASSERT_EQ(j.entries.size(), 2u);
    EXPECT_EQ(j.entries[1].kind, EntryKind::kDelete);
    EXPECT_EQ(j.entries[1].place, 0);
    EXPECT_EQ(j.entries[1].image, first) << "the base tenant's bytes";
  }));
  script.add(Key(keys::kDown));
  script.add(Key(keys::kDelete));  // the added tenant, now second
  script.add(Check([] {
    const JournalContents j = OwnJournal();
    ASSERT_EQ(j.entries.size(), 3u);
    EXPECT_EQ(j.entries[2].kind, EntryKind::kDeleteAdded);
    EXPECT_EQ(j.entries[2].place, 0) << "the first add since the base";
    EXPECT_EQ(ChangesOf(j.entries).added, 0u);
    EXPECT_EQ(ChangesOf(j.entries).removed, 1u);
  }));
  script.add(Key(keys::Alt('x')));
  RunProgram(std::move(script));
  EXPECT_EQ(Orphans("reg.dat").size(), 1u);
}

// Before the new file is renamed into place the journal names its bytes; a finished save
// removes the journal, a failed one leaves it, and the changes after go on into it.
TEST_F(Journaling, ASaveNamesItsBytesBeforeTheRenameAndAFinishedOneRemovesTheJournal) {
  WriteFile("reg.dat", SavedFileOf({1}));
  static std::uint64_t expected;
  static int renameFails;
  static bool seen;
  sys::SetFault([](const char* call, const sys::Attempt& at) {
    if (std::strcmp(call, "renameat") != 0 || std::strcmp(at.path, "reg.dat") != 0) return 0;
    const JournalContents j = OwnJournal();
    seen = !j.entries.empty() && j.entries.back().kind == EntryKind::kSave && j.entries.back().hash == expected;
    return renameFails > 0 ? (--renameFails, EIO) : 0;
  });
  renameFails = 1;
  seen = false;
  RunProgram(Script(OpenKeys("reg.dat"), tenants::TypedTenant(tenants::Numbered(2)),
                    Check([] { expected = HashOf(EncodeRegister(reg)); }), Key(keys::F(2)), Check([] {
                      EXPECT_TRUE(seen) << "the save entry, before the rename";
                      ExpectLines({"Не удалось сохранить реестр в файл"});
                    }),
                    Key(keys::kEsc), Check([] {
                      EXPECT_TRUE(reg.journal.file.open()) << "the failed save leaves the journal";
                      EXPECT_EQ(OwnJournal().entries.size(), 2u);
                    }),
                    tenants::TypedTenant(tenants::Numbered(3)), Check([] {
                      EXPECT_EQ(OwnJournal().entries.size(), 3u);
                      EXPECT_EQ(ChangesOf(OwnJournal().entries).added, 2u);
                      expected = HashOf(EncodeRegister(reg));
                      seen = false;
                    }),
                    Key(keys::F(2)), Check([] {
                      EXPECT_TRUE(seen);
                      EXPECT_FALSE(reg.journal.file.open());
                      EXPECT_TRUE(JournalFiles().empty()) << "the save finished: the journal is gone";
                    }),
                    tenants::TypedTenant(tenants::Numbered(4)), Check([] {
                      const JournalContents j = OwnJournal();
                      ASSERT_EQ(j.entries.size(), 1u) << "a new journal for the new base";
                      EXPECT_EQ(j.base.hash, HashOf(ReadFile("reg.dat")));
                    }),
                    Key(keys::kDelete), Key(keys::Alt('x'))));
  EXPECT_TRUE(JournalFiles().empty()) << "changes that cancel out leave no journal at the quit";
  EXPECT_EQ(FileNumbers("reg.dat"), (std::vector<int>{1, 2, 3}));
}

// A journal whose sync fails during F2 is told once the save is over: while its box waits
// for a key, the writers' lock is free and no new file stands beside the register, and the
// reason is given in the clerk's words.
TEST_F(Journaling, AJournalSyncThatFailsDuringASaveIsToldOnceTheSaveHasLetGo) {
  struct Case {
    int error;
    const char* reason;
  };
  const std::vector<Case> cases = {{EIO, "Ошибка ввода-вывода на диске"},
                                   {ENOSPC, "Нет места на диске"},
                                   {EDQUOT, "Нет места на диске"},
                                   {EACCES, "Нет прав на запись"}};
  static int failWith = 0;
  setenv("TENANTS_LOCK_WAIT", "0", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    FreshProgram();
    WriteFile("reg.dat", SavedFileOf({1}));
    failWith = c.error;
    RunProgram(Script(OpenKeys("reg.dat"), tenants::TypedTenant(tenants::Numbered(2)), Check([] {
                        sys::SetFault([](const char* call, const sys::Attempt&) { return std::strcmp(call, "fdatasync") == 0 ? failWith : 0; });
                      }),
                      Key(keys::F(2)), Check([&] {
                        sys::SetFault(nullptr);
                        ExpectLines({"Не удалось вести журнал изменений:", c.reason});
                        WriterLock other;
                        EXPECT_TRUE(other.take("reg.dat")) << "the save still holds the writers' lock";
                        for (const auto& e : fs::directory_iterator("."))
                          EXPECT_EQ(e.path().filename().string().find(".tenants-"), std::string::npos) << e.path();
                        EXPECT_EQ(FileNumbers("reg.dat"), (std::vector<int>{1, 2})) << "the save is done";
                      }),
                      Key(keys::kEsc), Check([] { ExpectNoBox(); }), Key(keys::Alt('x'))));
  }
  unsetenv("TENANTS_LOCK_WAIT");
}

// A save whose rename cannot be made durable (the folder's sync fails) is told as failed;
// the file it left holds our bytes, so the next F2 writes over it and merges nothing twice.
TEST_F(Journaling, ASaveThatCannotBeMadeDurableIsToldAndTheNextF2WritesItAgain) {
  WriteFile("reg.dat", SavedFileOf({1}));
  RunProgram(Script(OpenKeys("reg.dat"), tenants::TypedTenant(tenants::Numbered(2)), Check([] {
                      sys::SetFault([](const char* call, const sys::Attempt&) { return std::strcmp(call, "fsync-folder") == 0 ? EIO : 0; });
                    }),
                    Key(keys::F(2)), Check([] {
                      sys::SetFault(nullptr);
                      ExpectLines({"Не удалось сохранить реестр в файл", "Ошибка ввода-вывода на диске"});
                      EXPECT_TRUE(reg.unsaved);
                      EXPECT_TRUE(reg.journal.file.open()) << "the journal keeps the changes";
                    }),
                    Key(keys::kEsc), Key(keys::F(2)), Check([] {
                      ExpectNoBox();
                      EXPECT_FALSE(reg.unsaved);
                    }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(FileNumbers("reg.dat"), (std::vector<int>{1, 2}));
}

// ---------------------------------------------------------------- recovery

TEST_F(Recovery, YBringsTheChangesBackUnsavedAndTheJournalBecomesThisProgramsOwn) {
  LeaveAJournal();
  const std::vector<FoundJournal> before = Orphans("reg.dat");
  ASSERT_EQ(before.size(), 1u);
  RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                      ExpectLines({kFound, "reg.dat", "добавлено жильцов: 2, удалено: 1", kAsk});
                      EXPECT_NE(ScreenText().find("записаны "), std::string::npos);
                      EXPECT_EQ(ScreenText().find("изменён"), std::string::npos) << "the file is as it was";
                    }),
                    Key(keys::kEsc), Key(keys::kEnter), Check([] { ExpectLines({kAsk}); }) /* only Y or N */,
                    Key(keys::Char('y')), Check([&] {
                      ExpectNoBox();
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 3, 4, 5}));
                      EXPECT_TRUE(reg.unsaved);
                      EXPECT_EQ(reg.maxRec, 4);
                      EXPECT_EQ(reg.dist, reg.fdist);
                      EXPECT_EQ(RowText(7, 6, 14), "Фамилия01") << "the window shows the register";
                      EXPECT_TRUE(Orphans("reg.dat").empty()) << "the journal is this program's";
                      ASSERT_TRUE(reg.journal.file.open());
                      const std::string own = JournalPrefix(ResolvedPath("reg.dat")) + std::to_string(getpid());
                      EXPECT_EQ(reg.journal.file.name().rfind(own, 0), 0u) << reg.journal.file.name();
                      const JournalChanges mine = ChangesOf(OwnJournal().entries);
                      EXPECT_EQ(mine.added, 2u);
                      EXPECT_EQ(mine.removed, 1u);
                      EXPECT_EQ(mine.firstTime, ChangesOf(before[0].contents.entries).firstTime) << "its times kept";
                    }),
                    tenants::TypedTenant(tenants::Numbered(6)),
                    Check([] { EXPECT_EQ(ChangesOf(OwnJournal().entries).added, 3u) << "and it goes on"; }),
                    Key(keys::F(2)), Check([] { EXPECT_TRUE(JournalFiles().empty()); }), Key(keys::Alt('x'))));
  EXPECT_EQ(FileNumbers("reg.dat"), (std::vector<int>{1, 3, 4, 5, 6}));
}

// A journal another user left in the state folder (or only chowned there) is never
// offered: Open says once where it is and why, and leaves it as it is.
TEST_F(Recovery, AJournalOfAnotherUserIsNeverOfferedAndIsToldOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's journal is made with chown, which needs root";
  LeaveAJournal();
  const std::vector<FoundJournal> left = Orphans("reg.dat");
  ASSERT_EQ(left.size(), 1u);
  const std::string journal = JournalFolder() + "/" + left[0].name;
  ASSERT_EQ(chown(journal.c_str(), files::kNobody, files::kNobody), 0);
  const std::string before = ReadFile(journal);
  RunProgram(Script(OpenKeys("reg.dat"), Check([&] {
                      ExpectLines({"Файл не прочитан и оставлен на месте:", "Принадлежит другому пользователю"});
                      EXPECT_EQ(ScreenText().find(kFound), std::string::npos);
                    }),
                    Key(keys::kEsc), Check([] {
                      ExpectNoBox();
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3})) << "nothing of it applied";
                    }),
                    OpenKeys("reg.dat"), Check([] { ExpectNoBox(); }) /* said once */, Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile(journal), before) << "left in place";
}

// A state folder that is another user's link is not followed: the first change says so,
// naming it, and unsaved tenants go to a recovery copy; nothing is written into their folder.
TEST_F(Recovery, AStateFolderThatIsAnotherUsersLinkIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's link is made with lchown, which needs root";
  const std::string theirs = state + "/theirs";
  fs::create_directories(theirs);
  ASSERT_EQ(chown(theirs.c_str(), files::kNobody, files::kNobody), 0);
  ASSERT_EQ(symlink(theirs.c_str(), JournalFolder().c_str()), 0);
  ASSERT_EQ(lchown(JournalFolder().c_str(), files::kNobody, files::kNobody), 0);
  WriteFile("reg.dat", SavedFileOf({1}));
  RunProgram(Script(OpenKeys("reg.dat"), tenants::TypedTenant(tenants::Numbered(2)), Check([] {
                      ExpectLines({"Не удалось вести журнал изменений:", JournalFolder(),
                                   "Ссылка на пути принадлежит другому пользователю",
                                   "несохранённые жильцы будут записаны в копию"});
                    }),
                    Key(keys::kEsc), tenants::TypedTenant(tenants::Numbered(3)), Check([] { ExpectNoBox(); }),
                    Key(keys::Alt('x'))));
  EXPECT_TRUE(fs::is_empty(theirs));
  EXPECT_EQ(RecoveryNote(reg), "tenants: unsaved tenants were kept in reg.sav");
  EXPECT_EQ(FileNumbers("reg.sav"), (std::vector<int>{1, 2, 3}));
}

TEST_F(Recovery, NWritesTheAddedTenantsToACopyTheBoxNamesAndRemovesTheJournal) {
  LeaveAJournal();
  WriteFile("reg.sav", "an older copy");
  RunProgram(Script(OpenKeys("reg.dat"), Key(keys::Char('N')),
                    Check([] { ExpectLines({"Добавленные жильцы записаны в файл", "reg.s01"}); }), Key(keys::kEsc),
                    Check([] {
                      ExpectNoBox();
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3})) << "the register as its file";
                      EXPECT_FALSE(reg.unsaved);
                    }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.sav"), "an older copy");
  EXPECT_EQ(FileNumbers("reg.s01"), (std::vector<int>{4, 5}));
  EXPECT_TRUE(JournalFiles().empty());
  EXPECT_EQ(RecoveryNote(reg), "");
  // nothing is offered again
  RunProgram(Script(OpenKeys("reg.dat"), Check([] { ExpectNoBox(); }), Key(keys::Alt('x'))));
}

// A journal whose last save entry names the file's bytes came from a program that died
// between the save's rename and the journal's removal: the file holds it all already.
// Changes that cancel out are none. Both go without a question.
TEST_F(Recovery, AJournalTheFileHoldsAndOneWhoseChangesCancelOutGoWithoutAQuestion) {
  WriteFile("reg.dat", SavedFileOf({1, 2}));
  JournalBase base;
  base.path = ResolvedPath("reg.dat");
  base.noted = true;
  base.hash = HashOf(ReadFile("reg.dat"));
  WriteFile("reg.dat", SavedFileOf({1, 2, 3}));  // what the save put in place
  JournalEntry saved;
  saved.kind = EntryKind::kSave;
  saved.hash = HashOf(ReadFile("reg.dat"));
  saved.name = ResolvedPath("reg.dat");
  Journal left;
  ASSERT_TRUE(left.begin(JournalFolder(), base, 1, {EntryOf({Change::Kind::kAdd, -1, ImageOfNumbered(3)}, 1), saved}));
  left.leave();
  Journal cancelled;
  ASSERT_TRUE(cancelled.begin(JournalFolder(), base, 2,
                              {EntryOf({Change::Kind::kAdd, -1, ImageOfNumbered(4)}, 1),
                               EntryOf({Change::Kind::kDeleteAdded, 0, ImageOfNumbered(4)}, 2)}));
  cancelled.leave();
  ASSERT_EQ(JournalFiles().size(), 2u);
  RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                      ExpectNoBox();
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3})) << "no tenant twice";
                      EXPECT_FALSE(reg.unsaved);
                    }),
                    Key(keys::Alt('x'))));
  EXPECT_TRUE(JournalFiles().empty());
  // a register without a file saved as a.dat the first time, the same death
  WriteFile("a.dat", SavedFileOf({5}));
  saved.hash = HashOf(ReadFile("a.dat"));
  saved.name = ResolvedPath("a.dat");
  Journal unnamed;
  ASSERT_TRUE(unnamed.begin(JournalFolder(), JournalBase{}, 3, {EntryOf({Change::Kind::kAdd, -1, ImageOfNumbered(5)}, 1), saved}));
  unnamed.leave();
  RunProgram(Script(Check([] { ExpectNoBox(); }), Key(keys::Alt('x'))));
  EXPECT_TRUE(JournalFiles().empty());
}

TEST_F(Recovery, ABrokenJournalIsPutAsideAndToldOnce) {
  WriteFile("reg.dat", SavedFileOf({1}));
  fs::create_directories(JournalFolder());
  const std::string name = JournalPrefix(ResolvedPath("reg.dat")) + "42.journal";
  WriteFile(JournalFolder() + "/" + name, "not a journal's header");
  RunProgram(Script(OpenKeys("reg.dat"),
                    Check([&] { ExpectLines({"Журнал изменений повреждён и отложен:", name + ".broken"}); }),
                    Key(keys::kEsc), Check([] { ExpectNoBox(); }), OpenKeys("reg.dat"),
                    Check([] { ExpectNoBox(); }), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile(JournalFolder() + "/" + name + ".broken"), "not a journal's header");
}

// The register was written by another program since: the box says so, and Y applies the
// changes as a merge does, each delete finding its tenant by its bytes.
TEST_F(Recovery, AJournalOfARegisterChangedSinceSaysSoAndAppliesAsAMerge) {
  LeaveAJournal();
  WriteFile("reg.dat", SavedFileOf({7, 2, 3}));  // the other program removed 1 and put 7 first
  RunProgram(Script(OpenKeys("reg.dat"), Check([] { ExpectLines({kFound, "Файл реестра с тех пор изменён", kAsk}); }),
                    Key(keys::Char('y')), Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{7, 3, 4, 5}));
                      EXPECT_TRUE(reg.unsaved);
                    }),
                    Key(keys::F(2)), Key(keys::Alt('x'))));
  EXPECT_EQ(FileNumbers("reg.dat"), (std::vector<int>{7, 3, 4, 5}));
  EXPECT_TRUE(JournalFiles().empty());
}

// Y on a journal that deleted every tenant: the register window stays, empty, as after the
// last Delete, and F2 writes the count 0.
TEST_F(Recovery, AJournalThatDeletedEveryTenantLeavesAnEmptyWindow) {
  WriteFile("reg.dat", SavedFileOf({1}));
  RunProgram(Script(OpenKeys("reg.dat"), Key(keys::kDelete), Key(keys::Alt('x'))));
  FreshProgram();
  RunProgram(Script(OpenKeys("reg.dat"), Key(keys::Char('y')), Check([] {
                      EXPECT_EQ(reg.fdist, nullptr);
                      EXPECT_TRUE(reg.unsaved);
                      EXPECT_EQ(RowText(7, 6, 14), std::string(9, ' ')) << "the tenant's row is gone";
                      EXPECT_EQ(console::cellAt(6, 7).attr, kRegister) << "the window's own colour";
                    }),
                    Key(keys::F(2)), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), std::string(2, '\0'));
}

// At a start without a register the journals of registers without a file are offered, and
// `tenants FILE` of a file not there yet offers that file's.
TEST_F(Recovery, AStartWithoutARegisterAndAMissingStartFileOfferTheirJournals) {
  RunProgram(Script(tenants::TypedTenant(tenants::Numbered(1)), tenants::TypedTenant(tenants::Numbered(2)),
                    Key(keys::Alt('x'))));
  FreshProgram();
  RunProgram(Script(Check([] { ExpectLines({kFound, "(реестр без файла)", "добавлено жильцов: 2, удалено: 0"}); }),
                    Key(keys::Char('y')), Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2}));
                      EXPECT_EQ(RowText(8, 6, 14), "Фамилия02");
                    }),
                    Key(keys::F(2)), Typed("a.dat"), Key(keys::kEnter), Key(keys::Alt('x'))));
  EXPECT_EQ(FileNumbers("a.dat"), (std::vector<int>{1, 2}));
  EXPECT_TRUE(JournalFiles().empty());

  FreshProgram();
  RunProgram(Script(tenants::TypedTenant(tenants::Numbered(3)), Key(keys::Alt('x'))), "new.dat");
  FreshProgram();
  RunProgram(Script(Check([] { ExpectLines({kFound, "new.dat", "добавлено жильцов: 1, удалено: 0"}); }),
                    Key(keys::Char('y')), Key(keys::F(2)), Key(keys::Alt('x'))),
             "new.dat");
  EXPECT_EQ(FileNumbers("new.dat"), (std::vector<int>{3}));
}

// Two programs' journals for one register: each offered in turn, both taken into one
// journal of this program's.
TEST_F(Recovery, SeveralJournalsAreOfferedInTurnAndTakenIntoOne) {
  LeaveAJournal();
  // a second program's, which added tenant 8 to the same file
  JournalBase base;
  base.path = ResolvedPath("reg.dat");
  base.noted = true;
  base.size = static_cast<std::int64_t>(ReadFile("reg.dat").size());
  base.hash = HashOf(ReadFile("reg.dat"));
  Journal second;
  ASSERT_TRUE(second.begin(JournalFolder(), base, 1, {EntryOf({Change::Kind::kAdd, -1, ImageOfNumbered(8)}, 1)}));
  second.leave();
  ASSERT_EQ(Orphans("reg.dat").size(), 2u);
  int boxes = 0;
  RunProgram(Script(OpenKeys("reg.dat"), Check([&] { ExpectLines({kFound}); ++boxes; }), Key(keys::Char('y')),
                    Check([&] { ExpectLines({kFound}); ++boxes; }), Key(keys::Char('y')), Check([] {
                      ExpectNoBox();
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 3, 4, 5, 8}));
                      EXPECT_TRUE(Orphans("reg.dat").empty());
                      EXPECT_EQ(JournalFiles().size(), 1u);
                      EXPECT_EQ(OwnJournal().entries.size(), 4u + 2u) << "the changes and two take-overs";
                    }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(boxes, 2);
}

// A journal whose program still runs is that program's: not offered.
TEST_F(Recovery, AJournalARunningProgramHoldsIsNotOffered) {
  WriteFile("reg.dat", SavedFileOf({1}));
  Journal held;  // the other program's, which it keeps while it runs
  OtherProcess other([&held] {
    JournalBase base;
    base.path = ResolvedPath("reg.dat");
    return held.begin(JournalFolder(), base, getpid(), {EntryOf({Change::Kind::kAdd, -1, RecordImage{}}, 1)});
  });
  ASSERT_TRUE(other.held());
  RunProgram(Script(OpenKeys("reg.dat"), Check([] { ExpectNoBox(); }), Key(keys::Alt('x'))));
  other.release();
  EXPECT_EQ(Orphans("reg.dat").size(), 1u) << "left to its program";
}

}  // namespace
