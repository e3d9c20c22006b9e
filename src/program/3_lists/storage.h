// storage.h: where the program's register is kept (RegisterStorage): read with what was
// noted of it, written under the writers' lock, watched for another program's saves, and
// the keys its journal and its receipt numbers are kept under. A register file is the one
// storage today (file_storage.h); StorageFor (storage_of.h) picks the storage from the
// register's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/journal.h"
#include "register/changes.h"
#include "register/record_image.h"
#include "register/register_file.h"
#include "register/tenant_record.h"

// Takes a register's bytes, in the register file's format, as a read gives them; returns
// false once it wants no more (the count is satisfied), which a storage may take as leave
// to stop (a file that is no regular file is read no further).
using RegisterBytes = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Gives the records of a register to write in turn, nullptr after the last; each record is
// used only until the next call.
using RecordSource = std::function<const TenantRecord*()>;

// Told once every byte of a save is written and before the register at the name changes:
// the hash of the bytes (ByteHash) and the name a journal's save entry gives them (for a
// file, its resolved path).
using BeforeCommit = std::function<void(std::uint64_t hash, const std::string& savedAs)>;

// What a read found.
struct StorageRead {
  bool opened = false;  // false: nothing to open at the name, the bytes sink never called
  bool noted = false;   // the register is held as the base: saved-since, the watch, merges
  long otherHolder = 0;  // another program with the register open: its process id, -1
                         // when that is not known, 0 when there is none
  int error = 0;  // not opened since the storage could not be had (a server away): errno
};

// Whether another program saved the register since it was read or written here.
enum class SavedSince {
  kNo,       // as read or written
  kYes,      // another program's register stands there: merge with it
  kGone,     // nothing stands at the name any more: write it anew
  kNotBase,  // the name is not the register held as the base (Save As): written as found
};

// Another program's register, read whole under the writers' lock.
struct TheirRegister {
  std::vector<RecordImage> tenants;
  bool sound = false;  // a register a merge may write over (IsSoundRegister)
};

// What a write did.
struct StorageWrite {
  bool written = false;  // the register stands at the name and is durable
  bool placed = false;   // it stands at the name (written, or not made durable)
  bool theirsMeanwhile = false;  // refused: another program saved between the check and
                                 // the write (merge with theirs instead)
  int error = 0;         // errno of a failed write
};

// One register's storage. The program holds one at a time (Register::storage) and reaches it
// by StorageFor/Storage (storage_of.h), handed the register. An implementation keeps, for
// the register last read or written (the base), whatever tells another program's save from
// its own (a file's device, inode, size, time and hash; a server's save id); the operations
// below are told the register's name as the clerk gave it.
class RegisterStorage {
 public:
  RegisterStorage() = default;
  RegisterStorage(const RegisterStorage&) = delete;
  RegisterStorage& operator=(const RegisterStorage&) = delete;
  virtual ~RegisterStorage() = default;

  // True when this storage keeps registers of this name (StorageFor asks).
  virtual bool keeps(const std::string& name) const = 0;

  // Before a read: a write of the register that was cut off half-way (a program killed
  // while writing in place) is settled: `giveBack` asks whether its old contents come back.
  // False, errno set, when they were to come back and could not.
  virtual bool settleInterruptedWrite(const std::string& name, const std::function<bool()>& giveBack) = 0;
  // Reads the register `name`, its bytes fed to `bytes`, and holds it as the base (what is
  // noted of it, its locks). The register read before is given up first.
  virtual StorageRead read(const std::string& name, const RegisterBytes& bytes) = 0;
  // What the read's bytes were found to be: a register, or none (which no save may write
  // over, refusesWrite).
  virtual void judged(RegisterVerdict verdict) = 0;
  // True when a save must not write at `name`: what stands there was found to be no
  // register in this run.
  virtual bool refusesWrite(const std::string& name) = 0;
  // Gives up the base and its locks (Close, Open, the program's end).
  virtual void forget() = 0;
  // A base is held (noted): another program's saves are told, merged with and watched for.
  virtual bool noted() const = 0;
  // The name of the register held as the base.
  virtual std::string notedName() const = 0;

  // Takes the writers' lock of the register `name` for one save: the check, the merge and
  // the write. False, errno set, when another writer keeps it.
  virtual bool lockWriters(const std::string& name) = 0;
  // Gives the writers' lock up (before any box that waits for a key).
  virtual void unlockWriters() = 0;
  // Whether another program saved `name` since it was read or written here. Asked under the
  // writers' lock; the write that follows insists on what was found (theirsMeanwhile).
  virtual SavedSince savedSince(const std::string& name) = 0;
  // Reads another program's register at `name` whole, under the writers' lock; the write
  // that follows insists on it. `room` more tenants are to be added to it. With `asBase`, it
  // is to become the base (noteTheirs). False when nothing could be read.
  virtual bool readTheirs(const std::string& name, TheirRegister& theirs, std::size_t room, bool asBase) = 0;
  // Writes the register of `count` records as `name`, atomically: the whole new register or
  // the old one stands after a crash. `beforeCommit` is told before the register changes.
  virtual StorageWrite write(const std::string& name, int count, const RecordSource& next,
                             const BeforeCommit& beforeCommit) = 0;
  // The same of the records' 96-byte images (a merge's result), as `write` writes the
  // records they decode to; a storage that can write images as they are does so.
  virtual StorageWrite writeImages(const std::string& name, const std::vector<RecordImage>& images,
                                   const BeforeCommit& beforeCommit) {
    std::size_t next = 0;
    TenantRecord record;
    return write(name, static_cast<int>(images.size()),
                 [&]() -> const TenantRecord* {
                   if (next == images.size()) return nullptr;
                   DecodeRecord(images[next++].data(), record);
                   return &record;
                 },
                 beforeCommit);
  }
  // After write: the register written becomes the base (only what can be watched and
  // merged with is held so). Gives up the writers' lock.
  virtual void noteWritten(const std::string& name) = 0;
  // After a write that failed: the base stays as it was, its locks taken again, the
  // writers' lock given up.
  virtual void writeFailed() = 0;
  // After readTheirs with `asBase`: their register becomes the base.
  virtual void noteTheirs(const std::string& name) = 0;

  // A descriptor that becomes readable when word may have come of another program's save;
  // -1 where there is none (every key read looks then).
  virtual int watchFd() = 0;
  // Sets the watch on the base (again when the base is another than it was set for). True
  // when the base was found saved by another program already.
  virtual bool watch() = 0;
  // Reads the word that came on watchFd; true when any of it was of the base.
  virtual bool takeWord() = 0;
  // True when the watch tells nothing (a network file system, no watch to be had): the
  // program looks at each key read.
  virtual bool watchBlind() = 0;

  // The journal's key and base for the register `name` ("" for a register without a name):
  // stable for the register, with what was noted of the base.
  virtual JournalBase journalBase(const std::string& name) = 0;
  // Whether the register a journal's save entry names (`savedAs`, as beforeCommit was told
  // it) now holds that save, of bytes of `hash`: the save was made before the journal was
  // left, and nothing in it is to be offered back.
  virtual bool holdsSave(const std::string& savedAs, std::uint64_t hash) = 0;
  // The key the receipt numbers' state of the register `name` is kept under ("" for a
  // register without a name).
  virtual std::string receiptsKey(const std::string& name) = 0;
};
