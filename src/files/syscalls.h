// syscalls.h: the one way both programs make the system calls that change what is on a
// disk: opening a file for writing, writing, syncing, renaming, linking and removing names,
// cutting and reserving, setting rights and attributes, and taking locks. Each call is a row of one table,
// known by its name, and one fault hook sees every call before it is made, so that a test
// can fail any of them with an errno (a full disk, an I/O error) or end the process there
// (a power cut). Without a hook, the default, a call costs one pointer test more than the
// real one.
//
// Reads stay with their callers (read, pread, fstat, readlinkat), but for the pread of the
// old bytes of a file written in place, a step of that write. An open that only reads
// (O_RDONLY or O_PATH, without O_CREAT or O_TRUNC) goes through here too, so that no open is
// made elsewhere, but the hook is not asked about it. What is written to a terminal, and
// the writeback hint of a new file (sync_file_range, whose errors the sync tells), stay
// with their callers too.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct flock;

namespace sys {

// The calls, in the order of the table's rows (syscalls.cpp checks it when it compiles).
enum class Call : std::uint8_t {
  kOpen,         // open, for writing
  kOpenat,       // openat, for writing
  kWrite,        // write
  kPwrite,       // pwrite
  kPread,        // pread of a file being written in place
  kFsync,        // fsync of a file
  kFsyncFolder,  // fsync of a folder, after a name in it changed
  kFdatasync,    // fdatasync
  kRenameat,     // renameat, renameat2
  kLinkat,       // linkat
  kUnlink,       // unlink
  kUnlinkat,     // unlinkat
  kMkdirat,      // mkdirat
  kFtruncate,    // ftruncate
  kFallocate,    // fallocate
  kFchmod,       // fchmod
  kFchown,       // fchown
  kAcl,          // acl_set_fd: a file's access control list
  kXattr,        // fsetxattr: an extended attribute
  kLock,         // fcntl F_SETLK: a record lock
  kFlock,        // flock
  kCount,
};

// The name of a call as the hook sees it: "open", "openat", "write", "pwrite", "pread",
// "fsync", "fsync-folder", "fdatasync", "renameat", "linkat", "unlink", "unlinkat",
// "mkdirat", "ftruncate", "fallocate", "fchmod", "fchown", "acl", "fsetxattr", "fcntl-lock",
// "flock".
const char* Name(Call call);

// What a call about to be made is given, as far as the hook may want it.
struct Attempt {
  int fd = -1;                 // the file or folder it works on (-1: by path alone)
  const char* path = nullptr;  // the name it opens, makes, removes, renames or links to
  const void* data = nullptr;  // what a write writes (or a read fills)
  std::size_t size = 0;        // how much of it; what a reservation reserves
  off_t offset = -1;           // where a pwrite writes, a reservation starts, a cut cuts to
  Call call = Call::kCount;    // the call
};

// Called with the name of each call (as Name gives it) and what it is given, before it is
// made; a nonzero result makes the call fail with that errno instead of being made. A hook
// may also end the process there, or make the real call itself first (a torn write). For
// tests of power cuts and full disks; nullptr, the default, turns it off.
using Fault = int (*)(const char* call, const Attempt& attempt);
void SetFault(Fault hook);

int open(const char* path, int flags, mode_t mode = 0);
int openat(int dir, const char* name, int flags, mode_t mode = 0);
ssize_t write(int fd, const void* data, std::size_t size);
ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
ssize_t pread(int fd, void* data, std::size_t size, off_t offset);
int fsync(int fd);
int fsyncFolder(int dir);
int fdatasync(int fd);
int renameat(int fromDir, const char* from, int toDir, const char* to, unsigned flags = 0);
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags = 0);
int unlink(const char* path);
int unlinkat(int dir, const char* name, int flags = 0);
int mkdirat(int dir, const char* name, mode_t mode);
int ftruncate(int fd, off_t size);
int fallocate(int fd, int mode, off_t offset, off_t size);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t uid, gid_t gid);
// acl_set_fd, the ACL given as libacl's acl_t (a pointer).
int aclSetFd(int fd, void* acl);
int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
// fcntl(fd, F_SETLK, lock): takes or drops a record lock without waiting.
int lock(int fd, struct flock& lock);
int flock(int fd, int operation);

}  // namespace sys
