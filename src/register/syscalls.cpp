// The table of the calls that change what is on a disk, and the one fault hook before them.
#include "register/syscalls.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat, renameat2

namespace sys {
namespace {

// A row of the table: the call, its name, and the real function that makes it (cast back
// to its own type where it is made, as the row's call says).
struct Row {
  Call call;
  const char* name;
  void (*real)();
};

template <typename F>
void (*erase(F* f))() {
  return reinterpret_cast<void (*)()>(f);
}

int realRenameat(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  // renameat2 with no flags is renameat: one row for both
  return flags == 0 ? ::renameat(fromDir, from, toDir, to) : ::renameat2(fromDir, from, toDir, to, flags);
}
int realLock(int fd, struct flock* lock) { return ::fcntl(fd, F_SETLK, lock); }
int realAclSetFd(int fd, void* acl) { return ::acl_set_fd(fd, static_cast<acl_t>(acl)); }

const Row kTable[] = {
    {Call::kOpen, "open", erase<int(const char*, int, ...)>(&::open)},
    {Call::kOpenat, "openat", erase<int(int, const char*, int, ...)>(&::openat)},
    {Call::kWrite, "write", erase(&::write)},
    {Call::kPwrite, "pwrite", erase(&::pwrite)},
    {Call::kPread, "pread", erase(&::pread)},
    {Call::kFsync, "fsync", erase(&::fsync)},
    {Call::kFsyncFolder, "fsync-folder", erase(&::fsync)},
    {Call::kFdatasync, "fdatasync", erase(&::fdatasync)},
    {Call::kRenameat, "renameat", erase(&realRenameat)},
    {Call::kLinkat, "linkat", erase(&::linkat)},
    {Call::kUnlink, "unlink", erase(&::unlink)},
    {Call::kUnlinkat, "unlinkat", erase(&::unlinkat)},
    {Call::kMkdirat, "mkdirat", erase(&::mkdirat)},
    {Call::kFtruncate, "ftruncate", erase(&::ftruncate)},
    {Call::kFallocate, "fallocate", erase(&::fallocate)},
    {Call::kFchmod, "fchmod", erase(&::fchmod)},
    {Call::kFchown, "fchown", erase(&::fchown)},
    {Call::kAcl, "acl", erase(&realAclSetFd)},
    {Call::kXattr, "fsetxattr", erase(&::fsetxattr)},
    {Call::kLock, "fcntl-lock", erase(&realLock)},
    {Call::kFlock, "flock", erase(&::flock)},
};

constexpr Call kOrder[] = {Call::kOpen,      Call::kOpenat,    Call::kWrite,     Call::kPwrite,   Call::kPread,
                           Call::kFsync,     Call::kFsyncFolder, Call::kFdatasync, Call::kRenameat, Call::kLinkat,
                           Call::kUnlink,    Call::kUnlinkat,  Call::kMkdirat,   Call::kFtruncate, Call::kFallocate,
                           Call::kFchmod,    Call::kFchown,    Call::kAcl,       Call::kXattr,    Call::kLock,
                           Call::kFlock};

constexpr bool inOrder() {
  for (std::size_t i = 0; i < sizeof kOrder / sizeof kOrder[0]; ++i)
    if (static_cast<std::size_t>(kOrder[i]) != i) return false;
  return sizeof kOrder / sizeof kOrder[0] == static_cast<std::size_t>(Call::kCount);
}
static_assert(inOrder(), "a call of the enum without its row, or out of its place");
static_assert(sizeof kTable / sizeof kTable[0] == static_cast<std::size_t>(Call::kCount), "a row for every call");

Fault gFault = nullptr;

// The real function of `call`, as its type `F`.
template <typename F>
F* real(Call call) {
  return reinterpret_cast<F*>(kTable[static_cast<std::size_t>(call)].real);
}

// 0, or -1 with errno set when the hook fails the call.
int refused(const Attempt& attempt) {
  const int error = gFault(kTable[static_cast<std::size_t>(attempt.call)].name, attempt);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

// An open that may change the file: the hook is asked about it.
bool writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0; }

}  // namespace

const char* Name(Call call) { return kTable[static_cast<std::size_t>(call)].name; }

void SetFault(Fault hook) { gFault = hook; }

namespace {

// Makes the call of `attempt` through its row's real function, of type `F`, unless the hook
// fails it: then -1, with the hook's errno.
template <typename F, typename... Args>
auto make(const Attempt& attempt, Args... args) -> decltype(real<F>(attempt.call)(args...)) {
  if (gFault != nullptr && refused(attempt) != 0) return -1;
  return real<F>(attempt.call)(args...);
}

}  // namespace

int open(const char* path, int flags, mode_t mode) {
  using F = int(const char*, int, ...);
  if (!writes(flags)) return real<F>(Call::kOpen)(path, flags, mode);
  return make<F>({Call::kOpen, -1, path}, path, flags, mode);
}

int openat(int dir, const char* name, int flags, mode_t mode) {
  using F = int(int, const char*, int, ...);
  if (!writes(flags)) return real<F>(Call::kOpenat)(dir, name, flags, mode);
  return make<F>({Call::kOpenat, dir, name}, dir, name, flags, mode);
}

ssize_t write(int fd, const void* data, std::size_t size) {
  return make<ssize_t(int, const void*, std::size_t)>({Call::kWrite, fd, nullptr, data, size}, fd, data, size);
}

ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return make<ssize_t(int, const void*, std::size_t, off_t)>({Call::kPwrite, fd, nullptr, data, size, offset}, fd, data,
                                                             size, offset);
}

ssize_t pread(int fd, void* data, std::size_t size, off_t offset) {
  return make<ssize_t(int, void*, std::size_t, off_t)>({Call::kPread, fd, nullptr, data, size, offset}, fd, data, size,
                                                       offset);
}

int fsync(int fd) { return make<int(int)>({Call::kFsync, fd}, fd); }

int fsyncFolder(int dir) { return make<int(int)>({Call::kFsyncFolder, dir}, dir); }

int fdatasync(int fd) { return make<int(int)>({Call::kFdatasync, fd}, fd); }

int renameat(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return make<int(int, const char*, int, const char*, unsigned)>({Call::kRenameat, toDir, to}, fromDir, from, toDir, to,
                                                                 flags);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return make<int(int, const char*, int, const char*, int)>({Call::kLinkat, toDir, to}, fromDir, from, toDir, to, flags);
}

int unlink(const char* path) { return make<int(const char*)>({Call::kUnlink, -1, path}, path); }

int unlinkat(int dir, const char* name, int flags) {
  return make<int(int, const char*, int)>({Call::kUnlinkat, dir, name}, dir, name, flags);
}

int mkdirat(int dir, const char* name, mode_t mode) {
  return make<int(int, const char*, mode_t)>({Call::kMkdirat, dir, name}, dir, name, mode);
}

int ftruncate(int fd, off_t size) {
  return make<int(int, off_t)>({Call::kFtruncate, fd, nullptr, nullptr, 0, size}, fd, size);
}

int fallocate(int fd, int mode, off_t offset, off_t size) {
  return make<int(int, int, off_t, off_t)>({Call::kFallocate, fd, nullptr, nullptr, static_cast<std::size_t>(size), offset},
                                           fd, mode, offset, size);
}

int fchmod(int fd, mode_t mode) { return make<int(int, mode_t)>({Call::kFchmod, fd}, fd, mode); }

int fchown(int fd, uid_t uid, gid_t gid) { return make<int(int, uid_t, gid_t)>({Call::kFchown, fd}, fd, uid, gid); }

int aclSetFd(int fd, void* acl) { return make<int(int, void*)>({Call::kAcl, fd}, fd, acl); }

int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return make<int(int, const char*, const void*, std::size_t, int)>({Call::kXattr, fd, name, value, size}, fd, name, value,
                                                                    size, flags);
}

int lock(int fd, struct flock& lock) { return make<int(int, struct flock*)>({Call::kLock, fd}, fd, &lock); }

int flock(int fd, int operation) { return make<int(int, int)>({Call::kFlock, fd}, fd, operation); }

}  // namespace sys
