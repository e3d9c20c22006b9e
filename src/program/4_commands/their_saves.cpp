// The register's file watched for another program's save, and the window brought up to date.
#include "program/4_commands/their_saves.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "program/4_commands/program.h"
#include "program/3_lists/filewatch.h"
#include "program/4_commands/merge.h"
#include "program/3_lists/record.h"
#include "files/journal.h"
#include "program/1_screen/waiting.h"

namespace {

// How long a burst of saves is waited out: a refresh comes once no word has come for
// kQuietMs, or kBurstMs after the first.
constexpr int kQuietMs = 150;
constexpr int kBurstMs = 900;

bool openWatch(Watch& w) {
  if (w.fd < 0 && !w.failed) {
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    w.failed = w.fd < 0;
  }
  return w.fd >= 0;
}

// File systems whose changes made elsewhere inotify never hears of.
bool tellsNothing(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
      return true;
    default:
      return false;
  }
}

void unwatch(Watch& w) {
  if (w.folderWd >= 0) (void)inotify_rm_watch(w.fd, w.folderWd);
  if (w.fileWd >= 0) (void)inotify_rm_watch(w.fd, w.fileWd);
  w.folderWd = w.fileWd = -1;
  w.noted.clear();
  w.dev = 0;
  w.ino = 0;
  w.silent = false;
}

// The watches follow the noted file: set anew when it is another file than they were set
// for (an Open, a save, a refresh).
void follow(Program& p) {
  Register& reg = p.reg;
  Watch& w = p.watch;
  const NotedFile& noted = reg.noted;
  if (!noted.valid) {
    if (!w.noted.empty()) unwatch(w);
    return;
  }
  if (noted.path == w.noted && noted.dev == w.dev && noted.ino == w.ino) return;
  unwatch(w);
  w.noted = noted.path;
  w.dev = noted.dev;
  w.ino = noted.ino;
  const std::string resolved = ResolvedPath(noted.path);
  const std::size_t slash = resolved.rfind('/');
  const std::string folder = slash == 0 ? "/" : resolved.substr(0, slash);
  w.name = resolved.substr(slash + 1);
  w.silent = tellsNothing(folder);
  if (!openWatch(w)) return;
  w.folderWd = inotify_add_watch(w.fd, folder.c_str(), IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE | IN_DELETE);
  w.fileWd = inotify_add_watch(w.fd, resolved.c_str(), IN_CLOSE_WRITE | IN_MODIFY);
  if (w.folderWd < 0) w.silent = true;
  // a save that landed after the file was noted and before these watches (while a box of
  // the Open waited for a key, say) told no one: the file itself says so
  if (!StillAsNoted(noted)) w.told = true;
}

// Reads every word the kernel has queued; true when one is of the register's file.
bool drain(Watch& w) {
  if (w.fd < 0) return false;
  bool ours = false;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(w.fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event e {};
      std::memcpy(&e, buf + at, sizeof e);
      const char* name = buf + at + sizeof e;
      at += static_cast<ssize_t>(sizeof e + e.len);
      if ((e.mask & IN_IGNORED) != 0) {
        if (e.wd == w.fileWd) w.fileWd = -1;
        if (e.wd == w.folderWd) w.folderWd = -1;
        continue;
      }
      if (e.wd == w.fileWd && w.fileWd >= 0) ours = true;
      if (e.wd == w.folderWd && w.folderWd >= 0 && e.len > 0 && w.name == name) ours = true;
    }
  }
  return ours;
}

// While words keep coming, they are read as they come: a burst of saves ends in one
// refresh after the last, not one a save.
void waitOutBurst(Watch& w) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    const int spent =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    if (spent >= kBurstMs) return;
    pollfd p{w.fd, POLLIN, 0};
    if (::poll(&p, 1, std::min(kQuietMs, kBurstMs - spent)) <= 0) return;
    (void)drain(w);
  }
}

bool atDesktop(Waits& waits) {
  const std::vector<Mark>& marks = waits.marks;
  return !marks.empty() && marks.back().what == Waiting::Desktop;
}

}  // namespace

int TheirSavesFd(Watch& w) { return openWatch(w) ? w.fd : -1; }

void TheirSavesWoke(Watch& w) {
  if (drain(w)) w.told = true;
}

void CatchUpWithTheirs(Program& p, bool keyRead) {
  Register& reg = p.reg;
  Watch& w = p.watch;
  follow(p);
  TheirSavesWoke(w);
  if (keyRead && (w.silent || w.failed) && reg.noted.valid) w.told = true;
  if (!w.told || !atDesktop(p.waits)) return;
  w.told = false;
  // our own save, open or close told of, or a file touched: no burst to wait out
  if (!reg.noted.valid || StillAsNoted(reg.noted)) return;
  if (!w.silent && !w.failed) waitOutBurst(w);
  if (RefreshFromTheirs(p, reg.noted.path)) follow(p);
}
