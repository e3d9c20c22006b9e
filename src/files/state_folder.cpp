// The user's state folder: where it is, its opening by trusted links only, and the check of
// the files read from it.
#include "files/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "files/named_file_private.h"

namespace {

// Finds and opens the state folder, judges the owner and rights of what is in it, and remembers
// what was turned down. One static record is shared by the functions below: OpenStateFolder stores
// its last refusal there for StateFolderRefusal, and NoteLeftInState queues paths that
// UnsaidLeftInState later hands out. ForgetLeftInState resets both.
struct Noted {
  std::vector<std::string> seen;  // every path noted this run
  std::vector<LeftInState> unsaid;
  bool refused = false;
  std::string refusedFolder;
  StateDoubt refusedWhy = StateDoubt::kNone;
};

Noted& noted() {
  static Noted n;
  return n;
}

// Whether what the user may trust: owned by the user, written by no one else.
StateDoubt doubtOfOwner(const struct stat& st) {
  if (st.st_uid != geteuid()) return StateDoubt::kOthersOwn;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return StateDoubt::kOthersMayWrite;
  return StateDoubt::kNone;
}

// Returns -1 with EACCES so that OpenStateFolder can return its result directly; errno is set
// last, after the string copy.
int refuse(const std::string& folder, StateDoubt why) {
  Noted& n = noted();
  n.refused = true;
  n.refusedFolder = folder;
  n.refusedWhy = why;
  errno = EACCES;
  return -1;
}

}  // namespace

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative path is passed over as if unset, and HOME is tried next.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/tenants";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/tenants";
  return {};
}

StateDoubt DoubtOfStateFile(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return StateDoubt::kNotAFile;
  return doubtOfOwner(st);
}

int OpenStateFolder(const std::string& folder, bool make) {
  if (folder.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = -1;
  const int error = named_file::openFolder(folder, make, fd);
  if (error == ELOOP) return refuse(folder, StateDoubt::kOthersLink);
  if (error != 0) {
    errno = error;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may change errno, so the error of fstat is kept across it.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  // The check is made on the open descriptor, so it judges the very folder that is returned, even
  // if its name is changed meanwhile.
  const StateDoubt why = doubtOfOwner(st);
  if (why == StateDoubt::kNone) return fd;
  ::close(fd);
  return refuse(folder, why);
}

bool StateFolderRefusal(std::string& folder, StateDoubt& why) {
  const Noted& n = noted();
  // A later successful open does not clear the refusal; only ForgetLeftInState does.
  if (!n.refused) return false;
  folder = n.refusedFolder;
  why = n.refusedWhy;
  return true;
}

void NoteLeftInState(const std::string& path, StateDoubt why) {
  Noted& n = noted();
  // Paths stay in seen after unsaid is emptied, which is what stops a second report.
  if (std::find(n.seen.begin(), n.seen.end(), path) != n.seen.end()) return;
  n.seen.push_back(path);
  n.unsaid.push_back({path, why});
}

std::vector<LeftInState> UnsaidLeftInState() {
  std::vector<LeftInState> out;
  out.swap(noted().unsaid);
  return out;
}

void ForgetLeftInState() { noted() = Noted{}; }
