// named_file_private.h: what the parts of the named-file writer share: the system calls it
// makes (through the one table of calls), the walk of a path, the copying of rights and the
// copies kept during in-place writes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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

// WriteNamedFile; with `restoring`, the bytes are those of the kept copy, which an in-place
// write then leaves as it is instead of keeping the file's present bytes.
bool writeNamed(const std::string& path, std::string_view bytes, const NamedFileRules& rules,
                struct stat* file, bool restoring, bool* placed = nullptr);

}  // namespace named_file
