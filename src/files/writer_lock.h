// writer_lock.h: where a register's name leads, and the lock every writer of a register
// holds while it checks the file, merges with it and writes it.
#pragma once

#include <sys/types.h>

#include <string>

// The place a register name leads to: the folder (its device and inode) and the name
// there, every symbolic link followed as far as it leads, so that "reg.dat", "./reg.dat",
// "/home/me/reg.dat" and a link to it are one place. A name whose file does not exist
// leads to its folder and its own last part.
struct RegisterPlace {
  bool found = false;  // false when not even the folder can be reached
  std::string folder;  // the folder's resolved path
  std::string name;    // the last part, in that folder
  dev_t dev = 0;
  ino_t ino = 0;
};
RegisterPlace PlaceOf(const std::string& path);
bool SamePlace(const RegisterPlace& a, const RegisterPlace& b);

// How long a writer waits for another writer of the same register before it gives up: the
// seconds of TENANTS_LOCK_WAIT (a decimal number), 5 when it is not set. Read at each take,
// so a test can change it.
int LockWaitMs();

// An exclusive lock on the folder a register lies in (flock, so it belongs to this open
// folder and not to the process: closing another descriptor of the folder or of the
// register, as a hash read or a write in place does, never gives it up, and it neither
// takes nor meets the POSIX lock a program holds on a register it has open). Every writer
// of a register (the full-screen program's saves, tenants-file's import and check
// --repair) takes it for one save: the check of the file, the merge and the write, never
// while it waits for a person. Two saves in one folder take turns.
class WriterLock {
 public:
  WriterLock() = default;
  ~WriterLock() { release(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  // Takes the lock for writing the register `path`, waiting up to LockWaitMs() while
  // another writer holds it. False, with errno EWOULDBLOCK, when it is still held then:
  // the caller writes nothing and says so. A folder that cannot be opened or a file system
  // without such locks gives nothing to lock: true, and the write goes ahead as before.
  bool take(const std::string& path);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
