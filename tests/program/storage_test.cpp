// The register's storage: the file storage's verdict on whether another program saved since,
// its refusal to write over a save made after the check, the files it will not write over;
// and the program driven over a storage of the test's own, kept in memory, so that Open, F2's
// merge and the live view are shown to reach the register through the interface alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_hash.h"
#include "files.h"
#include "files/writer_lock.h"
#include "harness.h"
#include "program/3_lists/file_storage.h"
#include "program/3_lists/journaling.h"
#include "program/3_lists/record.h"
#include "program/3_lists/storage_of.h"
#include "register/register_file.h"
#include "tenants.h"

using namespace harness;
using files::ReadFile;
using files::WriteFile;
using tenants::DeleteCurrent;
using tenants::FileOf;
using tenants::ListNumbers;
using tenants::MakeCurrent;
using tenants::OpenKeys;
using tenants::TheySave;

namespace {

class FileStorageTest : public harness::InTempDir {};

const RegisterBytes kTakeAll = [](const std::uint8_t*, std::size_t) { return true; };

// The records of the numbered tenants, in turn, as a write takes them.
RecordSource RecordsOf(const std::vector<int>& numbers) {
  auto records = std::make_shared<std::vector<TenantRecord>>();
  for (int n : numbers) records->push_back(tenants::RecordOf(tenants::Numbered(n)));
  auto next = std::make_shared<std::size_t>(0);
  return [records, next]() -> const TenantRecord* {
    return *next < records->size() ? &(*records)[(*next)++] : nullptr;
  };
}

// What another program may do to the file after we read it, and what the storage must say.
TEST_F(FileStorageTest, TellsAnotherProgramsSaveFromATouchACopyAndAnotherName) {
  struct Case {
    const char* what;
    void (*change)();
    const char* name;  // the name the save is asked for
    SavedSince since;
  };
  const Case cases[] = {
      {"untouched", [] {}, "reg.dat", SavedSince::kNo},
      {"the same file by another spelling", [] {}, "./reg.dat", SavedSince::kNo},
      {"touched: a new time, the same bytes",
       [] {
         const timespec times[2] = {{0, UTIME_NOW}, {1234567, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, "reg.dat", times, 0), 0);
       },
       "reg.dat", SavedSince::kNo},
      {"copied over with the same bytes", [] { TheySave({1, 2, 3}); }, "reg.dat", SavedSince::kNo},
      {"another program's save renamed over it", [] { TheySave({1, 3, 4}); }, "reg.dat", SavedSince::kYes},
      {"rewritten in place, as many bytes, others (the same inode and size)",
       [] {
         const std::string theirs = FileOf({1, 2, 4});
         ASSERT_EQ(theirs.size(), FileOf({1, 2, 3}).size());
         const int fd = open("reg.dat", O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
         close(fd);
       },
       "reg.dat", SavedSince::kYes},
      {"removed", [] { ASSERT_EQ(unlink("reg.dat"), 0); }, "reg.dat", SavedSince::kGone},
      {"Save As another name", [] {}, "other.dat", SavedSince::kNotBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("reg.dat", FileOf({1, 2, 3}));
    FileStorage storage;
    const StorageRead read = storage.read("reg.dat", kTakeAll);
    ASSERT_TRUE(read.opened);
    ASSERT_TRUE(read.noted);
    c.change();
    ASSERT_TRUE(storage.lockWriters(c.name));
    EXPECT_EQ(storage.savedSince(c.name), c.since);
    storage.unlockWriters();
  }
}

// The check and the write: a save renamed in between is never written over; a write with
// nobody in between stands, and is the base from then on.
TEST_F(FileStorageTest, AWriteRefusesASaveMadeAfterTheCheck) {
  WriteFile("reg.dat", FileOf({1, 2, 3}));
  FileStorage storage;
  ASSERT_TRUE(storage.read("reg.dat", kTakeAll).noted);
  ASSERT_TRUE(storage.lockWriters("reg.dat"));
  ASSERT_EQ(storage.savedSince("reg.dat"), SavedSince::kNo);
  TheySave({7, 8});
  int told = 0;
  const StorageWrite refused = storage.write("reg.dat", 2, RecordsOf({1, 2}), [&](std::uint64_t, const std::string&) { ++told; });
  EXPECT_FALSE(refused.written);
  EXPECT_FALSE(refused.placed);
  EXPECT_TRUE(refused.theirsMeanwhile);
  EXPECT_EQ(told, 0) << "the journal hears of no save that does not happen";
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({7, 8}));
  storage.writeFailed();

  // their register read under the lock is what the next write insists on
  ASSERT_TRUE(storage.lockWriters("reg.dat"));
  TheirRegister theirs;
  ASSERT_TRUE(storage.readTheirs("reg.dat", theirs, 1, false));
  EXPECT_TRUE(theirs.sound);
  EXPECT_EQ(theirs.tenants.size(), 2u);
  std::string savedAs;
  std::uint64_t hash = 0;
  const StorageWrite written = storage.write("reg.dat", 3, RecordsOf({7, 8, 9}), [&](std::uint64_t h, const std::string& as) {
    hash = h;
    savedAs = as;
  });
  ASSERT_TRUE(written.written);
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({7, 8, 9}));
  EXPECT_EQ(hash, HashOf(FileOf({7, 8, 9}))) << "told before the file took the bytes";
  EXPECT_EQ(savedAs, ResolvedPath("reg.dat"));
  storage.noteWritten("reg.dat");
  WriterLock other;
  EXPECT_TRUE(other.take("reg.dat")) << "noting the write gives up the writers' lock";
  other.release();
  ASSERT_TRUE(storage.lockWriters("reg.dat"));
  EXPECT_EQ(storage.savedSince("reg.dat"), SavedSince::kNo) << "our own write is the base";
  storage.unlockWriters();
  EXPECT_EQ(storage.journalBase("./reg.dat").path, ResolvedPath("reg.dat")) << "one key however the name is spelt";
  EXPECT_TRUE(storage.journalBase("reg.dat").noted);
}

// A file a read found to be no register is never written over, by whatever name leads to it;
// a register written at its name since is one again.
TEST_F(FileStorageTest, RefusesToWriteWhereItFoundNoRegister) {
  WriteFile("notes.txt", "not a register at all, just some text\n");
  ASSERT_EQ(symlink("notes.txt", "link.dat"), 0);
  FileStorage storage;
  ASSERT_TRUE(storage.read("notes.txt", kTakeAll).opened);
  storage.judged(RegisterVerdict::kNotARegister);
  EXPECT_TRUE(storage.refusesWrite("notes.txt"));
  EXPECT_TRUE(storage.refusesWrite("link.dat"));
  EXPECT_FALSE(storage.refusesWrite("other.dat"));
  storage.judged(RegisterVerdict::kRegister);
  EXPECT_FALSE(storage.refusesWrite("notes.txt"));
}

// ------------------------------------------------------------ a storage of the test's own

// A register kept in memory, in the register file's format, whatever its name: each save
// gets the next save id, as a server's transactions would, and another program's save wakes
// a pipe, as a server's notification would. No file is read or written.
class MemoryStorage final : public RegisterStorage {
 public:
  explicit MemoryStorage(std::string register_, int save = 1) : bytes(std::move(register_)), saveId(save) {
    EXPECT_EQ(pipe2(wake_, O_NONBLOCK | O_CLOEXEC), 0);
  }
  ~MemoryStorage() override {
    close(wake_[0]);
    close(wake_[1]);
  }

  // Another program's save: the next save id, and word of it.
  void theySave(const std::string& theirs) {
    bytes = theirs;
    ++saveId;
    EXPECT_EQ(::write(wake_[1], "!", 1), 1);
  }

  std::string bytes;
  int saveId;
  int baseId = 0;  // the save read or written last; 0 for none
  std::string name, savedAs;
  bool lockHeld = false;
  int writes = 0;
  bool loseAnswer = false;  // a save commits, but its answer is lost: told as failed

  bool keeps(const std::string&) const override { return true; }
  bool settleInterruptedWrite(const std::string&, const std::function<bool()>&) override { return true; }
  StorageRead read(const std::string& n, const RegisterBytes& feed) override {
    name = n;
    baseId = saveId;
    (void)feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    StorageRead r;
    r.opened = r.noted = true;
    return r;
  }
  void judged(RegisterVerdict) override {}
  bool refusesWrite(const std::string&) override { return false; }
  void forget() override { baseId = 0; }
  bool noted() const override { return baseId != 0; }
  std::string notedName() const override { return name; }
  bool lockWriters(const std::string&) override {
    EXPECT_FALSE(lockHeld);
    lockHeld = true;
    expect_ = 0;
    return true;
  }
  void unlockWriters() override { lockHeld = false; }
  SavedSince savedSince(const std::string& n) override {
    if (n != name || baseId == 0) return SavedSince::kNotBase;
    if (saveId != baseId) return SavedSince::kYes;
    expect_ = saveId;
    return SavedSince::kNo;
  }
  bool readTheirs(const std::string&, TheirRegister& theirs, std::size_t, bool) override {
    EXPECT_TRUE(lockHeld);
    RegisterDecoder decoder([&theirs](const TenantRecord& r) {
      theirs.tenants.push_back(ImageOf(r));
      return true;
    });
    decoder.readPastCount();
    decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    decoder.finish();
    theirs.sound = IsSoundRegister(decoder.survey());
    expect_ = theirId_ = saveId;
    return true;
  }
  StorageWrite write(const std::string&, int count, const RecordSource& next, const BeforeCommit& beforeCommit) override {
    EXPECT_TRUE(lockHeld) << "every write is made under the writers' lock";
    StorageWrite w;
    if (expect_ != 0 && expect_ != saveId) {
      w.theirsMeanwhile = true;
      return w;
    }
    std::string out = CountBytes(count);
    char record[kMostRecordBytes];
    for (const TenantRecord* r = next(); r != nullptr; r = next()) out.append(record, PutRecordBytes(*r, record));
    savedAs = "memory:" + std::to_string(saveId + 1);
    beforeCommit(HashOf(out), savedAs);
    bytes = out;
    ++saveId;
    ++writes;
    if (loseAnswer) {
      w.error = EIO;
      return w;
    }
    w.written = w.placed = true;
    return w;
  }
  void noteWritten(const std::string&) override {
    baseId = saveId;
    lockHeld = false;
  }
  void writeFailed() override { lockHeld = false; }
  void noteTheirs(const std::string&) override { baseId = theirId_; }
  int watchFd() override { return wake_[0]; }
  bool watch() override { return false; }
  bool takeWord() override {
    char drained[16];
    bool any = false;
    while (::read(wake_[0], drained, sizeof drained) > 0) any = true;
    return any;
  }
  bool watchBlind() override { return false; }
  JournalBase journalBase(const std::string& n) override {
    JournalBase base;
    base.path = n.empty() ? "" : "/memory/" + n;
    return base;
  }
  bool holdsSave(const std::string& as, std::uint64_t hash) override {
    return as == "memory:" + std::to_string(saveId) && hash == HashOf(bytes);
  }
  std::string receiptsKey(const std::string& n) override { return "/memory/" + n; }

 private:
  int wake_[2] = {-1, -1};
  int expect_ = 0, theirId_ = 0;
};

class OverAStorage : public harness::InTempDir {
 protected:
  // The program's storage from its start on: a fresh run forgets the one it had.
  Step UseMemory(const std::vector<int>& numbers, int save = 1) {
    return Check([this, numbers, save] {
      auto storage = std::make_unique<MemoryStorage>(FileOf(numbers), save);
      memory = storage.get();
      UseStorage(reg, std::move(storage));
    });
  }
  MemoryStorage* memory = nullptr;
};

const Step kPass{};

// Open and F2 over another program's save, through the interface only: the register read
// from the storage, their save merged with ours by the one merge, the result written there
// with the writers' lock held, the box told; no file anywhere.
TEST_F(OverAStorage, F2MergesWithAnotherProgramsSaveAsForAFile) {
  RunProgram(Script(UseMemory({1, 2, 3}), OpenKeys("reg.dat"), Check([&] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3}));
                      MakeCurrent(3);
                      DeleteCurrent();
                      tenants::AddTenant(tenants::Numbered(4));
                      memory->theySave(FileOf({1, 3, 5}));
                    }),
                    Key(keys::F(2)), Check([&] {
                      const std::string screen = ScreenText();
                      EXPECT_NE(screen.find("она добавила жильцов: 1, удалила: 1"), std::string::npos) << screen;
                      EXPECT_FALSE(memory->lockHeld) << "the lock is given up before the box waits";
                    }),
                    Key(keys::kEsc), Check([&] {
                      EXPECT_EQ(memory->bytes, FileOf({1, 5, 4}));
                      EXPECT_EQ(memory->writes, 1);
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 5, 4}));
                      EXPECT_FALSE(reg.unsaved);
                    }),
                    // the next F2 finds the save it wrote: nothing to merge
                    Key(keys::F(2)), Check([&] {
                      EXPECT_EQ(memory->writes, 2);
                      EXPECT_EQ(memory->bytes, FileOf({1, 5, 4}));
                      EXPECT_EQ(ScreenText().find("она добавила"), std::string::npos);
                    }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(files::Entries(), std::vector<std::string>{}) << "no file was read or written";
}

// The live view over the storage's own descriptor: word of their save brings the window up
// to date with ours laid over it, nothing written; F2 then writes it and tells the merge.
TEST_F(OverAStorage, AnotherProgramsSaveIsShownFromTheStoragesWord) {
  RunProgram(Script(UseMemory({1, 2, 3}), OpenKeys("reg.dat"), Check([&] {
                      tenants::AddTenant(tenants::Numbered(4));
                      tenants::ShowRegister();
                      memory->theySave(FileOf({1, 2, 3, 5}));
                    }),
                    kPass, Check([&] {
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +1, -0");
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3, 5, 4}));
                      EXPECT_EQ(memory->writes, 0) << "nothing written";
                      EXPECT_TRUE(reg.unsaved);
                    }),
                    Key(keys::F(2)), Check([&] {
                      EXPECT_NE(ScreenText().find("она добавила жильцов: 1, удалила: 0"), std::string::npos);
                      EXPECT_FALSE(memory->lockHeld);
                      EXPECT_EQ(memory->bytes, FileOf({1, 2, 3, 5, 4}));
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(files::Entries(), std::vector<std::string>{});
}

std::vector<std::string> StateFiles() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(JournalFolder(), ignored)) names.push_back(e.path().filename().string());
  return names;
}

// A save that reached the storage but whose answer was lost leaves its journal, its save
// entry named as the storage named it; the next Open asks the storage, which holds that
// save, and the journal goes without a word: nothing is offered back twice.
TEST_F(OverAStorage, AJournalWhoseSaveTheStorageHoldsIsNotOfferedBack) {
  RunProgram(Script(UseMemory({1, 2}), OpenKeys("reg.dat"), Check([&] {
                      tenants::AddTenant(tenants::Numbered(3));
                      JournalChange(reg, waits, AddChange(*reg.dist));
                      memory->loseAnswer = true;
                    }),
                    Key(keys::F(2)), Check([&] {
                      EXPECT_NE(ScreenText().find("Не удалось сохранить реестр"), std::string::npos) << ScreenText();
                      EXPECT_EQ(memory->bytes, FileOf({1, 2, 3})) << "the save reached the storage";
                      EXPECT_EQ(memory->savedAs, "memory:2");
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  const std::vector<std::string> left = StateFiles();
  ASSERT_FALSE(left.empty()) << "the journal is left for the next Open";
  RunProgram(Script(UseMemory({1, 2, 3}, 2), OpenKeys("reg.dat"), Check([&] {
                      EXPECT_EQ(ScreenText().find("Найдены несохранённые изменения"), std::string::npos) << ScreenText();
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3}));
                      EXPECT_LT(StateFiles().size(), left.size()) << "the journal is gone";
                    }),
                    Key(keys::Alt('x'))));
}

// A plain save (nothing saved elsewhere since the window showed their save) tells the merge
// shown in a box; the file's writers' lock is free while that box waits, so another
// program's F2 meanwhile is not kept waiting and refused.
TEST_F(FileStorageTest, ThePlainSavesBoxWaitsWithoutTheWritersLock) {
  setenv("TENANTS_LOCK_WAIT", "0", 1);
  WriteFile("reg.dat", FileOf({1, 2}));
  RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                      tenants::AddTenant(tenants::Numbered(3));
                      tenants::ShowRegister();
                      TheySave({1, 2, 4});
                    }),
                    kPass, Key(keys::F(2)), Check([] {
                      EXPECT_NE(ScreenText().find("она добавила жильцов: 1, удалила: 0"), std::string::npos);
                      WriterLock other;
                      EXPECT_TRUE(other.take("reg.dat")) << "the box waits with the writers' lock held";
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  unsetenv("TENANTS_LOCK_WAIT");
  EXPECT_EQ(ReadFile("reg.dat"), FileOf({1, 2, 4, 3}));
}

}  // namespace
