// A library preloaded (LD_PRELOAD) into a built program to give it a fault from outside: it
// wraps libc's calls that change what is on a disk and, at the chosen call, ends the process
// the way a power cut would, tears a write, or fails the call with an errno. It is built for
// the tests alone; the programs carry no fault of their own.
//
// Chosen by its environment (read once):
//   FAULT_SHIM_CALL  the call: open, openat, write, pwrite, fsync, fdatasync, rename,
//                    renameat (also renameat2), linkat, unlink, unlinkat, ftruncate, fallocate;
//                    and inotify_init1, for a program that can watch no file
//   FAULT_SHIM_NAME  only calls on a file whose name ends so: the name a call is given
//                    (for a rename or a link, the new one), or the path of its descriptor
//   FAULT_SHIM_AT    the N-th such call of the process (from 1; 1 when unset)
//   FAULT_SHIM_DO    kill: SIGKILL before the call is made
//                    tear: a write makes half of its bytes, then SIGKILL
//                    an errno (EIO, ENOSPC, EDQUOT, EACCES, EROFS or a number): the call fails so
// Without FAULT_SHIM_CALL every call goes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Choice {
  const char* call = nullptr;
  const char* name = nullptr;
  long at = 1;
  enum class Act { kKill, kTear, kFail } act = Act::kKill;
  int error = 0;
};

int errnoNamed(const char* text) {
  static const struct {
    const char* name;
    int value;
  } kNames[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES}, {"EROFS", EROFS}};
  for (const auto& n : kNames)
    if (std::strcmp(text, n.name) == 0) return n.value;
  return static_cast<int>(std::strtol(text, nullptr, 10));
}

const Choice& choice() {
  static const Choice c = [] {
    Choice made;
    made.call = std::getenv("FAULT_SHIM_CALL");
    made.name = std::getenv("FAULT_SHIM_NAME");
    if (const char* at = std::getenv("FAULT_SHIM_AT")) made.at = std::strtol(at, nullptr, 10);
    const char* act = std::getenv("FAULT_SHIM_DO");
    if (act == nullptr || std::strcmp(act, "kill") == 0) {
      made.act = Choice::Act::kKill;
    } else if (std::strcmp(act, "tear") == 0) {
      made.act = Choice::Act::kTear;
    } else {
      made.act = Choice::Act::kFail;
      made.error = errnoNamed(act);
    }
    return made;
  }();
  return c;
}

std::atomic<long> matched{0};

bool endsWith(const char* text, const char* tail) {
  const std::size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && std::strcmp(text + n - m, tail) == 0;
}

bool nameFits(const char* path, int fd) {
  const char* want = choice().name;
  if (want == nullptr) return true;
  if (path != nullptr) return endsWith(path, want);
  if (fd < 0) return false;
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  return endsWith(target, want);
}

// Whether this call is the chosen one.
bool chosen(const char* call, const char* path, int fd) {
  const Choice& c = choice();
  if (c.call == nullptr || std::strcmp(c.call, call) != 0 || !nameFits(path, fd)) return false;
  return ++matched == c.at;
}

[[noreturn]] void die() {
  kill(getpid(), SIGKILL);
  for (;;) pause();
}

template <typename F>
F* next(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

// Makes a call through `real`, the chosen one faulted as chosen.
template <typename Real>
auto through(bool isChosen, Real real) -> decltype(real()) {
  if (!isChosen) return real();
  if (choice().act != Choice::Act::kFail) die();
  errno = choice().error;
  return -1;
}

// The mode an open is given after its flags, where they make a file.
mode_t modeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static auto* real = next<int(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return through(chosen("open", path, -1), [&] { return real(path, flags, mode); });
}

int openat(int dir, const char* path, int flags, ...) {
  static auto* real = next<int(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return through(chosen("openat", path, -1), [&] { return real(dir, path, flags, mode); });
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto* real = next<ssize_t(int, const void*, size_t)>("write");
  const bool isChosen = chosen("write", nullptr, fd);
  if (isChosen && choice().act == Choice::Act::kTear) {
    (void)real(fd, data, size / 2);
    die();
  }
  return through(isChosen, [&] { return real(fd, data, size); });
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static auto* real = next<ssize_t(int, const void*, size_t, off_t)>("pwrite");
  const bool isChosen = chosen("pwrite", nullptr, fd);
  if (isChosen && choice().act == Choice::Act::kTear) {
    (void)real(fd, data, size / 2, offset);
    die();
  }
  return through(isChosen, [&] { return real(fd, data, size, offset); });
}

int fsync(int fd) {
  static auto* real = next<int(int)>("fsync");
  return through(chosen("fsync", nullptr, fd), [&] { return real(fd); });
}

int fdatasync(int fd) {
  static auto* real = next<int(int)>("fdatasync");
  return through(chosen("fdatasync", nullptr, fd), [&] { return real(fd); });
}

int rename(const char* from, const char* to) {
  static auto* real = next<int(const char*, const char*)>("rename");
  return through(chosen("rename", to, -1), [&] { return real(from, to); });
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto* real = next<int(int, const char*, int, const char*)>("renameat");
  return through(chosen("renameat", to, -1), [&] { return real(fromDir, from, toDir, to); });
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static auto* real = next<int(int, const char*, int, const char*, unsigned)>("renameat2");
  return through(chosen("renameat", to, -1), [&] { return real(fromDir, from, toDir, to, flags); });
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static auto* real = next<int(int, const char*, int, const char*, int)>("linkat");
  return through(chosen("linkat", to, -1), [&] { return real(fromDir, from, toDir, to, flags); });
}

int unlink(const char* path) {
  static auto* real = next<int(const char*)>("unlink");
  return through(chosen("unlink", path, -1), [&] { return real(path); });
}

int unlinkat(int dir, const char* path, int flags) {
  static auto* real = next<int(int, const char*, int)>("unlinkat");
  return through(chosen("unlinkat", path, -1), [&] { return real(dir, path, flags); });
}

int ftruncate(int fd, off_t size) {
  static auto* real = next<int(int, off_t)>("ftruncate");
  return through(chosen("ftruncate", nullptr, fd), [&] { return real(fd, size); });
}

int fallocate(int fd, int mode, off_t offset, off_t size) {
  static auto* real = next<int(int, int, off_t, off_t)>("fallocate");
  return through(chosen("fallocate", nullptr, fd), [&] { return real(fd, mode, offset, size); });
}

int inotify_init1(int flags) {
  static auto* real = next<int(int)>("inotify_init1");
  return through(chosen("inotify_init1", nullptr, -1), [&] { return real(flags); });
}

}  // extern "C"
