// The register file as noted when read or written, and its advisory lock.
#include "filewatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "quiet_thread.h"
#include "register/file_read.h"

namespace {

// The hash of a whole file; false when it cannot be read.
bool hashFile(const std::string& path, std::uint64_t& hash) {
  // only a file can still be the file noted; a FIFO put in its place is never read
  InputFile in;
  if (!in.open(path) || !in.regular()) return false;
  ByteHash h;
  std::uint8_t chunk[65536];
  ssize_t n = 0;
  while ((n = in.read(chunk, sizeof chunk)) > 0) h.feed(chunk, static_cast<std::size_t>(n));
  hash = h.value();
  return n == 0;
}

// The last close of a file no folder holds any more (a save renamed a new file over it)
// frees its pages and blocks, which for a full register takes about as long as writing it
// did. That close is left to a quiet thread of its own. A file still in a folder is closed
// here: its lock must be gone before the next one is taken on the same file.
void closeLockFd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_nlink > 0) {
    ::close(fd);
    return;
  }
  std::thread closer = StartQuietThread([fd] { ::close(fd); });
  if (closer.joinable())
    closer.detach();
  else
    ::close(fd);
}

void releaseLock(NotedFile& noted) {
  if (noted.lockFd >= 0) closeLockFd(noted.lockFd);
  noted.lockFd = -1;
}

// A write lock where the file can be opened for writing, a read lock otherwise; the probe
// first asks whether another program holds one.
long holdLock(NotedFile& noted, const std::string& path) {
  releaseLock(noted);
  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }
  if (fd < 0) return 0;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  long other = 0;
  if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
    other = probe.l_pid > 0 ? static_cast<long>(probe.l_pid) : -1;
  struct flock lock {};
  lock.l_type = static_cast<short>(writable ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;
  (void)fcntl(fd, F_SETLK, &lock);
  noted.lockFd = fd;
  return other;
}

}  // namespace

long NoteFile(NotedFile& noted, const std::string& path, const struct stat& st,
              std::uint64_t hash) {
  noted.valid = true;
  noted.path = path;
  noted.place = PlaceOf(path);
  noted.dev = st.st_dev;
  noted.ino = st.st_ino;
  noted.size = st.st_size;
  noted.mtime = st.st_mtim;
  noted.hash = hash;
  return holdLock(noted, path);
}

void ForgetFile(NotedFile& noted) {
  releaseLock(noted);
  noted = NotedFile{};
}

bool IsNotedFile(const NotedFile& noted, const std::string& path) {
  return noted.valid && (noted.path == path || SamePlace(noted.place, PlaceOf(path)));
}

NotedState CheckNoted(const NotedFile& noted, struct stat* seen) {
  struct stat st {};
  if (::stat(noted.path.c_str(), &st) != 0) return errno == ENOENT ? NotedState::kGone : NotedState::kChanged;
  if (seen != nullptr) *seen = st;
  if (st.st_dev == noted.dev && st.st_ino == noted.ino && st.st_size == noted.size &&
      st.st_mtim.tv_sec == noted.mtime.tv_sec && st.st_mtim.tv_nsec == noted.mtime.tv_nsec)
    return NotedState::kAsNoted;
  std::uint64_t hash = 0;
  return st.st_size == noted.size && hashFile(noted.path, hash) && hash == noted.hash ? NotedState::kAsNoted
                                                                                      : NotedState::kChanged;
}

void NoteAgain(NotedFile& noted, const struct stat& st, std::uint64_t hash) {
  if (noted.valid && hash != 0 && S_ISREG(st.st_mode)) {
    noted.dev = st.st_dev;
    noted.ino = st.st_ino;
    noted.hash = hash;
  }
  if (!noted.valid || st.st_dev != noted.dev || st.st_ino != noted.ino) return;
  noted.size = st.st_size;
  noted.mtime = st.st_mtim;
}

void Relock(NotedFile& noted) {
  if (noted.valid) holdLock(noted, noted.path);
}
