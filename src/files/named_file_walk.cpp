// The system calls of the named-file writer, through the one table of calls, and the walk of a
// path that follows only trusted links.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "files/named_file.h"
#include "files/named_file_private.h"
#include "files/syscalls.h"
#include "files/whole_io.h"

namespace {

constexpr int kMostLinks = 40;  // as the kernel's own walk allows

void splitInto(const std::string& path, std::deque<std::string>& parts) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  parts.insert(parts.begin(), names.begin(), names.end());
}

// A link is trusted when it is the user's own or root's: another user's link in a shared
// folder may point anywhere the user may write.
bool trusted(const struct stat& link) { return link.st_uid == geteuid() || link.st_uid == 0; }

int startAt(const std::string& path) {
  return sys::open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Reads the link `name` in `dir`; false with errno on an error.
bool readLink(int dir, const std::string& name, std::string& target) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = readlinkat(dir, name.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buf.size()) {
      target.assign(buf.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (buf.size() >= 65536) {
      errno = ENAMETOOLONG;
      return false;
    }
    buf.resize(buf.size() * 4);
  }
}

// A path walked name by name from the working directory (or the root, for an absolute
// one): the names still to take, the folder reached, the links followed so far.
struct Walk {
  std::deque<std::string> parts;
  int dir = -1;
  int links = 0;

  // 0, or the errno of the start.
  int start(const std::string& path) {
    if (path.empty()) return ENOENT;
    splitInto(path, parts);
    dir = startAt(path);
    return dir < 0 ? errno : 0;
  }
  std::string take() {
    std::string name = parts.front();
    parts.pop_front();
    return name;
  }
  // Takes the link `name` (`st`) in `dir` into the walk: its target's names go before the
  // rest, and an absolute one starts again at the root. 0, or the errno of the refusal,
  // with `dir` closed: ELOOP for a link of another user, EMLINK past the most links.
  int follow(const std::string& name, const struct stat& st) {
    std::string target;
    if (!trusted(st) || ++links > kMostLinks || !readLink(dir, name, target)) {
      const int error = !trusted(st) ? ELOOP : links > kMostLinks ? EMLINK : errno;
      ::close(dir);
      return error;
    }
    if (target.empty()) {
      ::close(dir);
      return ENOENT;
    }
    if (target[0] == '/') {
      ::close(dir);
      dir = startAt(target);
      if (dir < 0) return errno;
    }
    splitInto(target, parts);
    return 0;
  }
};

}  // namespace

namespace named_file {

int openAt(int dir, const char* name, int flags, mode_t mode) { return sys::openat(dir, name, flags | O_CLOEXEC, mode); }

ssize_t writeSome(int fd, const void* data, std::size_t size) { return sys::write(fd, data, size); }

ssize_t readAt(int fd, void* data, std::size_t size, off_t offset) { return sys::pread(fd, data, size, offset); }

int syncFile(int fd) { return sys::fsync(fd); }

int renameAt(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return sys::renameat(fromDir, from, toDir, to, flags);
}

int syncFolder(int dir) { return sys::fsyncFolder(dir); }

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

bool writeAllAt(int fd, std::string_view bytes, off_t offset) {
  return MoveAll(bytes.size(), [&](std::size_t done) -> ssize_t {
    return sys::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
  });
}

int locate(const std::string& path, Place& place, bool followLast) {
  Walk walk;
  if (const int error = walk.start(path); error != 0) return error;
  int& dir = walk.dir;
  while (!walk.parts.empty()) {
    const std::string name = walk.take();
    const bool last = walk.parts.empty();
    struct stat st {};
    if (name == "." && !last) continue;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error == ENOENT && last) {
        place.leaf = name;
        break;
      }
      ::close(dir);
      return error;
    }
    if (S_ISLNK(st.st_mode) && (followLast || !last)) {
      if (const int error = walk.follow(name, st); error != 0) return error;
      continue;
    }
    if (last) {
      if (S_ISDIR(st.st_mode)) {
        ::close(dir);
        return EISDIR;
      }
      place.leaf = name;
      place.exists = true;
      place.st = st;
      break;
    }
    const int next = sys::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(dir);
    if (next < 0) return error;
    dir = next;
  }
  if (place.leaf.empty()) {  // the path names a folder ("/", ".", "dir/..")
    ::close(dir);
    return EISDIR;
  }
  // A folder that may be read can be synced and listed; one that may only be searched still
  // takes every other step.
  const int readable = sys::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable >= 0) {
    ::close(dir);
    dir = readable;
  }
  place.dir = dir;
  place.readable = readable >= 0;
  return 0;
}

int openFolder(const std::string& path, bool make, int& fd) {
  fd = -1;
  Walk walk;
  if (const int error = walk.start(path); error != 0) return error;
  int& dir = walk.dir;
  while (!walk.parts.empty()) {
    const std::string name = walk.take();
    if (name == ".") continue;
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !make || (sys::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST) ||
          fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        ::close(dir);
        return error;
      }
    }
    if (S_ISLNK(st.st_mode)) {
      if (const int error = walk.follow(name, st); error != 0) return error;
      continue;
    }
    const int next = sys::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(dir);
    if (next < 0) return error;
    dir = next;
  }
  fd = sys::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int error = errno;
  ::close(dir);
  return fd < 0 ? error : 0;
}

}  // namespace named_file
