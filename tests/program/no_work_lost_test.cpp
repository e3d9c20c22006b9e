// What keeps a clerk's work: a save or a receipt that fails says why in a box and changes
// nothing; protected files stay protected; a register written by another program is not
// written over; unsaved tenants wait in the journal whenever they would be dropped, and in a
// recovery copy where no journal can be written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "base/cp866.h"
#include "program/4_commands/documents.h"
#include "files.h"
#include "program/3_lists/filewatch.h"
#include "harness.h"
#include "program/5_loop/main_loop.h"
#include "other_process.h"
#include "program/3_lists/record.h"
#include "program/4_commands/keep_unsaved.h"
#include "program/4_commands/file_commands.h"
#include "files/journal.h"
#include "files/named_file.h"
#include "program/3_lists/list_bytes.h"
#include "tenants.h"

using namespace harness;
using files::Entries;
using files::InodeOf;
using files::ReadFile;
using files::WriteFile;
namespace fs = std::filesystem;

namespace {

class NoWorkLost : public harness::InTempDir {};

// A register file of the numbered tenants from..to, as the program writes it.
std::string RegisterOf(int from, int to) { return tenants::SavedFileOf(tenants::Range(from, to)); }

// The count of a register file's bytes.
int CountOf(const std::string& file) {
  // Low byte first: 03 00 gives 3. Fewer than two bytes give -1, so an absent or empty file is not
  // taken for a saved count of 0. The bytes are read as they lie on disk, where a line feed has a
  // carriage return put before it: a count of 10 is stored as 0D 0A 00 and would come out here as
  // 2573, so use other counts.
  return file.size() < 2 ? -1 : static_cast<unsigned char>(file[0]) | (static_cast<unsigned char>(file[1]) << 8);
}

// Returns the steps instead of running them, so that a test can append more keys and checks and
// play the whole as one script.
std::vector<Step> OpenKeys(const std::string& name) {
  std::vector<Step> steps = {Key(keys::F(3))};
  for (const Step& s : Typed(name)) steps.push_back(s);
  steps.push_back(Key(keys::kEnter));
  return steps;
}

// Every line shows somewhere on the screen, and the box's white on red is there.
void ExpectBox(const std::vector<std::string>& lines) {
  // The texts are searched for anywhere on the screen, so the box may move or change its width
  // without breaking the callers. The exact picture is compared in one test of its own.
  const std::string screen = ScreenText();
  for (const std::string& line : lines) EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  // The texts alone would not prove a box, since a register row may hold the same words. The
  // colour does: in 0x4F the high digit 4 is the red background and the low digit F the white
  // text.
  bool red = false;
  for (int row = 1; row <= 25 && !red; ++row)
    for (int col = 1; col <= 80 && !red; ++col) red = console::cellAt(col, row).attr == 0x4F;
  EXPECT_TRUE(red) << "a white-on-red box";
}

// ASSERT leaves this helper at the first red cell; with EXPECT a box left open would report every
// one of its cells. It ends the helper and not the test that called it.
void ExpectNoBox() {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      ASSERT_NE(console::cellAt(col, row).attr, 0x4F) << "no box at (" << col << ", " << row << ")";
}

// The first line of the box for a failed save, in UTF-8 like the screen text it is searched in.
const char* const kSaveFailed = "Не удалось сохранить реестр в файл";

// F2 on the register drawn in its window, bound to `name` (code page 866): the box shows
// the name as `shown` and says why; Enter does not close it, Esc does, and then the screen,
// the register and the name are as they were, and nothing new is on disk.
void ExpectSaveRefused(const std::string& name, const std::string& shown, const std::string& why) {
  tenants::StartDesktop();
  tenants::ShowRegister();
  std::memset(reg.fname, 0, sizeof reg.fname);
  std::strncpy(reg.fname, name.c_str(), 12);
  const auto before = Snapshot();
  const auto entries = Entries();
  CVarsel* current = reg.dist;
  const int count = reg.maxRec;
  const bool wasUnsaved = reg.unsaved;
  UseScript(Script(Check([&] { ExpectBox({kSaveFailed, shown, why}); }), Key(keys::kEnter), Key(keys::kEsc)));
  Save(program);
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(DiffSnapshot(before), "");
  EXPECT_EQ(std::string(reg.fname), name);
  EXPECT_EQ(reg.dist, current);
  EXPECT_EQ(reg.maxRec, count);
  EXPECT_EQ(reg.unsaved, wasUnsaved);
  EXPECT_EQ(Entries(), entries) << "no file made, no temporary left";
}

// ---------------------------------------------------------------- a save that fails

TEST_F(NoWorkLost, EachCauseOfAFailedSaveIsToldAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string name, why;
  };
  const std::vector<Case> cases = {
      {"a missing folder", [] {}, "нет/a.dat", "Папка не найдена"},
      {"a folder at the name", [] { fs::create_directory("dir.dat"); }, "dir.dat", "На месте файла папка"},
      {"a control character in the name", [] {}, "a\x01.dat", "Недопустимое имя файла"},
      {"a write-protected file",
       [] {
         WriteFile("ro.dat", "old");
         chmod("ro.dat", 0444);
       },
       "ro.dat", "Файл защищён от записи"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshProgram();
    c.setUp();
    tenants::AddTenants(2);
    // the control byte is typed as it is, and shows as its glyph
    const bool control = c.name == "a\x01.dat";
    ExpectSaveRefused(control ? c.name : cp866::fromUtf8(c.name), control ? "a☺.dat" : c.name, c.why);
  }
  EXPECT_EQ(ReadFile("ro.dat"), "old");
  EXPECT_TRUE(fs::is_directory("dir.dat"));
}

TEST_F(NoWorkLost, TheFailureBoxPictureAndTheScreenAfterEsc) {
  tenants::AddTenants(2);
  RunProgram(Script(Check([] { std::strcpy(reg.fname, "no/a.dat"); }), Key(keys::F(2)), Check([] {
                      auto rep = [](const std::string& piece, int n) {
                        std::string out;
                        while (n-- > 0) out += piece;
                        return out;
                      };
                      const std::string blank = "║" + std::string(38, ' ') + "║";
                      EXPECT_SCREEN(21, 10,
                                    {"╔═Ошибка" + rep("═", 31) + "╗", blank,
                                     "║  Не удалось сохранить реестр в файл  ║",
                                     "║" + std::string(15, ' ') + "no/a.dat" + std::string(15, ' ') + "║",
                                     "║" + std::string(11, ' ') + "Папка не найдена" + std::string(11, ' ') + "║",
                                     blank, "╚" + rep("═", 38) + "╝"},
                                    std::vector<std::string>(7, std::string(40, 'e')), {{'e', 0x4F}});
                      EXPECT_EQ(console::cellAt(61, 11).attr, 0x08) << "the shadow";
                      EXPECT_EQ(console::cellAt(22, 17).attr, 0x08);
                      EXPECT_FALSE(console::cursorState().visible);
                    }),
                    Key(keys::kEsc), Check([] { ExpectNoBox(); }), Key(keys::Alt('x'))));
}

// The box waits for Esc as the card does, so a click anywhere closes it: on the File title
// too, where it would otherwise open the menu.
TEST_F(NoWorkLost, AClickClosesTheFailureBox) {
  tenants::AddTenants(2);
  RunProgram(Script(Check([] { std::strcpy(reg.fname, "no/a.dat"); }), Key(keys::F(2)),
                    Click(3, 1), Check([] { ExpectNoBox(); }), Key(keys::Alt('x'))));
}

TEST_F(NoWorkLost, AFileSizeLimitReachedHalfWayIsToldAndTheOldRegisterStaysWhole) {
  const std::string old = RegisterOf(1, 2);
  WriteFile("big.dat", old);
  files::InChild([] {
    const rlimit limit{1000, 1000};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    tenants::AddTenants(30);
    tenants::StartDesktop();
    std::strcpy(reg.fname, "big.dat");
    UseScript(Script(Check([] { ExpectBox({kSaveFailed, "big.dat", "Файл больше допустимого размера"}); }),
                     Key(keys::kEsc)));
    Save(program);
    EXPECT_TRUE(ScriptDone());
  });
  EXPECT_EQ(ReadFile("big.dat"), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"big.dat"});
}

// A folder that takes no new file: an existing writable register is written in place; a
// new one cannot be made there.
TEST_F(NoWorkLost, AReadOnlyFolderIsWrittenInPlaceOrToldWhenNoFileCanBeMade) {
  files::InChild(
      [] {
        ASSERT_EQ(mkdir("ro", 0755), 0);
        ASSERT_EQ(setenv("XDG_STATE_HOME", (fs::current_path() / "state").c_str(), 1), 0);
        WriteFile("ro/reg.dat", RegisterOf(1, 1));
        ASSERT_EQ(chmod("ro", 0555), 0);
        const ino_t inode = InodeOf("ro/reg.dat");
        tenants::AddTenants(3);
        tenants::StartDesktop();
        std::strcpy(reg.fname, "ro/reg.dat");
        UseScript(Script());
        Save(program);
        EXPECT_EQ(InodeOf("ro/reg.dat"), inode) << "the same file, written in place";
        EXPECT_EQ(CountOf(ReadFile("ro/reg.dat")), 3);
        EXPECT_EQ(ReadFile("ro/reg.dat").size(), 2u + 3 * 96);
        EXPECT_FALSE(reg.unsaved);
        ExpectSaveRefused("ro/new.dat", "ro/new.dat", "Нет прав на запись");
      },
      true);
}

// A killed save leaves its temporary file; the next save into the folder removes it unless
// its program still runs.
TEST_F(NoWorkLost, TemporariesOfKilledSavesAreRemovedAtTheNextSave) {
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string stale = "old.dat.tenants-" + std::to_string(dead) + "-Ab12Cd";
  const std::string live = "old.dat.tenants-" + std::to_string(getppid()) + "-Zz98Yx";
  const std::string other = "notes.tenants-" + std::to_string(dead) + "-short";
  for (const std::string& name : {stale, live, other}) WriteFile(name, "half a register");
  tenants::AddTenants(1);
  std::strcpy(reg.fname, "reg.dat");
  UseScript(Script());
  Save(program);
  // the register stays open: the open-register file beside it is there too
  EXPECT_EQ(Entries(), (std::vector<std::string>{".reg.dat.tenants.lock", other, live, "reg.dat"}));
}

// ---------------------------------------------------------------- names and empty registers

TEST_F(NoWorkLost, AnEmptiedRegisterIsSavedWithTheCountZero) {
  WriteFile("reg.dat", RegisterOf(1, 2));
  RunProgram(Script(OpenKeys("reg.dat"), Key(keys::kDelete), Key(keys::kDelete), Key(keys::F(2)), Check([] {
                      EXPECT_EQ(ReadFile("reg.dat"), std::string(2, '\0'));
                      EXPECT_FALSE(reg.unsaved);
                    }),
                    Key(keys::Alt('x'))));
  // a register that has no file and lost its only tenant asks for no name
  FreshProgram();
  RunProgram(Script(Check([] { tenants::AddTenants(1); }), Key(keys::kDelete), Key(keys::F(2)),
                    Check([] { EXPECT_NE(RowText(7, 15, 27), "╔═Open a file") << "no dialog"; }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(Entries(), std::vector<std::string>{"reg.dat"});
}

TEST_F(NoWorkLost, AnErasedNameCountsAsNoName) {
  tenants::AddTenants(1);
  auto dialogShown = [] { EXPECT_EQ(RowText(7, 15, 27), "╔═Open a file"); };
  // Save As with the name typed and erased: Save asks for one
  RunProgram(Script(Key(keys::Ctrl('d')), Typed("x"), Key(keys::kBackspace), Key(keys::kEnter),
                    Check(dialogShown), Typed("b.dat"), Key(keys::kEnter), Check([] {
                      EXPECT_STREQ(reg.fname, "b.dat");
                      EXPECT_EQ(CountOf(ReadFile("b.dat")), 1);
                    }),
                    Key(keys::Alt('x'))));
}

TEST_F(NoWorkLost, OpenRefusesAFolderAndANameWithAControlCharacter) {
  fs::create_directory("dir.dat");
  WriteFile("a☺", RegisterOf(1, 1));  // what the name with Ctrl-A would reach
  WriteFile("reg.dat", RegisterOf(1, 3));
  for (const std::vector<Step>& name : {Typed("dir.dat"), std::vector<Step>{Key(keys::Char('a')), Key(keys::Ctrl('a'))}}) {
    FreshProgram();
    std::vector<Step> keys = OpenKeys("reg.dat");
    keys.push_back(Key(keys::F(3)));
    for (const Step& s : name) keys.push_back(s);
    keys.push_back(Key(keys::kEnter));
    RunProgram(Script(keys, Check([] {
                        EXPECT_STREQ(reg.fname, "nofiles");
                        EXPECT_EQ(reg.fdist, nullptr);
                        EXPECT_EQ(reg.maxRec, 0);
                        EXPECT_EQ(console::cellAt(6, 4).attr, 0x71) << "the desktop is back";
                      }),
                      Key(keys::Alt('x'))));
  }
}

// ---------------------------------------------------------------- unsaved tenants

struct Way {
  const char* what;
  std::vector<Step> keys;
  // True when the keys themselves end the program. The test then adds no Alt-X and takes its
  // snapshot after the run.
  bool quits;
};

// Every way of dropping the register, from a register read from reg.dat.
std::vector<Way> WaysToDrop() {
  std::vector<Step> other = OpenKeys("other.dat");
  // No test file has this name, so the Open fails, and a failed Open closes the register that was
  // there before.
  std::vector<Step> missing = OpenKeys("gone.dat");
  return {{"Alt-X", {Key(keys::Alt('x'))}, true},
          {"-", {Key(keys::Char('-'))}, true},
          {"Ctrl-G", {Key(keys::Ctrl('g'))}, true},
          {"File/Quit", {Key(keys::Alt('f')), Key(keys::kUp), Key(keys::kEnter)}, true},
          {"Close", {Key(keys::AltF(3))}, false},
          {"Open of another file", other, false},
          {"a failed Open", missing, false}};
}

// The journals waiting in the state folder for the register at `path` ("" for registers
// without a file), each with the changes it holds.
std::vector<JournalChanges> Waiting(const std::string& path) {
  std::vector<JournalChanges> out;
  for (FoundJournal& f : FindJournals(JournalFolder(), ResolvedPath(path))) {
    out.push_back(ChangesOf(f.contents.entries));
    ReleaseJournal(f);
  }
  return out;
}

const char* const kOffersBack = "tenants: the next start or Open of reg.dat offers its unsaved tenants back";

TEST_F(NoWorkLost, UnsavedTenantsWaitInTheJournalWheneverTheyWouldBeDroppedAndTheScreenIsAsWithout) {
  for (const Way& way : WaysToDrop()) {
    SCOPED_TRACE(way.what);
    std::vector<std::uint8_t> screens[2];
    for (int typed = 0; typed <= 1; ++typed) {
      FreshProgram();
      for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
      fs::remove_all(state);
      WriteFile("reg.dat", RegisterOf(1, 2));
      WriteFile("other.dat", RegisterOf(5, 5));
      Script script(OpenKeys("reg.dat"));
      if (typed == 1) script.add(tenants::TypedTenant(tenants::Numbered(3)));
      script.add(way.keys);
      if (!way.quits) {
        script.add(Check([&, typed] { screens[typed] = Snapshot(); }));
        script.add(Key(keys::Alt('x')));
      }
      RunProgram(std::move(script));
      if (way.quits) screens[typed] = Snapshot();
      EXPECT_FALSE(fs::exists("reg.sav")) << "no copy";
      const std::vector<JournalChanges> waiting = Waiting("reg.dat");
      if (typed == 0) {
        EXPECT_TRUE(waiting.empty()) << "nothing unsaved, nothing left";
        EXPECT_EQ(RecoveryNote(reg), "");
      } else {
        ASSERT_EQ(waiting.size(), 1u);
        ASSERT_EQ(waiting[0].added, 1u);
        EXPECT_EQ(waiting[0].removed, 0u);
        tenants::AddTenant(tenants::Numbered(3));
        EXPECT_EQ(waiting[0].ours[0].image, ImageOf(*reg.dist));
        DeleteSpisok(reg);
        EXPECT_EQ(RecoveryNote(reg), kOffersBack);
      }
    }
    EXPECT_EQ(screens[0], screens[1]) << "the command looks the same";
  }
}

// The journal of a register without a file stays that register's, whatever name the box
// then took: Esc, or a file that is not there.
TEST_F(NoWorkLost, TheOpenBoxOverARegisterWithoutAFileLeavesItsJournal) {
  for (const std::vector<Step>& typed : {std::vector<Step>{Key(keys::kEsc)}, OpenKeys("gone.dat")}) {
    FreshProgram();
    fs::remove_all(state);
    Script script(tenants::TypedTenant(tenants::Numbered(1)), tenants::TypedTenant(tenants::Numbered(2)));
    if (typed.size() == 1) script.add(Key(keys::F(3)));
    script.add(typed);
    script.add(Check([] { EXPECT_EQ(reg.fdist, nullptr); }));
    script.add(Key(keys::Alt('x')));
    RunProgram(std::move(script));
    EXPECT_FALSE(fs::exists("tenants.sav"));
    const std::vector<JournalChanges> waiting = Waiting("");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].added, 2u);
    EXPECT_EQ(RecoveryNote(reg), "tenants: the next start without a register offers the unsaved tenants back");
  }
}

// The journal belongs to the file last read or written, never to a name half-typed in the box.
TEST_F(NoWorkLost, DuringTheFileNameBoxTheJournalIsTheLastRealFilesOne) {
  WriteFile("reg.dat", RegisterOf(1, 2));
  for (const std::vector<Step>& typed :
       {std::vector<Step>{Key(keys::Char('x')), Key(keys::kBackspace)}, Typed("/"), Typed("new.dat")}) {
    FreshProgram();
    fs::remove_all(state);
    std::string line;
    Script script(OpenKeys("reg.dat"), tenants::TypedTenant(tenants::Numbered(3)), Key(keys::F(3)));
    script.add(typed);
    script.add(Check([&] { line = EmergencySave(reg); }));
    script.add(Key(keys::kEnter));
    script.add(Key(keys::Alt('x')));
    RunProgram(std::move(script));
    EXPECT_EQ(line, kOffersBack);
    ASSERT_EQ(Waiting("reg.dat").size(), 1u);
    EXPECT_EQ(Waiting("reg.dat")[0].added, 1u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"reg.dat"}) << "no copy";
  }
}

// Where the journal cannot be written (the state folder cannot be made), the program says
// so once and unsaved tenants go to a recovery copy when dropped, as where there is no
// journal.
TEST_F(NoWorkLost, AJournalThatCannotBeWrittenIsToldOnceAndACopyKeepsTheTenants) {
  WriteFile("reg.dat", RegisterOf(1, 1));
  WriteFile(state, "a file where the state folder would be");
  int boxes = 0;
  const auto journalBox = [&] {
    ExpectBox({"Не удалось вести журнал изменений:", "Папка не найдена", "несохранённые жильцы будут записаны в копию"});
    ++boxes;
  };
  RunProgram(Script(OpenKeys("reg.dat"), tenants::TypedTenant(tenants::Numbered(2)), Check(journalBox),
                    Key(keys::kEsc), Check([] { ExpectNoBox(); }), tenants::TypedTenant(tenants::Numbered(3)),
                    Check([] { ExpectNoBox(); }), Key(keys::kDelete), Check([] { ExpectNoBox(); }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(CountOf(ReadFile("reg.sav")), 2);
  EXPECT_EQ(RecoveryNote(reg), "tenants: unsaved tenants were kept in reg.sav");
}

// Where the register's folder takes no new file, the copy goes to tenants.sav here, then
// in the home folder.
TEST_F(NoWorkLost, CopiesFallBackToTheCurrentThenTheHomeFolder) {
  files::InChild(
      [] {
        ASSERT_EQ(mkdir("ro", 0755), 0);
        ASSERT_EQ(mkdir("home", 0755), 0);
        WriteFile("ro/reg.dat", RegisterOf(1, 1));
        ASSERT_EQ(chmod("ro", 0555), 0);
        const std::string home = fs::current_path().string() + "/home";
        setenv("HOME", home.c_str(), 1);
        std::string lines[2];
        RunProgram(Script(OpenKeys("ro/reg.dat"), Check([&] {
                            tenants::AddTenant(tenants::Numbered(2));
                            lines[0] = EmergencySave(reg);
                            ASSERT_EQ(chmod(".", 0555), 0);
                            tenants::AddTenant(tenants::Numbered(3));
                            lines[1] = EmergencySave(reg);
                            ASSERT_EQ(chmod(".", 0755), 0);
                          }),
                          Key(keys::Alt('x'))));
        EXPECT_EQ(lines[0], "tenants: unsaved tenants were kept in tenants.sav");
        EXPECT_EQ(lines[1], "tenants: unsaved tenants were kept in tenants.sav, " + home + "/tenants.sav");
        EXPECT_EQ(CountOf(ReadFile("tenants.sav")), 2);
        EXPECT_EQ(CountOf(ReadFile("home/tenants.sav")), 3);
      },
      true);
}

// ---------------------------------------------------------------- another program

const char* const kNoLongerARegister = "Файл изменён другой программой и больше не реестр:";

// A file is hashed in the pieces its reads return: the pieces must not change the value.
TEST(FileHash, TheSameBytesGiveTheSameValueHoweverTheyAreCut) {
  std::string bytes;
  // 37 is odd, so the first 256 bytes take each value once, NUL and the values above 127 included.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37);
  const std::uint64_t whole = HashOf(bytes);
  // Lengths on both sides of 8 and 16 are covered, and the last piece may be shorter: 17 goes into
  // 300 seventeen times and leaves 11.
  for (std::size_t piece = 1; piece <= 17; ++piece) {
    ByteHash h;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      h.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(h.value(), whole) << piece;
  }
  std::string other = bytes;
  other[150] = static_cast<char>(other[150] ^ 1);
  EXPECT_NE(HashOf(other), whole);
  EXPECT_NE(HashOf(bytes + std::string(1, '\0')), whole) << "the length counts";
}

// A register another program saved is merged with (merge_test.cpp); what is no register any
// more is kept, and ours goes beside it.
TEST_F(NoWorkLost, AFileThatIsNoLongerARegisterIsKeptAndOursGoesBeside) {
  WriteFile("reg.dat", RegisterOf(1, 2));
  const std::string theirs = "last_name,first_name\r\nIvanov,Ivan\r\n";
  RunProgram(Script(OpenKeys("reg.dat"), Check([&] {
                      tenants::AddTenant(tenants::Numbered(9));
                      WriteFile("reg.dat.new", theirs);
                      std::rename("reg.dat.new", "reg.dat");
                    }),
                    Key(keys::F(2)), Check([] { ExpectBox({kNoLongerARegister, "reg.dat", "реестр записан в файл reg.sav"}); }),
                    Key(keys::kEsc), Key(keys::F(2)),
                    Check([] { ExpectBox({kNoLongerARegister, "reg.dat", "реестр записан в файл reg.s01"}); }),
                    Key(keys::kEsc), Check([] { EXPECT_STREQ(reg.fname, "reg.dat"); }),
                    // Save As to a new name writes as always
                    Key(keys::Ctrl('d')), Typed("mine.dat"), Key(keys::kEnter), Check([] { ExpectNoBox(); }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), theirs);
  EXPECT_EQ(CountOf(ReadFile("reg.sav")), 3);
  EXPECT_EQ(ReadFile("reg.s01"), ReadFile("reg.sav"));
  EXPECT_EQ(ReadFile("mine.dat"), ReadFile("reg.sav"));
  EXPECT_FALSE(fs::exists("reg.s02")) << "nothing unsaved at the quit";
}

TEST_F(NoWorkLost, AFileTouchedWithoutAChangeIsSavedOverAndARemovedOneIsWrittenAnew) {
  WriteFile("reg.dat", RegisterOf(1, 2));
  RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                      tenants::AddTenant(tenants::Numbered(3));
                      const timespec later[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
                      utimensat(AT_FDCWD, "reg.dat", later, 0);
                      const std::string same = ReadFile("reg.dat");
                      WriteFile("copy.dat", same);
                      std::rename("copy.dat", "reg.dat");  // a new inode, the same bytes
                    }),
                    Key(keys::F(2)), Check([] {
                      ExpectNoBox();
                      EXPECT_EQ(CountOf(ReadFile("reg.dat")), 3);
                      std::remove("reg.dat");
                      tenants::AddTenant(tenants::Numbered(4));
                    }),
                    Key(keys::F(2)), Check([] { ExpectNoBox(); }), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), RegisterOf(1, 4));
  EXPECT_EQ(Entries(), std::vector<std::string>{"reg.dat"}) << "no copy";
}

TEST_F(NoWorkLost, OpeningARegisterLockedByAnotherProgramSaysSoAndOpensIt) {
  WriteFile("reg.dat", RegisterOf(1, 2));
  OtherProcess other([] {
    const int fd = open("reg.dat", O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
  });
  ASSERT_TRUE(other.held());
  const std::string process = "(процесс " + std::to_string(other.pid()) + ")";
  RunProgram(Script(OpenKeys("reg.dat"), Check([&] {
                      ExpectBox({"Реестр уже открыт в другой программе", "reg.dat", process,
                                 "Работать можно обоим: записи (F2) объединяются"});
                      EXPECT_NE(RowText(9).find("Внимание"), std::string::npos) << RowText(9);
                    }),
                    Key(keys::kEsc), Check([] {
                      ExpectNoBox();
                      EXPECT_EQ(reg.maxRec, 2);
                      EXPECT_EQ(console::cellAt(6, 7).attr, 0x0B) << "the register is shown";
                    }),
                    Key(keys::Alt('x'))));
  other.release();
}

// Another program has the register open, also as another user of a shared folder, and a
// third replaced the file by a rename since (an import --force, its F2): Open still says the
// register is open elsewhere, since that lock goes with the name and not the old file.
TEST_F(NoWorkLost, ARegisterOpenElsewhereIsToldAlsoAfterARenameReplacedIt) {
  for (const bool twoUsers : {false, true}) {
    SCOPED_TRACE(twoUsers ? "two users of a shared folder" : "one user");
    if (twoUsers && geteuid() != 0) GTEST_SKIP() << "the second user is made with setresuid, which needs root";
    FreshProgram();
    fs::remove_all("s");
    ASSERT_EQ(chmod(".", 0755), 0);  // the way to the shared folder, for the second user
    ASSERT_EQ(mkdir("s", 0777), 0);
    ASSERT_EQ(chmod("s", 01777), 0);
    WriteFile("s/reg.dat", RegisterOf(1, 2));
    ASSERT_EQ(chmod("s/reg.dat", 0666), 0);
    OtherProcess other([twoUsers] {
      constexpr uid_t kClerk = 4242;
      if (twoUsers && (setgroups(0, nullptr) != 0 || setresgid(kClerk, kClerk, kClerk) != 0 ||
                       setresuid(kClerk, kClerk, kClerk) != 0))
        return false;
      static NotedFile held;  // the other program's, until it quits
      struct stat st {};
      return stat("s/reg.dat", &st) == 0 && NoteFile(held, "s/reg.dat", st, 0) == 0 && held.openFd >= 0;
    });
    ASSERT_TRUE(other.held());
    ASSERT_TRUE(WriteNamedFile("s/reg.dat", RegisterOf(1, 3)));
    const std::string process = "(процесс " + std::to_string(other.pid()) + ")";
    files::InChild(
        [&] {
          RunProgram(Script(OpenKeys("s/reg.dat"), Check([&] {
                              ExpectBox({"Реестр уже открыт в другой программе", "s/reg.dat", process,
                                         "Работать можно обоим: записи (F2) объединяются"});
                            }),
                            Key(keys::kEsc), Check([] { EXPECT_EQ(reg.maxRec, 3); }), Key(keys::Alt('x'))));
        },
        twoUsers);
    other.release();
    if (twoUsers) continue;
    // the last program to close it takes the open-register file away
    FreshProgram();
    RunProgram(Script(OpenKeys("s/reg.dat"), Check([] {
                        ExpectNoBox();
                        EXPECT_TRUE(fs::exists("s/.reg.dat.tenants.lock"));
                      }),
                      Key(keys::Alt('x'))));
    EXPECT_FALSE(fs::exists("s/.reg.dat.tenants.lock"));
  }
}

// ---------------------------------------------------------------- receipts

TEST_F(NoWorkLost, AReceiptThatCannotBeWrittenIsToldAndTakesNoNumber) {
  files::InChild(
      [] {
        ASSERT_EQ(mkdir("ro", 0755), 0);
        ASSERT_EQ(chdir("ro"), 0);
        ASSERT_EQ(chmod(".", 0555), 0);
        tenants::AddTenant(tenants::Numbered(1));
        tenants::StartDesktop();
        const auto before = Snapshot();
        UseScript(Script(Check([] {
                           ExpectBox({"Не удалось записать квитанцию в файл", "Фамилия0.txt", "Нет прав на запись"});
                         }),
                         Key(keys::kEsc)));
        GenerateSchet(program);
        EXPECT_TRUE(ScriptDone());
        EXPECT_EQ(DiffSnapshot(before), "");
        EXPECT_EQ(Entries(), std::vector<std::string>{});
        ASSERT_EQ(chmod(".", 0755), 0);
        UseScript(Script());
        GenerateSchet(program);
        EXPECT_NE(ReadFile("Фамилия0.txt").find("#686"), std::string::npos) << "the number of the receipt not written is not taken";
      },
      true);
}

}  // namespace
