// Files written by name: through a new file renamed into place, in place with a kept copy
// where the folder takes no new file, or to a FIFO or device named on purpose.
#include "register/named_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "register/file_read.h"
#include "register/named_file_private.h"

using named_file::closeFd;
using named_file::Place;

namespace {

constexpr char kTempMark[] = ".tenants-";
constexpr int kDefaultStallMs = 5000;

// While bytes are written SIGPIPE is held back, so a reader that leaves is EPIPE and not the
// end of the process, and SIGXFSZ is ignored, so past the size limit a write fails with
// EFBIG; a SIGPIPE raised meanwhile is taken away unless one was waiting before.
class WriteSignals {
 public:
  WriteSignals() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &mask_);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    pipeWaiting_ = sigismember(&pending, SIGPIPE) == 1;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &xfsz_);
  }
  ~WriteSignals() {
    const int error = errno;
    if (!pipeWaiting_) {
      const timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) > 0) {
      }
    }
    sigaction(SIGXFSZ, &xfsz_, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    errno = error;
  }
  WriteSignals(const WriteSignals&) = delete;
  WriteSignals& operator=(const WriteSignals&) = delete;

 private:
  sigset_t pipe_;
  sigset_t mask_;
  struct sigaction xfsz_ {};
  bool pipeWaiting_ = false;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void describe(struct stat* file, const struct stat* st) {
  if (file == nullptr) return;
  if (st == nullptr) {
    *file = {};
  } else {
    *file = *st;
  }
}

bool fail(int error, struct stat* file, const struct stat* st = nullptr) {
  describe(file, st);
  errno = error;
  return false;
}

// ------------------------------------------------ stale temporaries

// The process id in a temporary file's name `<file>.tenants-<pid>-XXXXXX`, or 0 when the
// name has another shape.
long temporaryOwner(const char* name) {
  const char* mark = std::strstr(name, kTempMark);
  if (mark == nullptr || mark == name) return 0;
  for (const char* next; (next = std::strstr(mark + 1, kTempMark)) != nullptr;) mark = next;
  const char* p = mark + sizeof kTempMark - 1;
  long pid = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)) != 0 && pid < 100000000; ++p) pid = pid * 10 + (*p - '0');
  if (pid <= 0 || *p != '-' || std::strlen(p + 1) != 6) return 0;
  for (const char* c = p + 1; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0) return 0;
  return pid;
}

// A temporary file of a program that was killed while saving: its process is gone and no
// lock holds the file (the lock also speaks for a program on another machine).
bool isStale(int dir, const char* name, long pid) {
  if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return false;
  const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_GETLK, &probe) == 0 &&
                     probe.l_type == F_UNLCK;
  ::close(fd);
  return stale;
}

// Once per folder and run: a run writing thousands of files into one folder reads it once.
// A folder is known by its device, inode and birth time, so one made anew on a reused inode
// is read again.
void removeStaleTemporaries(const Place& place) {
  static std::set<std::tuple<dev_t, ino_t, std::int64_t, std::uint32_t>> scanned;
  struct statx sx {};
  if (!place.readable || statx(place.dir, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) return;
  const auto key = std::make_tuple(makedev(sx.stx_dev_major, sx.stx_dev_minor), static_cast<ino_t>(sx.stx_ino),
                                   static_cast<std::int64_t>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec);
  if (!scanned.insert(key).second) return;
  const int fd = ::openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    closeFd(fd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* e = readdir(dir)) {
    const long pid = temporaryOwner(e->d_name);
    if (pid == 0 || pid == static_cast<long>(getpid())) continue;
    if (isStale(place.dir, e->d_name, pid)) stale.emplace_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& name : stale) (void)::unlinkat(place.dir, name.c_str(), 0);
}

// ------------------------------------------------ FIFOs and devices

// Linux's terminal majors: the virtual consoles and serial lines, /dev/tty and the console,
// the pseudo-terminals. Known before anything is opened.
bool isTerminalDevice(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m == 4 || m == 5 || (m >= 136 && m <= 143);
}

// Writes to a FIFO or device opened without blocking, waiting for room at most
// WriteWaitMs() at a time.
bool writeWithDeadline(int fd, const std::string& bytes) {
  const int stallMs = WriteWaitMs();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = named_file::writeSome(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      if (n == 0) errno = EIO;
      return false;
    }
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (spent >= stallMs) break;
      ready = ::poll(&p, 1, static_cast<int>(stallMs - spent));
      if (ready >= 0 || errno != EINTR) break;
    }
    if (ready == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (ready < 0) return false;
    if ((p.revents & POLLOUT) == 0 && (p.revents & (POLLERR | POLLHUP)) != 0) {
      errno = EPIPE;
      return false;
    }
  }
  return true;
}

// A FIFO or a device is no file to replace (a rename over it would put a plain file in its
// place, for root even over /dev/null): the bytes are written to it, when it was named on
// purpose and is no terminal.
bool writeToSpecial(const Place& place, const std::string& bytes, const NamedFileRules& rules, struct stat* file) {
  const struct stat& st = place.st;
  if (isTerminalDevice(st)) return fail(ENOTTY, file);
  if (!rules.onPurpose || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return fail(ENODEV, file);
  const int fd = named_file::openAt(place.dir, place.leaf.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return fail(errno == ELOOP ? ESTALE : errno, file);
  struct stat opened {};
  int error = 0;
  if (fstat(fd, &opened) != 0) {
    error = errno;
  } else if (!sameFile(opened, st) || (rules.expect != nullptr && !sameFile(opened, *rules.expect))) {
    error = ESTALE;
  } else if (isatty(fd) != 0) {
    error = ENOTTY;
  } else if (!writeWithDeadline(fd, bytes)) {
    error = errno;
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  describe(file, nullptr);
  if (error == 0) return true;
  errno = error;
  return false;
}

// ------------------------------------------------ regular files

// For root the mode bits grant nothing, so a file with no write bit at all counts as
// protected too; for anyone else the kernel's own answer counts. In a sticky folder that
// others may write, a file of a third user is not written either, root included: one the
// user did not make may have been planted there to be filled (the kernel's
// fs.protected_regular, applied everywhere). EACCES, as the kernel says it.
int writeRefusal(const Place& place) {
  if ((place.st.st_mode & 0222) == 0) return EPERM;
  struct stat folder {};
  if (fstat(place.dir, &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & 0022) != 0 &&
      place.st.st_uid != geteuid() && place.st.st_uid != folder.st_uid)
    return EACCES;
  if (faccessat(place.dir, place.leaf.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) return 0;
  return errno == EACCES ? EPERM : errno;
}

std::uint64_t nextRandom() {
  static std::uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    state = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
            (static_cast<std::uint64_t>(getpid()) << 40) ^ 0x9E3779B97F4A7C15ULL;
  }
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// A new file `<leaf>.tenants-<pid>-XXXXXX` in the folder, locked; its name in `name`.
int makeTemporary(const Place& place, mode_t mode, std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t r = nextRandom();
    name = place.leaf + kTempMark + std::to_string(getpid()) + "-";
    for (int i = 0; i < 6; ++i, r /= 62) name += kLetters[r % 62];
    const int fd = named_file::openAt(place.dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      (void)fcntl(fd, F_SETLK, &lock);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Puts the new file at the name: over whatever is there, or, for `createOnly`, only where
// nothing is (a file system without the no-replace rename still has hard links).
bool placeTemporary(const Place& place, const std::string& temp, bool createOnly) {
  const char* leaf = place.leaf.c_str();
  if (!createOnly) return named_file::renameAt(place.dir, temp.c_str(), place.dir, leaf) == 0;
  if (named_file::renameAt(place.dir, temp.c_str(), place.dir, leaf, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  const bool linked = ::linkat(place.dir, temp.c_str(), place.dir, leaf, 0) == 0;
  const int error = errno;
  (void)::unlinkat(place.dir, temp.c_str(), 0);
  errno = error;
  return linked;
}

// Writes over the file itself, its old bytes kept in a synced copy first and written back
// when any step fails. Space is reserved first, so a full disk fails before anything is
// overwritten where the file system can.
bool writeInPlace(const Place& place, const std::string& path, const std::string& bytes, const NamedFileRules& rules,
                  struct stat* file, bool restoring) {
  const struct stat& old = place.st;
  const int fd = named_file::openAt(place.dir, place.leaf.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return fail(errno == ELOOP ? ESTALE : errno, file, &old);
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !sameFile(opened, old) || (rules.expect != nullptr && !sameFile(opened, *rules.expect))) {
    ::close(fd);
    return fail(ESTALE, file);
  }
  std::string before;
  int kept = -1;
  if (!restoring) {
    before.reserve(static_cast<std::size_t>(opened.st_size));
    char chunk[65536];
    bool read = true;
    for (;;) {
      const ssize_t n = named_file::readAt(fd, chunk, sizeof chunk, static_cast<off_t>(before.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        read = n == 0;
        break;
      }
      before.append(chunk, static_cast<std::size_t>(n));
    }
    kept = read ? named_file::keepOldBytes(opened, path, before) : -1;
    if (kept < 0) {
      const int error = errno;
      ::close(fd);
      return fail(error, file, &opened);
    }
  }
  const auto size = static_cast<off_t>(bytes.size());
  bool ok = named_file::injected("fallocate") == 0 &&
            (size <= opened.st_size || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0 || errno == EOPNOTSUPP ||
             errno == ENOSYS);
  ok = ok && named_file::writeAllAt(fd, bytes, 0) && named_file::injected("ftruncate") == 0 &&
       ftruncate(fd, size) == 0 && named_file::syncFile(fd) == 0;
  const int error = errno;
  struct stat now {};
  bool whole = ok;
  if (!ok && !restoring) {
    whole = named_file::writeAllAt(fd, before, 0) && named_file::injected("ftruncate") == 0 &&
            ftruncate(fd, opened.st_size) == 0 && named_file::syncFile(fd) == 0;
  }
  whole = whole && fstat(fd, &now) == 0;
  ::close(fd);
  if (!restoring) {
    if (whole) {
      named_file::dropOldBytes(opened, kept);
    } else {
      closeFd(kept);  // the copy stays for the next open to offer back
    }
  }
  describe(file, whole ? &now : nullptr);
  errno = error;
  return ok;
}

bool writeRegular(const Place& place, const std::string& path, const std::string& bytes, const NamedFileRules& rules,
                  struct stat* file, bool restoring) {
  int oldFd = -1;
  struct stat old {};
  if (place.exists) {
    const int refusal = writeRefusal(place);
    if (refusal != 0) return fail(refusal, file, &place.st);
    const char* leaf = place.leaf.c_str();
    oldFd = ::openat(place.dir, leaf, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (oldFd < 0 && errno == EACCES) oldFd = ::openat(place.dir, leaf, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (oldFd < 0) return fail(errno == ELOOP || errno == ENOENT ? ESTALE : errno, file);
    if (fstat(oldFd, &old) != 0 || !sameFile(old, place.st) ||
        (rules.expect != nullptr && !sameFile(old, *rules.expect))) {
      ::close(oldFd);
      return fail(ESTALE, file);
    }
  } else if (rules.expect != nullptr) {
    return fail(ESTALE, file);
  }
  removeStaleTemporaries(place);
  std::string temp;
  const int fd = makeTemporary(place, place.exists ? 0600 : rules.newMode, temp);
  if (fd < 0) {
    const int error = errno;
    closeFd(oldFd);
    // Only a folder that refuses new files by its permissions makes the save write in place;
    // a full disk or a quota fails with nothing changed.
    if (place.exists && (error == EACCES || error == EPERM))
      return writeInPlace(place, path, bytes, rules, file, restoring);
    return fail(error, file, place.exists ? &old : nullptr);
  }
  bool ok = !place.exists || named_file::copyRights(oldFd, old, fd);
  closeFd(oldFd);
  struct stat now {};
  ok = ok && named_file::writeAllAt(fd, bytes, 0) && named_file::syncFile(fd) == 0 && fstat(fd, &now) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && !placeTemporary(place, temp, rules.createOnly)) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    (void)::unlinkat(place.dir, temp.c_str(), 0);
    return fail(error, file, place.exists ? &old : nullptr);
  }
  if (place.readable) (void)::fsync(place.dir);
  describe(file, &now);
  return true;
}

}  // namespace

int WriteWaitMs() {
  static const int ms = WaitMsFromEnvironment("TENANTS_WRITE_WAIT", kDefaultStallMs);
  return ms;
}

bool WriteAll(int fd, const std::string& bytes) {
  const WriteSignals quiet;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace named_file {

bool writeNamed(const std::string& path, const std::string& bytes, const NamedFileRules& rules, struct stat* file,
                bool restoring) {
  const WriteSignals quiet;
  Place place;
  const int error = locate(path, place, !rules.createOnly);
  if (error != 0) return fail(error == EISDIR && rules.createOnly ? EEXIST : error, file);
  if (place.exists && rules.createOnly) return fail(EEXIST, file);
  if (place.exists && !S_ISREG(place.st.st_mode)) return writeToSpecial(place, bytes, rules, file);
  return writeRegular(place, path, bytes, rules, file, restoring);
}

}  // namespace named_file

bool WriteNamedFile(const std::string& path, const std::string& bytes, const NamedFileRules& rules, struct stat* file) {
  return named_file::writeNamed(path, bytes, rules, file, false);
}
