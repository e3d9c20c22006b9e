// The journal of unsaved changes: its bytes read back, a torn end cut at every byte, a
// spoilt byte anywhere, a program killed in the middle of an entry, the lock that tells a
// live journal from an orphan, names, and what recovery makes of a journal.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/byte_hash.h"
#include "files/journal.h"
#include "files/state_folder.h"
#include "files/syscalls.h"
#include "files.h"
#include "other_process.h"

namespace {

namespace fs = std::filesystem;

using files::ReadFile;
using files::WriteFile;

RecordImage imageOf(int n) {
  RecordImage image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(n * 7 + i);
  return image;
}

JournalEntry add(int n, std::int64_t time = 100) {
  JournalEntry e;
  e.kind = EntryKind::kAdd;
  e.time = time;
  e.image = imageOf(n);
  return e;
}

JournalEntry removal(EntryKind kind, std::int32_t place, int n, std::int64_t time = 200) {
  JournalEntry e;
  e.kind = kind;
  e.place = place;
  e.image = imageOf(n);
  e.time = time;
  return e;
}

JournalEntry save(std::uint64_t hash, const std::string& path = "/r/reg.dat") {
  JournalEntry e;
  e.kind = EntryKind::kSave;
  e.hash = hash;
  e.name = path;
  e.time = 300;
  return e;
}

JournalBase baseOf(const std::string& path) {
  JournalBase b;
  b.path = path;
  b.noted = true;
  b.dev = 8;
  b.ino = 1234;
  b.size = 98;
  b.mtimeSec = 1700000000;
  b.mtimeNsec = 5;
  b.hash = 0xfeedULL;
  return b;
}

JournalEntry shownEntry(std::array<std::uint64_t, 3> counts) {
  JournalEntry e;
  e.kind = EntryKind::kShown;
  e.time = 500;
  e.shown = counts;
  return e;
}

bool sameEntry(const JournalEntry& a, const JournalEntry& b) {
  const auto sameNamed = [](const std::vector<MergeCounts::Named>& x, const std::vector<MergeCounts::Named>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].kind != y[i].kind || x[i].name != y[i].name) return false;
    return true;
  };
  return a.kind == b.kind && a.time == b.time && a.place == b.place && a.image == b.image && a.before == b.before &&
         a.hash == b.hash && a.name == b.name && a.firstTime == b.firstTime && a.lastTime == b.lastTime &&
         a.shown == b.shown && a.shownCorrected == b.shownCorrected && a.conflicts == b.conflicts &&
         sameNamed(a.named, b.named);
}

class JournalFile : public ::testing::Test {
 protected:
  void TearDown() override { sys::SetFault(nullptr); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder, ignored)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Begins a journal with `begun`, appends `appended` and reads it back: a header of
  // `magic` with its pid and base, and every entry as written. The entries read are
  // returned, the journal removed.
  std::vector<JournalEntry> writtenAndRead(const JournalBase& base, const std::vector<JournalEntry>& begun,
                                           const std::vector<JournalEntry>& appended, const char* magic) {
    Journal j;
    EXPECT_TRUE(j.begin(folder, base, 77, begun));
    for (const JournalEntry& e : appended) EXPECT_TRUE(j.append(e));
    const std::string bytes = ReadFile(folder + "/" + j.name());
    EXPECT_EQ(bytes.substr(0, 8), magic);
    const JournalContents read = ParseJournal(bytes);
    EXPECT_EQ(read.state, JournalContents::State::kWhole);
    EXPECT_EQ(read.pid, 77);
    EXPECT_EQ(read.base.path, base.path);
    EXPECT_EQ(read.base.hash, base.hash);
    std::vector<JournalEntry> all = begun;
    all.insert(all.end(), appended.begin(), appended.end());
    EXPECT_EQ(read.entries.size(), all.size());
    for (std::size_t i = 0; i < all.size() && i < read.entries.size(); ++i)
      EXPECT_TRUE(sameEntry(read.entries[i], all[i])) << i;
    EXPECT_TRUE(j.remove());
    return read.entries;
  }
  files::TempDir temp{files::TempDir::kFolder, "journal"};
  const std::string dir = temp.path();
  const std::string folder = dir + "/state/tenants";
};

// A correction of the base's tenant at `place` (kCorrect) or of add number `place`
// (kCorrectAdded) from image `from` to image `to`.
JournalEntry correction(EntryKind kind, std::int32_t place, int from, int to, std::int64_t time = 700) {
  JournalEntry e;
  e.kind = kind;
  e.place = place;
  e.before = imageOf(from);
  e.image = imageOf(to);
  e.time = time;
  return e;
}

// What the window showed of other programs' corrections: 4 corrected, 7 conflicts, two of
// them named (a name with a quote and a NUL-free CP866 text).
JournalEntry shownCorrections() {
  JournalEntry e;
  e.kind = EntryKind::kShownCorrections;
  e.time = 800;
  e.shownCorrected = 4;
  e.conflicts = 7;
  e.named = {{ConflictKind::kBothCorrected, "\x88\xA2\xA0\xAD\xAE\xA2 \x8F\xA5\xE2\xE0"},
             {ConflictKind::kDeletedTheyCorrected, "O'Brien"}};
  return e;
}

// Every kind of entry, as the program writes them.
std::vector<JournalEntry> everyKind() {
  JournalEntry over;
  over.kind = EntryKind::kTakeOver;
  over.time = 400;
  over.name = "reg.dat-0123456789abcdef-77.journal";
  over.firstTime = 10;
  over.lastTime = 20;
  return {add(1),
          removal(EntryKind::kDelete, 4, 2),
          add(3),
          removal(EntryKind::kDeleteAdded, 0, 1),
          save(0xabcdef),
          over,
          shownEntry({3, 2, 1}),
          removal(EntryKind::kRestore, 4, 2),
          correction(EntryKind::kCorrect, 6, 8, 9),
          correction(EntryKind::kCorrectAdded, 1, 3, 10),
          shownCorrections()};
}

TEST(JournalBytes, EveryEntryAndTheHeaderReadBackAsWritten) {
  const JournalBase base = baseOf("/srv/office/reg.dat");
  std::string bytes = JournalHeaderBytes(base, 4321, 99, kJournalVersion);
  for (const JournalEntry& e : everyKind()) bytes += JournalEntryBytes(e);
  const JournalContents read = ParseJournal(bytes);
  ASSERT_EQ(read.state, JournalContents::State::kWhole);
  EXPECT_EQ(read.pid, 4321);
  EXPECT_EQ(read.created, 99);
  EXPECT_EQ(read.base.path, base.path);
  EXPECT_TRUE(read.base.noted);
  EXPECT_EQ(read.base.dev, base.dev);
  EXPECT_EQ(read.base.ino, base.ino);
  EXPECT_EQ(read.base.size, base.size);
  EXPECT_EQ(read.base.mtimeSec, base.mtimeSec);
  EXPECT_EQ(read.base.mtimeNsec, base.mtimeNsec);
  EXPECT_EQ(read.base.hash, base.hash);
  ASSERT_EQ(read.entries.size(), everyKind().size());
  for (std::size_t i = 0; i < read.entries.size(); ++i) EXPECT_TRUE(sameEntry(read.entries[i], everyKind()[i])) << i;
}

// The header's version is read back with it, and an entry of a kind newer than the version
// ends what is whole, as it would for a program of that version.
TEST(JournalBytes, TheVersionIsKeptAndAnEntryNewerThanItEndsWhatIsWhole) {
  JournalEntry shown;
  shown.kind = EntryKind::kShown;
  shown.time = 7;
  shown.shown = {2, 1, 0};
  JournalEntry restore = removal(EntryKind::kDelete, 3, 5);
  restore.kind = EntryKind::kRestore;
  const JournalBase base = baseOf("/r/reg.dat");
  // the first version that holds each: what was shown came with the second, bring-backs
  // with the third, corrections with the fourth
  for (const auto& [entry, since] : std::vector<std::pair<JournalEntry, int>>{
           {shown, 2},
           {restore, 3},
           {correction(EntryKind::kCorrect, 2, 1, 2), 4},
           {correction(EntryKind::kCorrectAdded, 0, 1, 2), 4},
           {shownCorrections(), 4}}) {
    for (const int version : {1, 2, 3, 4}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(entry.kind)) + " in version " + std::to_string(version));
      const std::string header = JournalHeaderBytes(base, 1, 1, version);
      EXPECT_EQ(ParseJournal(header + JournalEntryBytes(add(1))).version, version);
      const JournalContents read = ParseJournal(header + JournalEntryBytes(add(1)) + JournalEntryBytes(entry));
      const bool held = version >= since;
      EXPECT_EQ(read.entries.size(), held ? 2u : 1u);
      EXPECT_EQ(read.state, held ? JournalContents::State::kWhole : JournalContents::State::kTorn);
      EXPECT_EQ(read.tornBytes, held ? 0u : JournalEntryBytes(entry).size());
    }
  }
}

// A program that dies in the middle of an entry leaves it cut at any byte: every entry
// before it stands, the cut one is left out, and the header is never taken for a torn end.
TEST(JournalBytes, AnEndCutAtEveryByteKeepsEveryWholeEntryBeforeIt) {
  const std::string header = JournalHeaderBytes(baseOf("/r/reg.dat"), 1, 1, kJournalVersion);
  std::vector<std::size_t> ends = {header.size()};
  std::string bytes = header;
  for (const JournalEntry& e : everyKind()) {
    bytes += JournalEntryBytes(e);
    ends.push_back(bytes.size());
  }
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const JournalContents read = ParseJournal(bytes.substr(0, cut));
    if (cut < header.size()) {
      EXPECT_EQ(read.state, JournalContents::State::kBroken);
      EXPECT_TRUE(read.entries.empty());
      continue;
    }
    std::size_t whole = 0;
    while (whole + 1 < ends.size() && ends[whole + 1] <= cut) ++whole;
    const bool atBoundary = ends[whole] == cut;
    EXPECT_EQ(read.state, atBoundary ? JournalContents::State::kWhole : JournalContents::State::kTorn);
    ASSERT_EQ(read.entries.size(), whole);
    for (std::size_t i = 0; i < whole; ++i) EXPECT_TRUE(sameEntry(read.entries[i], everyKind()[i]));
    EXPECT_EQ(read.tornBytes, cut - ends[whole]);
  }
}

// A spoilt byte: in the header the journal is broken, in an entry that entry and every
// later one are left out, since nothing after a bad length can be trusted.
TEST(JournalBytes, ASpoiltByteIsCaughtByItsChecksum) {
  const std::string header = JournalHeaderBytes(baseOf("/r/reg.dat"), 1, 1, kJournalVersion);
  std::string bytes = header;
  std::vector<std::size_t> ends = {header.size()};
  for (const JournalEntry& e : everyKind()) {
    bytes += JournalEntryBytes(e);
    ends.push_back(bytes.size());
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    SCOPED_TRACE(at);
    std::string spoilt = bytes;
    spoilt[at] = static_cast<char>(spoilt[at] ^ 0x20);
    const JournalContents read = ParseJournal(spoilt);
    if (at < header.size()) {
      EXPECT_EQ(read.state, JournalContents::State::kBroken);
      continue;
    }
    std::size_t entry = 0;
    while (ends[entry + 1] <= at) ++entry;
    EXPECT_EQ(read.state, JournalContents::State::kTorn);
    EXPECT_EQ(read.entries.size(), entry);
  }
}

// The entries fold into our changes as a list: an add deleted again takes itself back,
// the counts are of tenants added and removed, the times span the entries and the journals
// taken over.
TEST(JournalChanges, EntriesFoldIntoOurChangesWithTheirCountsAndTimes) {
  JournalEntry over;
  over.kind = EntryKind::kTakeOver;
  over.name = "old.journal";
  over.firstTime = 5;
  over.lastTime = 7;
  // added 1, 2, 3; add number 1 deleted again; the base's tenant at place 4 deleted
  JournalChanges c = ChangesOf({add(1, 10), add(2, 20), add(3, 30), removal(EntryKind::kDeleteAdded, 1, 2, 40),
                                save(9), removal(EntryKind::kDelete, 4, 5, 50), over});
  ASSERT_EQ(c.ours.size(), 3u);
  EXPECT_EQ(c.ours[0].kind, Change::Kind::kDelete);
  EXPECT_EQ(c.ours[0].basePlace, 4);
  EXPECT_EQ(c.ours[0].image, imageOf(5));
  EXPECT_EQ(c.ours[1].image, imageOf(1));
  EXPECT_EQ(c.ours[2].image, imageOf(3));
  EXPECT_EQ(c.added, 2u);
  EXPECT_EQ(c.removed, 1u);
  EXPECT_EQ(c.firstTime, 5);
  EXPECT_EQ(c.lastTime, 50);
  EXPECT_EQ(c.takenOver, std::vector<std::string>{"old.journal"});
  // two tenants of the same bytes: the add's number says which goes
  c = ChangesOf({add(1), add(2), add(1), removal(EntryKind::kDeleteAdded, 0, 1)});
  ASSERT_EQ(c.ours.size(), 2u);
  EXPECT_EQ(c.ours[0].image, imageOf(2));
  EXPECT_TRUE(ChangesOf({add(1), add(2), removal(EntryKind::kDeleteAdded, 1, 2), removal(EntryKind::kDeleteAdded, 0, 1)}).empty());
  EXPECT_TRUE(ChangesOf({save(1)}).empty());
  // what was shown of their corrections adds up, the first five conflicts named
  const JournalChanges shown = ChangesOf({shownCorrections(), shownCorrections(), shownCorrections()});
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(shown.shownCorrected, 12u);
  EXPECT_EQ(shown.conflicts, 21u);
  ASSERT_EQ(shown.named.size(), MergeCounts::kNamed);
  EXPECT_EQ(shown.named[1].name, "O'Brien");
  // an entry and the change it records are one
  for (const JournalEntry& e : everyKind()) {
    Change change{};
    if (!ChangeOf(e, change)) continue;
    EXPECT_TRUE(sameEntry(EntryOf(change, e.time), e));
  }
}

TEST(JournalChanges, RecoveryDropsWhatTheFileHoldsAndWhatCancelsOut) {
  JournalContents j;
  j.state = JournalContents::State::kWhole;
  j.entries = {add(1), save(0x1111)};
  JournalBase file = baseOf("/r/reg.dat");
  file.hash = 0x1111;
  EXPECT_EQ(JudgeJournal(j, file), JournalVerdict::kSaved) << "the crash came after the save's rename";
  file.hash = 0x2222;
  EXPECT_EQ(JudgeJournal(j, file), JournalVerdict::kOffer) << "another program saved since";
  file.noted = false;
  EXPECT_EQ(JudgeJournal(j, file), JournalVerdict::kOffer) << "the file is gone";
  // only the last save counts: an earlier save that failed named other bytes
  j.entries = {add(1), save(0x1111), add(2), save(0x3333)};
  file = baseOf("/r/reg.dat");
  file.hash = 0x1111;
  EXPECT_EQ(JudgeJournal(j, file), JournalVerdict::kOffer);
  j.entries = {add(1), removal(EntryKind::kDeleteAdded, 0, 1)};
  EXPECT_EQ(JudgeJournal(j, file), JournalVerdict::kNothing);
}

TEST(JournalNames, FromTheResolvedPathAndNeverSharedByTwoFolders) {
  const std::string a = JournalPrefix("/srv/a/reg.dat"), b = JournalPrefix("/srv/b/reg.dat");
  EXPECT_EQ(a.rfind("reg.dat-", 0), 0u) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(JournalPrefix(""), "nofile-");
  // a name's characters that are no plain letters become '_'
  const std::string cyrillic = JournalPrefix("/srv/Жильцы 1.dat");
  EXPECT_EQ(cyrillic.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_.-"), std::string::npos) << cyrillic;
}

// A save under another name (a register without a file saved for the first time, Save As)
// names that file: the journal counts as saved when that file holds the bytes.
TEST_F(JournalFile, ASaveUnderAnotherNameIsJudgedByThatFile) {
  const std::string other = dir + "/new.dat";
  WriteFile(other, "the bytes saved");
  JournalContents j;
  j.state = JournalContents::State::kWhole;
  j.entries = {add(1), save(HashOf("the bytes saved"), other)};
  JournalBase none;  // the register had no file
  EXPECT_EQ(JudgeJournal(j, none), JournalVerdict::kSaved);
  WriteFile(other, "written again since");
  EXPECT_EQ(JudgeJournal(j, none), JournalVerdict::kOffer);
  fs::remove(other);
  EXPECT_EQ(JudgeJournal(j, none), JournalVerdict::kOffer) << "gone";
}

TEST_F(JournalFile, ResolvedPathsTellOneFileByAnyOfItsNames) {
  fs::create_directories(dir + "/office");
  WriteFile(dir + "/office/reg.dat", "x");
  fs::create_symlink(dir + "/office", dir + "/link");
  const std::string real = fs::canonical(dir).string() + "/office/reg.dat";
  EXPECT_EQ(ResolvedPath(dir + "/office/./reg.dat"), real);
  EXPECT_EQ(ResolvedPath(dir + "/link/reg.dat"), real);
  EXPECT_EQ(ResolvedPath(dir + "/link/new.dat"), fs::canonical(dir).string() + "/office/new.dat") << "not there yet";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir((dir + "/office").c_str()), 0);
  EXPECT_EQ(ResolvedPath("reg.dat"), real);
  EXPECT_EQ(ResolvedPath("./reg.dat"), real);
  ASSERT_EQ(chdir(cwd), 0);
}

// A journal is made whole under a temporary name before it takes its own; each entry is
// on disk when append returns; a pid that a program before a restart had takes the next name.
TEST_F(JournalFile, BeginAppendRemoveAndLeave) {
  const JournalBase base = baseOf("/srv/reg.dat");
  Journal j;
  ASSERT_TRUE(j.begin(folder, base, 77));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(names(), std::vector<std::string>{j.name()});
  EXPECT_EQ(j.name(), JournalPrefix(base.path) + "77.journal");
  for (const JournalEntry& e : everyKind()) ASSERT_TRUE(j.append(e));
  JournalContents read = ParseJournal(ReadFile(folder + "/" + j.name()));
  EXPECT_EQ(read.state, JournalContents::State::kWhole);
  EXPECT_EQ(read.entries.size(), everyKind().size());
  EXPECT_EQ(fs::status(folder + "/" + j.name()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const std::string first = j.name();
  j.leave();
  EXPECT_EQ(names(), std::vector<std::string>{first}) << "left for the next program";
  Journal again;
  ASSERT_TRUE(again.begin(folder, base, 77));
  EXPECT_EQ(again.name(), JournalPrefix(base.path) + "77.1.journal");
  ASSERT_TRUE(again.remove());
  EXPECT_EQ(names(), std::vector<std::string>{first});
}

// A journal that keeps what the window showed of other programs' saves is of the second
// version, whose header a program that knows only the first takes for broken and sets
// aside; this one reads both, and the shown counts of every such entry add up.
TEST_F(JournalFile, AJournalKeepingWhatWasShownIsOfTheSecondVersion) {
  const JournalBase base = baseOf("/srv/reg.dat");
  const JournalEntry shown = shownEntry({2, 1, 3});
  for (const bool withShown : {false, true}) {
    SCOPED_TRACE(withShown);
    std::vector<JournalEntry> entries = {add(1), removal(EntryKind::kDelete, 4, 2)};
    if (withShown) entries.insert(entries.end(), {shown, shown});
    Journal j;
    ASSERT_TRUE(j.begin(folder, base, 77, entries));
    const std::string bytes = ReadFile(folder + "/" + j.name());
    EXPECT_EQ(bytes.substr(0, 8), withShown ? "TNJOURN2" : "TNJOURN1");
    const JournalContents read = ParseJournal(bytes);
    ASSERT_EQ(read.state, JournalContents::State::kWhole);
    ASSERT_EQ(read.entries.size(), entries.size());
    const JournalChanges changes = ChangesOf(read.entries);
    EXPECT_EQ(changes.added, 1u);
    EXPECT_EQ(changes.removed, 1u);
    EXPECT_EQ(changes.shown, withShown ? (std::array<std::uint64_t, 3>{4, 2, 6}) : (std::array<std::uint64_t, 3>{}));
    ASSERT_TRUE(j.remove());
  }
}

// A bring-back is of the third version: a journal begun with one says so in its header, and
// the first one appended to a journal of an older version puts that header in place first,
// so a program that knows only the first two sets the journal aside instead of reading the
// entry as a torn end. It takes back the latest delete of its place and bytes.
TEST_F(JournalFile, ABringBackMakesTheJournalOfTheThirdVersion) {
  const JournalBase base = baseOf("/srv/reg.dat");
  const JournalEntry shown = shownEntry({1, 0, 0});
  const JournalEntry back = removal(EntryKind::kRestore, 4, 2, 600);
  struct Case {
    const char* name;
    std::vector<JournalEntry> begun, appended;
  };
  const Case cases[] = {
      {"begun with it", {removal(EntryKind::kDelete, 4, 2), back}, {}},
      {"appended to the first version", {removal(EntryKind::kDelete, 4, 2)}, {back}},
      {"appended to the second version", {removal(EntryKind::kDelete, 4, 2), shown}, {back, add(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JournalChanges changes = ChangesOf(writtenAndRead(base, c.begun, c.appended, "TNJOURN3"));
    EXPECT_EQ(changes.removed, 0u) << "the delete is taken back";
  }
  // only the delete of its place and bytes, and only the latest such
  const JournalChanges left = ChangesOf({removal(EntryKind::kDelete, 4, 2, 1), removal(EntryKind::kDelete, 5, 3, 2),
                                         removal(EntryKind::kRestore, 4, 3, 3), removal(EntryKind::kRestore, 5, 3, 4)});
  ASSERT_EQ(left.ours.size(), 1u);
  EXPECT_EQ(left.ours[0].basePlace, 4);
  EXPECT_EQ(left.ours[0].image, imageOf(2));
}

// A correction is of the fourth version: begun with one, or appended to a journal of any
// older version, the journal's header says TNJOURN4 before the entry is there, and the
// entries read back fold into one correction from the base's bytes and the adds corrected.
TEST_F(JournalFile, ACorrectionMakesTheJournalOfTheFourthVersion) {
  const JournalBase base = baseOf("/srv/reg.dat");
  const JournalEntry fixed = correction(EntryKind::kCorrect, 4, 2, 5, 600);
  const JournalEntry again = correction(EntryKind::kCorrect, 4, 5, 6, 610);
  const JournalEntry addFixed = correction(EntryKind::kCorrectAdded, 0, 1, 7, 620);
  struct Case {
    const char* name;
    std::vector<JournalEntry> begun, appended;
  };
  const Case cases[] = {
      {"begun with it", {add(1), fixed, again, addFixed}, {}},
      {"appended to the first version", {add(1)}, {fixed, again, addFixed}},
      {"appended to the third version", {add(1), removal(EntryKind::kDelete, 3, 8), removal(EntryKind::kRestore, 3, 8)},
       {fixed, again, addFixed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JournalChanges changes = ChangesOf(writtenAndRead(base, c.begun, c.appended, "TNJOURN4"));
    EXPECT_EQ(changes.corrected, 1u);
    EXPECT_EQ(changes.added, 1u);
    EXPECT_EQ(changes.removed, 0u);
    ASSERT_EQ(changes.ours.size(), 2u);
    EXPECT_EQ(changes.ours[0].kind, Change::Kind::kCorrect);
    EXPECT_EQ(changes.ours[0].basePlace, 4);
    EXPECT_EQ(changes.ours[0].before, imageOf(2)) << "from the base's bytes";
    EXPECT_EQ(changes.ours[0].image, imageOf(6)) << "to the last";
    EXPECT_EQ(changes.ours[1].image, imageOf(7)) << "the add as corrected";
    EXPECT_EQ(changes.lastTime, 620);
  }
}

// A journal held by a running program is not offered; once that program is gone it is,
// and while this process offers it no other program can take it.
TEST_F(JournalFile, TheLockTellsALiveJournalFromAnOrphan) {
  Journal kept;  // the child's, which it holds while it runs
  OtherProcess child([&] { return kept.begin(folder, baseOf("/srv/reg.dat"), getpid()) && kept.append(add(1)); });
  ASSERT_TRUE(child.held());
  const pid_t pid = child.pid();
  EXPECT_TRUE(FindJournals(folder, "/srv/reg.dat").empty()) << "its program still runs";
  std::vector<FoundJournal> held = FindJournals(folder, "/srv/reg.dat", true);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(held[0].held);
  EXPECT_TRUE(FindJournals(folder, "/srv/other.dat", true).empty()) << "another register's";
  child.kill();
  std::vector<FoundJournal> orphans = FindJournals(folder, "/srv/reg.dat");
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_FALSE(orphans[0].held);
  EXPECT_EQ(orphans[0].contents.entries.size(), 1u);
  EXPECT_EQ(orphans[0].contents.pid, pid);
  EXPECT_TRUE(FindJournals(folder, "/srv/reg.dat").empty()) << "this process holds it while it offers it";
  ReleaseJournal(orphans[0]);
  EXPECT_EQ(FindJournals(folder, "/srv/reg.dat").size(), 1u);
}

#define NEED_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "another user's file is made with chown, which needs root"

constexpr uid_t kNobody = 65534;

// A journal the user may not trust (another user's, one others may write, a link) is never
// read or offered: it stays where it is, and is noted once with why.
TEST_F(JournalFile, AJournalOfAnotherUserOrOneOthersMayWriteIsLeftInPlaceAndNotedOnce) {
  NEED_ROOT();
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool link;
    StateDoubt why;
  };
  const std::vector<Case> cases = {
      {"another user's journal", kNobody, 0600, false, StateDoubt::kOthersOwn},
      {"another user's journal that anyone may read", kNobody, 0644, false, StateDoubt::kOthersOwn},
      {"the user's journal that its group may write", 0, 0620, false, StateDoubt::kOthersMayWrite},
      {"the user's journal that anyone may write", 0, 0606, false, StateDoubt::kOthersMayWrite},
      {"a link to the user's journal", 0, 0600, true, StateDoubt::kNotAFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetLeftInState();
    Journal planted;
    ASSERT_TRUE(planted.begin(folder, baseOf("/srv/reg.dat"), 77, {add(1)}));
    const std::string path = folder + "/" + planted.name();
    planted.leave();
    ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    if (c.link) {
      ASSERT_EQ(rename(path.c_str(), (dir + "/elsewhere").c_str()), 0);
      ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), path.c_str()), 0);
    }
    const std::string before = ReadFile(path);
    EXPECT_TRUE(FindJournals(folder, "/srv/reg.dat", true).empty()) << "never offered nor counted";
    RemoveDeadTemporaries(folder, "/srv/reg.dat");
    EXPECT_EQ(ReadFile(path), before) << "left in place";
    const std::vector<LeftInState> said = UnsaidLeftInState();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].path, path);
    EXPECT_EQ(said[0].why, c.why);
    EXPECT_TRUE(FindJournals(folder, "/srv/reg.dat").empty());
    EXPECT_TRUE(UnsaidLeftInState().empty()) << "said once";
    fs::remove(path);
  }
  ForgetLeftInState();
}

// The state folder is reached through no link of another user and is the user's own,
// writable by no one else: otherwise no journal is begun there (EACCES, and why noted)
// and none is read from it. Root's link and the user's own lead on.
TEST_F(JournalFile, AStateFolderOfAnotherUserOrBehindTheirLinkIsNeverUsed) {
  NEED_ROOT();
  const std::string theirs = dir + "/theirs", state = dir + "/state";
  ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::function<void()> make;
    StateDoubt why;  // kNone: used
  };
  const std::vector<Case> cases = {
      {"another user's link to their folder",
       [&] {
         ASSERT_EQ(symlink(theirs.c_str(), folder.c_str()), 0);
         ASSERT_EQ(lchown(folder.c_str(), kNobody, kNobody), 0);
       },
       StateDoubt::kOthersLink},
      {"root's link to another user's folder",
       [&] { ASSERT_EQ(symlink(theirs.c_str(), folder.c_str()), 0); }, StateDoubt::kOthersOwn},
      {"another user's folder", [&] { ASSERT_EQ(mkdir(folder.c_str(), 0700), 0); ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0); },
       StateDoubt::kOthersOwn},
      {"a folder anyone may write", [&] { ASSERT_EQ(mkdir(folder.c_str(), 0700), 0); ASSERT_EQ(chmod(folder.c_str(), 01777), 0); },
       StateDoubt::kOthersMayWrite},
      {"root's link to the user's own folder",
       [&] {
         ASSERT_EQ(chown(theirs.c_str(), 0, 0), 0);
         ASSERT_EQ(symlink(theirs.c_str(), folder.c_str()), 0);
       },
       StateDoubt::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(theirs);
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    fs::remove_all(folder);
    c.make();
    // a journal of the folder's owner, that would be offered as the user's own
    {
      const std::string made = dir + "/made";
      Journal planted;
      ASSERT_TRUE(planted.begin(made, baseOf("/srv/reg.dat"), 77, {add(1)}));
      const std::string name = planted.name();
      planted.leave();
      struct stat owner {};
      ASSERT_EQ(stat(theirs.c_str(), &owner), 0);
      ASSERT_EQ(rename((made + "/" + name).c_str(), (theirs + "/" + name).c_str()), 0);
      ASSERT_EQ(chown((theirs + "/" + name).c_str(), owner.st_uid, owner.st_gid), 0);
    }
    ForgetLeftInState();
    const bool used = c.why == StateDoubt::kNone;
    EXPECT_EQ(FindJournals(folder, "/srv/reg.dat").size(), used ? 1u : 0u);
    Journal mine;
    EXPECT_EQ(mine.begin(folder, baseOf("/srv/reg.dat"), 1, {add(2)}), used);
    std::string refused;
    StateDoubt why = StateDoubt::kNone;
    EXPECT_EQ(StateFolderRefusal(refused, why), !used);
    if (!used) {
      EXPECT_EQ(errno, EACCES);
      EXPECT_EQ(refused, folder);
      EXPECT_EQ(why, c.why);
      EXPECT_EQ(std::distance(fs::directory_iterator(theirs), fs::directory_iterator{}), 1) << "nothing written there";
    }
    mine.leave();
  }
  ForgetLeftInState();
}

// Killed in the middle of writing its entry (here after half of it), the program leaves
// every earlier entry whole.
TEST_F(JournalFile, AProgramKilledInTheMiddleOfAnEntryLeavesEveryEarlierOne) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Journal j;
    if (!j.begin(folder, baseOf("/srv/reg.dat"), getpid()) || !j.append(add(1)) || !j.append(add(2))) _exit(1);
    sys::SetFault([](const char* call, const sys::Attempt& at) {
      if (std::strcmp(call, "pwrite") != 0) return 0;
      (void)!pwrite(at.fd, at.data, at.size / 2, at.offset);
      kill(getpid(), SIGKILL);
      return 0;
    });
    (void)j.append(add(3));
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  std::vector<FoundJournal> found = FindJournals(folder, "/srv/reg.dat");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].contents.state, JournalContents::State::kTorn);
  ASSERT_EQ(found[0].contents.entries.size(), 2u);
  EXPECT_EQ(found[0].contents.entries[1].image, imageOf(2));
  EXPECT_EQ(found[0].contents.tornBytes, JournalEntryBytes(add(3)).size() / 2);
  ReleaseJournal(found[0]);
}

// A journal this program takes over is written whole before the old one goes, and a
// journal whose program died before it had its name leaves nothing behind.
TEST_F(JournalFile, TakingOverAJournalAndTemporariesOfDeadPrograms) {
  Journal old;
  ASSERT_TRUE(old.begin(folder, baseOf("/srv/reg.dat"), 5));
  ASSERT_TRUE(old.append(add(1)));
  const std::string oldName = old.name();
  old.leave();
  JournalEntry over;
  over.kind = EntryKind::kTakeOver;
  over.name = oldName;
  Journal mine;
  ASSERT_TRUE(mine.begin(folder, baseOf("/srv/reg.dat"), 6, {add(1), over}, {oldName}));
  EXPECT_EQ(names(), std::vector<std::string>{mine.name()});
  EXPECT_EQ(mine.entries(), 2u);
  // both there, as after a death between the two steps: the old one is marked taken over
  WriteFile(folder + "/" + oldName, JournalHeaderBytes(baseOf("/srv/reg.dat"), 5, 1) + JournalEntryBytes(add(1)));
  const std::string temp = JournalPrefix("/srv/reg.dat") + "9.journal.new";
  WriteFile(folder + "/" + temp, "half a header");
  mine.leave();
  std::vector<FoundJournal> found = FindJournals(folder, "/srv/reg.dat");
  ASSERT_EQ(found.size(), 2u);
  for (FoundJournal& f : found) {
    EXPECT_EQ(f.takenOver, f.name == oldName) << f.name;
    ReleaseJournal(f);
  }
  EXPECT_TRUE(fs::exists(folder + "/" + temp)) << "finding changes nothing";
  RemoveDeadTemporaries(folder, "/srv/reg.dat");
  EXPECT_FALSE(fs::exists(folder + "/" + temp));
  EXPECT_EQ(names().size(), 2u);
}

// Journals are offered oldest first, by the time each header holds: a file's own time
// ticks too coarsely to tell two journals begun together apart.
TEST_F(JournalFile, JournalsAreFoundOldestFirstByTheirHeaders) {
  Journal older, newer;
  ASSERT_TRUE(older.begin(folder, baseOf("/srv/reg.dat"), 900));
  ASSERT_TRUE(newer.begin(folder, baseOf("/srv/reg.dat"), 100));
  const std::string first = older.name(), second = newer.name();
  older.leave();
  newer.leave();
  const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/" + first).c_str(), later, 0), 0);
  std::vector<FoundJournal> found = FindJournals(folder, "/srv/reg.dat");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, first);
  EXPECT_EQ(found[1].name, second);
  EXPECT_LT(found[0].contents.created, found[1].contents.created);
  for (FoundJournal& f : found) ReleaseJournal(f);
}

TEST_F(JournalFile, ABrokenJournalIsPutAsideNeverOverAnything) {
  fs::create_directories(folder);
  const std::string name = JournalPrefix("/srv/reg.dat") + "3.journal";
  WriteFile(folder + "/" + name, "TNJOURN1 and then nothing a header holds");
  WriteFile(folder + "/" + name + ".broken", "an earlier one");
  std::vector<FoundJournal> found = FindJournals(folder, "/srv/reg.dat");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].contents.state, JournalContents::State::kBroken);
  EXPECT_EQ(PutJournalAside(folder, found[0]), name + ".broken.1");
  EXPECT_EQ(ReadFile(folder + "/" + name + ".broken"), "an earlier one");
  EXPECT_TRUE(FindJournals(folder, "/srv/reg.dat").empty());
}

// The journals of registers without a file are the program's own: a register file called
// "nofile" has journals of its own.
TEST_F(JournalFile, JournalsWithoutAFileAndOfAFileCalledNofileAreApart) {
  Journal none, named;
  JournalBase without;
  ASSERT_TRUE(none.begin(folder, without, 11));
  ASSERT_TRUE(named.begin(folder, baseOf("/srv/nofile"), 12));
  EXPECT_EQ(none.name(), "nofile-11.journal");
  none.leave();
  named.leave();
  std::vector<FoundJournal> a = FindJournals(folder, ""), b = FindJournals(folder, "/srv/nofile");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].name, "nofile-11.journal");
  EXPECT_EQ(b[0].contents.base.path, "/srv/nofile");
  ReleaseJournal(a[0]);
  ReleaseJournal(b[0]);
}

TEST_F(JournalFile, AFolderThatCannotBeMadeFailsTheJournal) {
  WriteFile(dir + "/state", "a file where the folder would be");
  Journal j;
  EXPECT_FALSE(j.begin(folder, baseOf("/srv/reg.dat"), 1));
  EXPECT_FALSE(j.open());
  EXPECT_FALSE(j.begin("", baseOf("/srv/reg.dat"), 1));
}

}  // namespace
