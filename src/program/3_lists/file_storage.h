// file_storage.h: the register kept in a file (FileStorage), the default storage: read a
// chunk at a time, noted and locked (filewatch.h), written by the named-file writer's
// atomic replace under the writers' lock, watched by inotify.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/named_file.h"
#include "files/writer_lock.h"
#include "program/3_lists/filewatch.h"
#include "program/3_lists/storage.h"

class FileStorage final : public RegisterStorage {
 public:
  FileStorage() = default;
  ~FileStorage() override;

  bool keeps(const std::string& name) const override;
  bool settleInterruptedWrite(const std::string& name, const std::function<bool()>& giveBack) override;
  StorageRead read(const std::string& name, const RegisterBytes& bytes) override;
  void judged(RegisterVerdict verdict) override;
  bool refusesWrite(const std::string& name) override;
  void forget() override;
  bool noted() const override { return noted_.valid; }
  std::string notedName() const override { return noted_.path; }

  bool lockWriters(const std::string& name) override;
  void unlockWriters() override;
  SavedSince savedSince(const std::string& name) override;
  bool readTheirs(const std::string& name, TheirRegister& theirs, std::size_t room, bool asBase) override;
  StorageWrite write(const std::string& name, int count, const RecordSource& next,
                     const BeforeCommit& beforeCommit) override;
  StorageWrite writeImages(const std::string& name, const std::vector<RecordImage>& images,
                           const BeforeCommit& beforeCommit) override;
  void noteWritten(const std::string& name) override;
  void writeFailed() override;
  void noteTheirs(const std::string& name) override;

  int watchFd() override;
  bool watch() override;
  bool takeWord() override;
  bool watchBlind() override;

  JournalBase journalBase(const std::string& name) override;
  bool holdsSave(const std::string& savedAs, std::uint64_t hash) override;
  std::string receiptsKey(const std::string& name) override;

  // What is noted of the file and its locks (the tests look).
  const NotedFile& notedFile() const { return noted_; }

 private:
  void unwatch();
  // A write by `writeRecords` (WriteRecords or WriteImages, handed the rules, the file's
  // status to fill, the hash and the commit's word).
  using Writer = std::function<bool(const NamedFileRules&, struct stat*, std::uint64_t&,
                                    const std::function<void(std::uint64_t)>&)>;
  StorageWrite writeWith(const std::string& name, const Writer& writeRecords, const BeforeCommit& beforeCommit);

  NotedFile noted_;
  WriterLock writers_;
  // The file a save must still find at the name (found by savedSince or readTheirs), and
  // whether there is one: a name not read here, or a file gone, is written as found.
  struct stat expect_ {};
  bool expecting_ = false;
  // The file the last read or write left at the name, and the hash of its bytes.
  struct stat last_ {};
  std::uint64_t lastHash_ = 0;
  // The pieces another program's register is read in, kept from one read to the next:
  // their pages stay, where fresh ones would cost more than the reads.
  std::vector<std::uint8_t> chunk_;
  // The files (device and inode) a read in this run found to be no register: a save never
  // writes over them.
  std::vector<std::pair<dev_t, ino_t>> notRegisters_;

  // The inotify watch of the noted file: its folder, for a file renamed or made at its
  // name, and the file, for a write in place.
  struct Watch {
    int fd = -1;
    bool failed = false;  // no inotify to be had
    int folderWd = -1, fileWd = -1;
    std::string noted;  // the noted path the watches were set for
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;     // the file's name in the folder watched
    bool silent = false;  // the file system tells nothing
  } w_;
};
