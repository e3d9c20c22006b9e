// Files written by name: through a new file renamed into place, in place with a kept copy
// where the folder takes no new file, or to a FIFO or device named on purpose. The writer and
// its ways; the parts it goes through are the other named_file_*.cpp.
#include "files/named_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "files/file_read.h"
#include "files/named_file_private.h"
#include "files/syscalls.h"
#include "files/whole_io.h"

using named_file::closeFd;
using named_file::describe;
using named_file::fail;
using named_file::makeTemporary;
using named_file::openFifoOrDevice;
using named_file::Place;
using named_file::placeTemporary;
using named_file::removeStaleTemporaries;
using named_file::sameFile;
using named_file::writeInPlace;
using named_file::writeWithDeadline;

namespace {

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
    s->fd = openFifoOrDevice(place, rules);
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
