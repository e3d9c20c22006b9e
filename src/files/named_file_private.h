// named_file_private.h: what the parts of the named-file writer share: the system calls it
// makes (through the one table of calls), the walk of a path, the new file beside the name,
// FIFOs and devices, the copying of rights, and the writes in place with their kept copies.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "files/named_file.h"

namespace named_file {

// ------------------------------------------------ system calls (through syscalls.h)

int openAt(int dir, const char* name, int flags, mode_t mode = 0);
ssize_t writeSome(int fd, const void* data, std::size_t size);
ssize_t readAt(int fd, void* data, std::size_t size, off_t offset);
int syncFile(int fd);
// The sync of a folder after a name in it changed ("fsync-folder" to the fault hook).
int syncFolder(int dir);
int renameAt(int fromDir, const char* from, int toDir, const char* to, unsigned flags = 0);

// Closes `fd` when it is open: for a descriptor whose close can tell nothing that matters
// (one only read, or a file already synced or given up).
void closeFd(int fd);

// Writes all of `bytes` at `offset` of a regular file.
bool writeAllAt(int fd, std::string_view bytes, off_t offset);

// Whether two stats are of one file.
inline bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Tells the caller what is at the name: `st`, or nothing (a zeroed stat) for nullptr.
inline void describe(struct stat* file, const struct stat* st) {
  if (file == nullptr) return;
  if (st == nullptr) {
    *file = {};
  } else {
    *file = *st;
  }
}

// A failure with errno `error`, what is at the name told as describe() tells it.
inline bool fail(int error, struct stat* file, const struct stat* st = nullptr) {
  describe(file, st);
  errno = error;
  return false;
}

// ------------------------------------------------ the walk

// The folder that holds the file a path names, and the file's name in it.
struct Place {
  int dir = -1;          // the folder, opened (for reading where it can be, else O_PATH)
  bool readable = false;  // `dir` can be synced and listed
  std::string leaf;      // the last name, never a link that was followed
  bool exists = false;
  struct stat st {};     // what `leaf` is, not following a link, when it exists
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() { closeFd(dir); }
};

// Walks `path` name by name from the working directory (or the root), following a link only
// where its owner is the effective uid or root; 0, or the errno of the refusal. Without
// `followLast` a link at the end is the place's file itself.
int locate(const std::string& path, Place& place, bool followLast = true);

// Walks the folder `path` by the same rule, making each missing folder (0700) when `make`;
// `fd` gets the folder opened for reading. 0, or the errno of the refusal (ELOOP for a link
// of another user, ENOTDIR where a name on the way is no folder).
int openFolder(const std::string& path, bool make, int& fd);

// ------------------------------------------------ new files beside the name (named_file_temporary.cpp)

// Removes the new files that programs killed while saving left in the place's folder, once
// per folder and run.
void removeStaleTemporaries(const Place& place);

// A new file `<leaf>.tenants-<pid>-XXXXXX` in the folder, locked; its name in `name`.
int makeTemporary(const Place& place, mode_t mode, std::string& name);

// Puts the new file at the name: over whatever is there, or, for `createOnly`, only where
// nothing is.
bool placeTemporary(const Place& place, const std::string& temp, bool createOnly);

// ------------------------------------------------ FIFOs and devices (named_file_fifo_device.cpp)

// Opens the FIFO or device at the place for writing, when it was named on purpose and is no
// terminal. Its descriptor, or -1 with errno set.
int openFifoOrDevice(const Place& place, const NamedFileRules& rules);

// Writes to a FIFO or device opened without blocking, waiting for room at most
// WriteWaitMs() at a time.
bool writeWithDeadline(int fd, const char* data, std::size_t size);

// ------------------------------------------------ rights

// Gives the new file `fd` the rights of the old file `old` (its descriptor `oldFd`, which may
// be an O_PATH one): owner and group where allowed, mode, ACL and extended attributes,
// narrowed where something cannot be kept. False only on an error of setting the mode.
bool copyRights(int oldFd, const struct stat& old, int fd);

// ------------------------------------------------ in-place copies

// Keeps `old`, the bytes of the file `st` (written by `path`), in a synced, locked copy;
// returns its descriptor, which holds the lock until released, or -1 with errno set.
int keepOldBytes(const struct stat& st, const std::string& path, const std::string& old);

// Drops the copy of `st` and closes its descriptor. False, with errno, when the copy stays:
// the next open would offer the old bytes back.
bool dropOldBytes(const struct stat& st, int fd);

// Writes `bytes` over the file at the place itself (named_file_in_place.cpp), its old bytes
// kept first unless `restoring`; `placed` tells whether the new bytes are in the file.
bool writeInPlace(const Place& place, const std::string& path, std::string_view bytes, const NamedFileRules& rules,
                  struct stat* file, bool restoring, bool& placed);

// WriteNamedFile; with `restoring`, the bytes are those of the kept copy, which an in-place
// write then leaves as it is instead of keeping the file's present bytes.
bool writeNamed(const std::string& path, std::string_view bytes, const NamedFileRules& rules,
                struct stat* file, bool restoring, bool* placed = nullptr);

}  // namespace named_file
