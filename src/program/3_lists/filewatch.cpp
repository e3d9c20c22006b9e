// The register file as noted when read or written, and its advisory lock.
#include "program/3_lists/filewatch.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "program/1_screen/quiet_thread.h"
#include "files/file_read.h"
#include "files/syscalls.h"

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

// The open-register file's path beside the register at `place`.
std::string besidePath(const RegisterPlace& place) {
  return place.folder + (place.folder == "/" ? "" : "/") + OpenLockName(place.name);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Gives up the open-register file. The last program to have the register open removes it,
// where it may write it (the one that made it): a write lock, which no other program's read
// lock lets it have, is taken first, so that no program locks the file as it goes.
void releaseBeside(NotedFile& noted) {
  if (noted.openFd < 0) return;
  const std::string path = besidePath(noted.besidePlace);
  const int w = sys::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat held {}, named {};
  if (w >= 0 && fstat(w, &named) == 0 && fstat(noted.openFd, &held) == 0 && sameFile(held, named)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (sys::lock(w, lock) == 0) (void)sys::unlink(path.c_str());
  }
  if (w >= 0) ::close(w);
  ::close(noted.openFd);
  noted.openFd = -1;
}

void releaseLock(NotedFile& noted) {
  if (noted.lockFd >= 0) closeLockFd(noted.lockFd);
  noted.lockFd = -1;
}

// The process id of another program that holds a lock on `fd` (-1 when the lock does not
// tell it), 0 when none does.
long otherHolder(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return probe.l_pid > 0 ? static_cast<long>(probe.l_pid) : -1;
}

// Opens the open-register file beside the register `place` (a file of the rights `reg`),
// made where it is missing, and takes a read lock on it; `other` gets what otherHolder
// says of it first. A file removed by its last program while this one took it is left for
// the one at the name. -1 where there is none to be had (a folder the user may not write
// that holds none yet, a link or no regular file at the name, a file system without locks).
int lockBeside(const RegisterPlace& place, const struct stat& reg, long& other) {
  other = 0;
  if (!place.found) return -1;
  const std::string path = besidePath(place);
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = sys::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      // whoever may read the register may take a read lock on it: its read bits and its
      // group; the maker may write it, to remove it again
      const mode_t mode = (reg.st_mode & 0444) | S_IWUSR;
      fd = sys::open(path.c_str(), kFlags | O_CREAT | O_EXCL, mode);
      if (fd >= 0) {
        (void)!sys::fchown(fd, static_cast<uid_t>(-1), reg.st_gid);
        (void)sys::fchmod(fd, mode);
      } else if (errno == EEXIST) {
        continue;
      }
    }
    if (fd < 0) return -1;
    struct stat opened {}, named {};
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return -1;
    }
    const long holder = otherHolder(fd);
    if (sys::lock(fd, lock) != 0) {
      ::close(fd);
      // the last program removing it holds it for writing a moment
      if (errno != EAGAIN && errno != EACCES) return -1;
      const timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
      continue;
    }
    if (::stat(path.c_str(), &named) == 0 && sameFile(opened, named)) {
      other = holder;
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

// A read lock on the open-register file beside the register, which stays with the name
// when another program renames a new register over it (taken once for a place, kept while
// the register is noted there); and a lock on the register itself, for programs that look
// only there: a write lock where it can be opened for writing, a read lock otherwise. Each
// probe first asks whether another program holds one.
long holdLock(NotedFile& noted, const std::string& path) {
  releaseLock(noted);
  if (noted.openFd >= 0 && !SamePlace(noted.besidePlace, noted.place)) releaseBeside(noted);
  bool writable = true;
  int fd = sys::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    writable = false;
    fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }
  if (fd < 0) return 0;
  long other = 0;
  struct stat st {};
  if (noted.openFd < 0 && fstat(fd, &st) == 0) {
    noted.openFd = lockBeside(noted.place, st, other);
    noted.besidePlace = noted.place;
  }
  if (other == 0) other = otherHolder(fd);
  struct flock lock {};
  lock.l_type = static_cast<short>(writable ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;
  (void)sys::lock(fd, lock);
  noted.lockFd = fd;
  return other;
}

}  // namespace

std::string OpenLockName(const std::string& name) { return "." + name + ".tenants.lock"; }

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
  releaseBeside(noted);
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
