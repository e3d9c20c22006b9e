// The journal's files: written and read whole, named, listed and locked.
#include "files/journal_private.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/state_folder.h"
#include "files/syscalls.h"
#include "files/whole_io.h"

namespace journal_files {

// Each pass resumes at `done` in both the buffer and the file: for 100 bytes at offset 40 with 30
// already written, the next call writes 70 bytes at offset 70.
bool writeAt(int fd, const std::string& bytes, off_t at) {
  const IgnoreSizeSignal guard;
  return MoveAll(bytes.size(), [&](std::size_t done) {
    return sys::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
  });
}

// Reads by explicit offset, the bytes gathered so far, so the result starts at the file's first
// byte wherever the descriptor's own position stands. On an error `out` may hold a part; only true
// means the end was reached.
bool readAll(int fd, std::string& out) {
  out.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

namespace {

bool endsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// What stands between prefix and tail must be digits, or digits, a dot and digits: "412" and
// "412.3" pass, while "412." (nothing after the dot) and "412.3.1" (a second dot) do not.
bool namedAs(const std::string& name, const std::string& prefix, const char* tail) {
  if (name.compare(0, prefix.size(), prefix) != 0 || !endsWith(name, tail)) return false;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(tail));
  const std::size_t dot = middle.find('.');
  auto digits = [](const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(middle.substr(0, dot)) && (dot == std::string::npos || digits(middle.substr(dot + 1)));
}

// For pid 412 this tries prefix412, then prefix412.1, prefix412.2 and so on. A name counts as free
// only when neither the journal nor its temporary exists under it; a symbolic link counts as
// taken, even a dangling one.
std::string freeName(int dir, const std::string& prefix, long pid) {
  for (int n = 0;; ++n) {
    std::string name = prefix + std::to_string(pid);
    if (n > 0) name += "." + std::to_string(n);
    struct stat st {};
    if (::fstatat(dir, (name + kSuffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        ::fstatat(dir, (name + kTempSuffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
      return name;
  }
}

std::vector<Listed> listPrefixed(int dir, const std::string& prefix) {
  std::vector<Listed> names;
  // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
  // the caller's `dir` stays open.
  const int copy = ::dup(dir);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st {};
    // An entry gone since readdir is skipped. Links are not followed, so callers see a link as a
    // link and not as its target.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) names.push_back({name, st});
  }
  ::closedir(d);
  std::sort(names.begin(), names.end(), [](const Listed& a, const Listed& b) {
    if (a.st.st_mtim.tv_sec != b.st.st_mtim.tv_sec) return a.st.st_mtim.tv_sec < b.st.st_mtim.tv_sec;
    if (a.st.st_mtim.tv_nsec != b.st.st_mtim.tv_nsec) return a.st.st_mtim.tv_nsec < b.st.st_mtim.tv_nsec;
    return a.name < b.name;
  });
  return names;
}

int openUnheld(int dir, const std::string& folder, const std::string& name, bool& held) {
  held = false;
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes it fail on a symbolic
  // link.
  const int fd = sys::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  // The doubt is judged on the opened descriptor, so it concerns the very file that will be locked
  // and read, even if the name has since come to mean another.
  const StateDoubt doubt = ::fstat(fd, &st) == 0 ? DoubtOfStateFile(st) : StateDoubt::kNotAFile;
  if (doubt != StateDoubt::kNone) {
    NoteLeftInState(folder + "/" + name, doubt);
    ::close(fd);
    return -1;
  }
  if (sys::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only a lock conflict sets `held`; any other failure returns -1 with `held` false.
    held = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace journal_files
