// The table of the calls that change what is on a disk, and the one fault hook before them.
#include "files/syscalls.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>  // renameat, renameat2
#include <tuple>
#include <utility>

namespace sys {
namespace {

// Sends file system calls through one table, so that a single hook can watch them or make them
// fail. A public wrapper packs what the hook may look at into an Attempt and passes it with the
// real arguments to make, which picks the table row at compile time. With a hook set, make asks it
// first through refused, and a nonzero answer becomes errno and a result of -1. Otherwise the
// row's real function runs and its result and errno reach the caller unchanged. Opens that only
// read skip the hook.
int realRenameat(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  // renameat2 with no flags is renameat: one row for both
  return flags == 0 ? ::renameat(fromDir, from, toDir, to) : ::renameat2(fromDir, from, toDir, to, flags);
}
// fcntl takes variable arguments, so this gives the row a fixed signature with the command filled
// in. F_SETLK fails at once when another process holds a conflicting lock.
int realLock(int fd, struct flock* lock) { return ::fcntl(fd, F_SETLK, lock); }
// The ACL comes as void* because syscalls.h does not include libacl's header; the cast back
// happens here.
int realAclSetFd(int fd, void* acl) { return ::acl_set_fd(fd, static_cast<acl_t>(acl)); }

// A row of the table: the call, its name, and the real function that makes it.
template <typename F>
struct Row {
  // This must equal the row's position in kTable, since lookups go by position.
  Call call;
  const char* name;
  F* real;
};
template <typename F>
Row(Call, const char*, F*) -> Row<F>;

// A tuple, because the function pointers differ in type. fsync has two rows so that the hook can
// tell a file's sync from a folder's by name.
constexpr auto kTable = std::make_tuple(  //
    Row{Call::kOpen, "open", &::open},
    Row{Call::kOpenat, "openat", &::openat},
    Row{Call::kWrite, "write", &::write},
    Row{Call::kPwrite, "pwrite", &::pwrite},
    Row{Call::kPread, "pread", &::pread},
    Row{Call::kFsync, "fsync", &::fsync},
    Row{Call::kFsyncFolder, "fsync-folder", &::fsync},
    Row{Call::kFdatasync, "fdatasync", &::fdatasync},
    Row{Call::kRenameat, "renameat", &realRenameat},
    Row{Call::kLinkat, "linkat", &::linkat},
    Row{Call::kUnlink, "unlink", &::unlink},
    Row{Call::kUnlinkat, "unlinkat", &::unlinkat},
    Row{Call::kMkdirat, "mkdirat", &::mkdirat},
    Row{Call::kFtruncate, "ftruncate", &::ftruncate},
    Row{Call::kFallocate, "fallocate", &::fallocate},
    Row{Call::kFchmod, "fchmod", &::fchmod},
    Row{Call::kFchown, "fchown", &::fchown},
    Row{Call::kAcl, "acl", &realAclSetFd},
    Row{Call::kXattr, "fsetxattr", &::fsetxattr},
    Row{Call::kLock, "fcntl-lock", &realLock},
    Row{Call::kFlock, "flock", &::flock});

constexpr std::size_t kRows = std::tuple_size_v<decltype(kTable)>;
static_assert(kRows == static_cast<std::size_t>(Call::kCount), "a row for every call");

// Compares each row's call with its index. Without this check a misplaced row would compile where
// the signatures allow it, and real would then pick the wrong function.
template <std::size_t... I>
constexpr bool inOrder(std::index_sequence<I...>) {
  return ((std::get<I>(kTable).call == static_cast<Call>(I)) && ...);
}
static_assert(inOrder(std::make_index_sequence<kRows>{}), "each row in the place of its call");

// Copies the names into an array, because a tuple cannot be indexed by a value known only at run
// time, as Name and refused need.
template <std::size_t... I>
constexpr std::array<const char*, kRows> namesOf(std::index_sequence<I...>) {
  return {std::get<I>(kTable).name...};
}
constexpr std::array<const char*, kRows> kNames = namesOf(std::make_index_sequence<kRows>{});

// One hook for the whole process. refused calls it without a null test, so it may be reached only
// after make has tested it.
Fault gFault = nullptr;

// 0, or -1 with errno set when the hook fails the call.
int refused(const Attempt& attempt) {
  const int error = gFault(kNames[static_cast<std::size_t>(attempt.call)], attempt);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

// The real function of the call `C`, as its row has it.
template <Call C>
constexpr auto real() {
  // C is a template argument, so the row is chosen at compile time and no search is made at run
  // time.
  return std::get<static_cast<std::size_t>(C)>(kTable).real;
}

// Makes the call `C` through its row's real function, unless the hook fails it (given
// `attempt`): then -1, with the hook's errno.
template <Call C, typename... Args>
auto make(Attempt attempt, Args... args) {
  if (gFault != nullptr) {
    // Filled in here, so the wrappers leave it out of their initializers.
    attempt.call = C;
    // The -1 is converted to the call's own result type, int or ssize_t, because both returns of
    // an auto function must agree.
    if (refused(attempt) != 0) return decltype(real<C>()(args...))(-1);
  }
  return real<C>()(args...);
}

// An open that may change the file: the hook is asked about it.
bool writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0; }

}  // namespace

// Call::kCount is not a valid argument: the array ends one before it.
const char* Name(Call call) { return kNames[static_cast<std::size_t>(call)]; }

void SetFault(Fault hook) { gFault = hook; }

int open(const char* path, int flags, mode_t mode) {
  // O_RDONLY with O_CREAT or O_TRUNC does not take this path, since it can still make or empty a
  // file.
  if (!writes(flags)) return real<Call::kOpen>()(path, flags, mode);
  return make<Call::kOpen>({-1, path}, path, flags, mode);
}

int openat(int dir, const char* name, int flags, mode_t mode) {
  if (!writes(flags)) return real<Call::kOpenat>()(dir, name, flags, mode);
  return make<Call::kOpenat>({dir, name}, dir, name, flags, mode);
}

ssize_t write(int fd, const void* data, std::size_t size) {
  return make<Call::kWrite>({fd, nullptr, data, size}, fd, data, size);
}

ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return make<Call::kPwrite>({fd, nullptr, data, size, offset}, fd, data, size, offset);
}

ssize_t pread(int fd, void* data, std::size_t size, off_t offset) {
  // The hook runs before the read, so data points to a buffer this call has not filled yet.
  return make<Call::kPread>({fd, nullptr, data, size, offset}, fd, data, size, offset);
}

int fsync(int fd) { return make<Call::kFsync>({fd}, fd); }

int fsyncFolder(int dir) { return make<Call::kFsyncFolder>({dir}, dir); }

int fdatasync(int fd) { return make<Call::kFdatasync>({fd}, fd); }

int renameat(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  // The hook sees only the new name and its folder; the old name and the flags are not passed to
  // it.
  return make<Call::kRenameat>({toDir, to}, fromDir, from, toDir, to, flags);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return make<Call::kLinkat>({toDir, to}, fromDir, from, toDir, to, flags);
}

int unlink(const char* path) { return make<Call::kUnlink>({-1, path}, path); }

int unlinkat(int dir, const char* name, int flags) {
  return make<Call::kUnlinkat>({dir, name}, dir, name, flags);
}

int mkdirat(int dir, const char* name, mode_t mode) {
  return make<Call::kMkdirat>({dir, name}, dir, name, mode);
}

int ftruncate(int fd, off_t size) {
  // The new length travels in offset, not size: cutting to 100 bytes shows the hook offset 100 and
  // size 0.
  return make<Call::kFtruncate>({fd, nullptr, nullptr, 0, size}, fd, size);
}

int fallocate(int fd, int mode, off_t offset, off_t size) {
  // Here size is the length to reserve and offset its start; mode is not shown to the hook.
  return make<Call::kFallocate>({fd, nullptr, nullptr, static_cast<std::size_t>(size), offset}, fd, mode, offset, size);
}

int fchmod(int fd, mode_t mode) { return make<Call::kFchmod>({fd}, fd, mode); }

int fchown(int fd, uid_t uid, gid_t gid) { return make<Call::kFchown>({fd}, fd, uid, gid); }

int aclSetFd(int fd, void* acl) { return make<Call::kAcl>({fd}, fd, acl); }

int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  // path carries the attribute's name here, not a file's.
  return make<Call::kXattr>({fd, name, value, size}, fd, name, value, size, flags);
}

int lock(int fd, struct flock& lock) { return make<Call::kLock>({fd}, fd, &lock); }

// The operation is not in the Attempt, so a hook cannot tell taking the lock from an explicit
// LOCK_UN.
int flock(int fd, int operation) { return make<Call::kFlock>({fd}, fd, operation); }

}  // namespace sys
