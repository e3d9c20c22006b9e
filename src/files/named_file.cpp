// Files written by name: through a new file renamed into place, in place with a kept copy
// where the folder takes no new file, or to a FIFO or device named on purpose.
#include "files/named_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "files/file_read.h"
#include "files/named_file_private.h"
#include "files/syscalls.h"
#include "files/whole_io.h"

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
  }
  ~WriteSignals() {
    const int error = errno;
    if (!pipeWaiting_) {
      const timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    errno = error;
  }
  WriteSignals(const WriteSignals&) = delete;
  WriteSignals& operator=(const WriteSignals&) = delete;

 private:
  IgnoreSizeSignal size_;  // made first, undone last
  sigset_t pipe_;
  sigset_t mask_;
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
  const int fd = sys::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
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
  const int fd = sys::openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  for (const std::string& name : stale) (void)sys::unlinkat(place.dir, name.c_str(), 0);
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
bool writeWithDeadline(int fd, const char* data, std::size_t size) {
  const int stallMs = WriteWaitMs();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = named_file::writeSome(fd, data + done, size - done);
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
// place, for root even over /dev/null): it takes the bytes itself, when it was named on
// purpose and is no terminal. Its descriptor, or -1 with errno set.
int openSpecial(const Place& place, const NamedFileRules& rules) {
  const struct stat& st = place.st;
  int error = 0;
  if (isTerminalDevice(st)) error = ENOTTY;
  else if (!rules.onPurpose || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) error = ENODEV;
  if (error != 0) {
    errno = error;
    return -1;
  }
  const int fd = named_file::openAt(place.dir, place.leaf.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ELOOP) errno = ESTALE;
    return -1;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    error = errno;
  } else if (!sameFile(opened, st) || (rules.expect != nullptr && !sameFile(opened, *rules.expect))) {
    error = ESTALE;
  } else if (isatty(fd) != 0) {
    error = ENOTTY;
  }
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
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
      (void)sys::lock(fd, lock);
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
  const bool linked = sys::linkat(place.dir, temp.c_str(), place.dir, leaf, 0) == 0;
  const int error = errno;
  (void)sys::unlinkat(place.dir, temp.c_str(), 0);
  errno = error;
  return linked;
}

// Writes over the file itself, its old bytes kept in a synced copy first and written back
// when any step fails. Space is reserved first, so a full disk fails before anything is
// overwritten where the file system can.
bool writeInPlace(const Place& place, const std::string& path, std::string_view bytes, const NamedFileRules& rules,
                  struct stat* file, bool restoring, bool& placed) {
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
  bool ok = size <= opened.st_size || sys::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0 || errno == EOPNOTSUPP ||
            errno == ENOSYS;
  ok = ok && named_file::writeAllAt(fd, bytes, 0) && sys::ftruncate(fd, size) == 0 && named_file::syncFile(fd) == 0;
  const int failure = errno;
  placed = ok;
  struct stat now {};
  bool whole = ok;
  if (!ok && !restoring) {
    whole = named_file::writeAllAt(fd, before, 0) && sys::ftruncate(fd, opened.st_size) == 0 &&
            named_file::syncFile(fd) == 0;
  }
  whole = whole && fstat(fd, &now) == 0;
  int error = failure;
  if (::close(fd) != 0 && ok && errno != EINTR) {
    ok = false;
    error = errno;
  }
  if (!restoring) {
    if (whole) {
      // a copy that stays would offer the old bytes back over the new ones
      if (!named_file::dropOldBytes(opened, kept) && ok) {
        ok = false;
        error = errno;
      }
    } else {
      closeFd(kept);  // the copy stays for the next open to offer back
    }
  }
  describe(file, whole ? &now : nullptr);
  errno = error;
  return ok;
}

// How the bytes of an open writer reach the name.
enum class Way {
  kSpecial,    // into the FIFO or device at the name, as they come
  kTemporary,  // into the new file beside the name, renamed over it at the commit
  kInPlace,    // held, and written over the file itself at the commit
  kFailed,     // a write failed; nothing more is written
};

// A new file's bytes are handed to the disk's writeback once this many have gathered, so
// that the sync at the commit has little left to wait for.
constexpr off_t kWritebackBytes = off_t{256} << 10;

}  // namespace

struct NamedFileWriter::State {
  WriteSignals quiet;  // made first, undone last
  Place place;
  std::string path;
  NamedFileRules rules;
  bool restoring = false;
  Way way = Way::kFailed;
  bool special = false;  // a FIFO or a device at the name
  int fd = -1;
  std::string temp;     // the new file's name in the folder
  off_t size = 0;       // bytes written to the new file
  off_t handedOn = 0;   // of them, those already handed to writeback
  bool oldKnown = false;
  struct stat old {};   // the file at the name before, when there is one
  std::string pending;  // in place: every byte, written at the commit
  int error = 0;        // why a write failed

  // What is at the name once nothing of this writer is left there.
  const struct stat* before() const {
    if (way == Way::kInPlace) return &place.st;
    return !special && oldKnown ? &old : nullptr;
  }
  // Closes the descriptor and removes the new file.
  void drop() {
    closeFd(fd);
    fd = -1;
    if (!temp.empty()) (void)sys::unlinkat(place.dir, temp.c_str(), 0);
    temp.clear();
  }
};

namespace {

// The new file beside the name, with the old file's rights; or, where the folder refuses
// one for its permissions, the way in place.
bool openRegular(NamedFileWriter::State& s, struct stat* file) {
  const Place& place = s.place;
  const NamedFileRules& rules = s.rules;
  int oldFd = -1;
  if (place.exists) {
    const int refusal = writeRefusal(place);
    if (refusal != 0) return fail(refusal, file, &place.st);
    const char* leaf = place.leaf.c_str();
    oldFd = sys::openat(place.dir, leaf, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (oldFd < 0 && errno == EACCES) oldFd = sys::openat(place.dir, leaf, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (oldFd < 0) return fail(errno == ELOOP || errno == ENOENT ? ESTALE : errno, file);
    if (fstat(oldFd, &s.old) != 0 || !sameFile(s.old, place.st) ||
        (rules.expect != nullptr && !sameFile(s.old, *rules.expect))) {
      ::close(oldFd);
      return fail(ESTALE, file);
    }
    s.oldKnown = true;
  } else if (rules.expect != nullptr) {
    return fail(ESTALE, file);
  }
  removeStaleTemporaries(place);
  s.fd = makeTemporary(place, place.exists ? 0600 : rules.newMode, s.temp);
  if (s.fd < 0) {
    const int error = errno;
    s.temp.clear();
    closeFd(oldFd);
    // Only a folder that refuses new files by its permissions makes the save write in place;
    // a full disk or a quota fails with nothing changed.
    if (place.exists && (error == EACCES || error == EPERM)) {
      s.way = Way::kInPlace;
      return true;
    }
    return fail(error, file, s.before());
  }
  const bool ok = !place.exists || named_file::copyRights(oldFd, s.old, s.fd);
  const int error = errno;
  closeFd(oldFd);
  if (!ok) {
    s.drop();
    return fail(error, file, s.before());
  }
  s.way = Way::kTemporary;
  return true;
}

// Starts the disk's writeback of what the new file holds so far; its errors are the sync's
// to tell.
void handOn(NamedFileWriter::State& s) {
  if (s.size - s.handedOn < kWritebackBytes) return;
  (void)::sync_file_range(s.fd, s.handedOn, s.size - s.handedOn, SYNC_FILE_RANGE_WRITE);
  s.handedOn = s.size;
}

}  // namespace

int WriteWaitMs() {
  static const int ms = WaitMsFromEnvironment("TENANTS_WRITE_WAIT", kDefaultStallMs);
  return ms;
}

bool WriteAll(int fd, std::string_view bytes) {
  const WriteSignals quiet;
  return MoveAll(bytes.size(), [&](std::size_t done) { return sys::write(fd, bytes.data() + done, bytes.size() - done); });
}

NamedFileWriter::NamedFileWriter() = default;

NamedFileWriter::~NamedFileWriter() {
  if (state_) abandon();
}

bool NamedFileWriter::open(const std::string& path, const NamedFileRules& rules, struct stat* file) {
  return start(path, rules, file, false);
}

bool NamedFileWriter::start(const std::string& path, const NamedFileRules& rules, struct stat* file, bool restoring) {
  if (state_) abandon();
  auto s = std::make_unique<State>();
  s->path = path;
  s->rules = rules;
  s->restoring = restoring;
  Place& place = s->place;
  const int error = named_file::locate(path, place, !rules.createOnly);
  if (error != 0) return fail(error == EISDIR && rules.createOnly ? EEXIST : error, file);
  if (place.exists && rules.createOnly) return fail(EEXIST, file);
  if (place.exists && !S_ISREG(place.st.st_mode)) {
    s->fd = openSpecial(place, rules);
    if (s->fd < 0) return fail(errno, file);
    s->way = Way::kSpecial;
    s->special = true;
  } else if (!openRegular(*s, file)) {
    return false;
  }
  state_ = std::move(s);
  return true;
}

bool NamedFileWriter::intoSpecial() const { return state_ && state_->way == Way::kSpecial; }

bool NamedFileWriter::write(const char* data, std::size_t size) {
  if (!state_) {
    errno = EBADF;
    return false;
  }
  State& s = *state_;
  bool ok = true;
  switch (s.way) {
    case Way::kSpecial:
      ok = writeWithDeadline(s.fd, data, size);
      break;
    case Way::kTemporary:
      ok = named_file::writeAllAt(s.fd, std::string_view(data, size), s.size);
      if (ok) {
        s.size += static_cast<off_t>(size);
        handOn(s);
      }
      break;
    case Way::kInPlace:
      s.pending.append(data, size);
      break;
    case Way::kFailed:
      errno = s.error;
      return false;
  }
  if (ok) return true;
  s.error = errno;
  s.drop();
  s.way = Way::kFailed;
  errno = s.error;
  return false;
}

bool NamedFileWriter::writeAt(off_t offset, std::string_view bytes) {
  if (!state_ || state_->way == Way::kSpecial || offset < 0) {
    errno = state_ && state_->way == Way::kSpecial ? ESPIPE : EINVAL;
    return false;
  }
  State& s = *state_;
  switch (s.way) {
    case Way::kTemporary: {
      if (offset > s.size) break;
      if (!named_file::writeAllAt(s.fd, bytes, offset)) {
        s.error = errno;
        s.drop();
        s.way = Way::kFailed;
        errno = s.error;
        return false;
      }
      s.size = std::max(s.size, offset + static_cast<off_t>(bytes.size()));
      return true;
    }
    case Way::kInPlace: {
      const auto at = static_cast<std::size_t>(offset);
      if (at > s.pending.size()) break;
      if (at + bytes.size() > s.pending.size()) s.pending.resize(at + bytes.size());
      s.pending.replace(at, bytes.size(), bytes.data(), bytes.size());
      return true;
    }
    case Way::kFailed:
      errno = s.error;
      return false;
    case Way::kSpecial:
      break;
  }
  errno = EINVAL;
  return false;
}

bool NamedFileWriter::readAt(off_t offset, char* data, std::size_t size) {
  if (!state_ || offset < 0) {
    errno = EINVAL;
    return false;
  }
  State& s = *state_;
  if (s.way == Way::kInPlace) {
    const auto at = static_cast<std::size_t>(offset);
    if (at + size > s.pending.size()) {
      errno = EINVAL;
      return false;
    }
    s.pending.copy(data, size, at);
    return true;
  }
  if (s.way != Way::kTemporary || offset + static_cast<off_t>(size) > s.size) {
    errno = s.way == Way::kFailed ? s.error : s.way == Way::kSpecial ? ESPIPE : EINVAL;
    return false;
  }
  return MoveAll(size, [&](std::size_t done) {
    return named_file::readAt(s.fd, data + done, size - done, offset + static_cast<off_t>(done));
  });
}

bool NamedFileWriter::commit(struct stat* file) {
  placed_ = false;
  if (!state_) return fail(EBADF, file);
  const std::unique_ptr<State> s = std::move(state_);
  switch (s->way) {
    case Way::kFailed:
      return fail(s->error, file, s->before());
    case Way::kInPlace:
      return writeInPlace(s->place, s->path, s->pending, s->rules, file, s->restoring, placed_);
    case Way::kSpecial: {
      const int closed = ::close(s->fd);
      s->fd = -1;
      describe(file, nullptr);
      return closed == 0 || errno == EINTR;
    }
    case Way::kTemporary:
      break;
  }
  struct stat now {};
  bool ok = named_file::syncFile(s->fd) == 0 && fstat(s->fd, &now) == 0;
  int error = errno;
  const int fd = s->fd;
  s->fd = -1;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && !placeTemporary(s->place, s->temp, s->rules.createOnly)) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    s->drop();
    return fail(error, file, s->before());
  }
  s->temp.clear();
  placed_ = true;
  // the rename is on the disk only once the folder is synced: until then a power cut may
  // still bring the old file back, so the write is not done (unless the caller syncs the
  // folder itself, once for many files)
  if (s->place.readable && s->rules.syncFolder && named_file::syncFolder(s->place.dir) != 0)
    return fail(errno, file, &now);
  describe(file, &now);
  return true;
}

void NamedFileWriter::abandon(struct stat* file) {
  const int error = errno;
  if (state_) {
    const std::unique_ptr<State> s = std::move(state_);
    s->drop();
    describe(file, s->before());
  } else {
    describe(file, nullptr);
  }
  errno = error;
}

namespace named_file {

struct Access {
  static bool open(NamedFileWriter& writer, const std::string& path, const NamedFileRules& rules, struct stat* file,
                   bool restoring) {
    return writer.start(path, rules, file, restoring);
  }
};

bool writeNamed(const std::string& path, std::string_view bytes, const NamedFileRules& rules, struct stat* file,
                bool restoring, bool* placed) {
  if (placed != nullptr) *placed = false;
  NamedFileWriter writer;
  if (!Access::open(writer, path, rules, file, restoring)) return false;
  writer.write(bytes);
  const bool committed = writer.commit(file);
  if (placed != nullptr) *placed = writer.placed();
  return committed;
}

}  // namespace named_file

bool SyncFolder(const std::string& path) {
  const int fd = sys::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = named_file::syncFolder(fd) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

bool WriteNamedFile(const std::string& path, std::string_view bytes, const NamedFileRules& rules, struct stat* file,
                    bool* placed) {
  return named_file::writeNamed(path, bytes, rules, file, false, placed);
}
