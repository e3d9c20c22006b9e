// filewatch.h: what the program noted of the register file it last read or wrote, to tell
// whether another program has written it since, and the advisory lock held while it is open.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "base/byte_hash.h"
#include "files/writer_lock.h"

// What was noted of a file when it was read or written, and the lock held on it since.
struct NotedFile {
  bool valid = false;
  std::string path;
  RegisterPlace place;  // where `path` led when noted
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  std::uint64_t hash = 0;
  int lockFd = -1;  // the register, locked
  int openFd = -1;  // the open-register file beside it, locked
  RegisterPlace besidePlace;  // where that one is
};

// The open-register file beside the register `name` in its folder: ".<name>.tenants.lock",
// empty, made by the first program that opens the register there, with the register's
// read rights and group (and the maker's write right). Each program that has the register
// open holds a read lock on it, and asks first whether another one does: a lock on the
// register itself stays with the old file when another program renames a new one over it,
// this one stays with the name. The last program to close the register removes it where
// it may write it.
std::string OpenLockName(const std::string& name);

// Notes the file at `path` as read or written: its device, inode, size and modification
// time (`st`) and the hash of its bytes. It is locked from then on, and so is its
// open-register file; the previous one is not. Returns the process id of another program
// that holds a lock on either (-1 when the lock does not tell), 0 when none does.
long NoteFile(NotedFile& noted, const std::string& path, const struct stat& st, std::uint64_t hash);

// No file noted, none locked.
void ForgetFile(NotedFile& noted);

// True when `path` leads where the noted file's name led (PlaceOf: "./reg.dat" is
// "reg.dat"), whatever file is there now.
bool IsNotedFile(const NotedFile& noted, const std::string& path);

// What stands at the noted file's name now.
enum class NotedState {
  kAsNoted,  // the same inode, size and time, or, after a touch or a copy, the same bytes
  kChanged,  // another file or other bytes (another program saved or replaced it)
  kGone,     // nothing: the name is not there (ENOENT)
};
// `seen`, when given, gets the file found, so that the write that follows can insist on it.
NotedState CheckNoted(const NotedFile& noted, struct stat* seen = nullptr);
inline bool StillAsNoted(const NotedFile& noted, struct stat* seen = nullptr) {
  return CheckNoted(noted, seen) == NotedState::kAsNoted;
}

// The noted file, still holding the bytes noted, now stands as `st` (a failed write put its
// old bytes back): its size and time are noted anew. Nothing for another file, unless
// `hash` is given: a save failed with its bytes of that hash at the name (they could not be
// made durable), and the file `st` holding them is noted instead, so that the next save
// writes over it and takes it for no other program's.
void NoteAgain(NotedFile& noted, const struct stat& st, std::uint64_t hash = 0);

// Takes the lock on the noted file again. A POSIX lock belongs to the process and the file:
// closing any descriptor of that file in this process (a save writing it in place, the
// check reading it) gives it up, and a save that renames a new file over it leaves the
// lock on the old one.
void Relock(NotedFile& noted);
