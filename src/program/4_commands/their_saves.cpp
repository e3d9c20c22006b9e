// The register watched for another program's save, and the window brought up to date.
#include "program/4_commands/their_saves.h"

#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "program/4_commands/program.h"
#include "program/4_commands/merge.h"
#include "program/3_lists/record.h"
#include "program/3_lists/storage_of.h"
#include "program/1_screen/waiting.h"

namespace {

// How long a burst of saves is waited out: a refresh comes once no word has come for
// kQuietMs, or kBurstMs after the first.
constexpr int kQuietMs = 150;
constexpr int kBurstMs = 900;

// The set follows the storage held: its descriptor joins it when it is another's, or another.
// No storage is made for it: before the first is held there is nothing to watch, and a
// storage made and dropped at the start would have spent its watch for nothing.
void joinSet(Watch& w, Register& reg) {
  if (w.fd < 0 && !w.failed) {
    w.fd = epoll_create1(EPOLL_CLOEXEC);
    w.failed = w.fd < 0;
  }
  if (w.fd < 0 || reg.storage == nullptr) return;
  const int fd = reg.storage->watchFd();
  if (fd == w.member && reg.storages == w.memberOf) return;
  // a descriptor closed with its storage has left the set already
  if (w.member >= 0) (void)epoll_ctl(w.fd, EPOLL_CTL_DEL, w.member, nullptr);
  w.member = -1;
  w.memberOf = reg.storages;
  epoll_event e{};
  e.events = EPOLLIN;
  if (fd >= 0 && epoll_ctl(w.fd, EPOLL_CTL_ADD, fd, &e) == 0) w.member = fd;
}

// While words keep coming, they are read as they come: a burst of saves ends in one
// refresh after the last, not one a save.
void waitOutBurst(RegisterStorage& storage) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    const int spent =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    if (spent >= kBurstMs) return;
    pollfd p{storage.watchFd(), POLLIN, 0};
    if (::poll(&p, 1, std::min(kQuietMs, kBurstMs - spent)) <= 0) return;
    (void)storage.takeWord();
  }
}

bool atDesktop(Waits& waits) {
  const std::vector<Mark>& marks = waits.marks;
  return !marks.empty() && marks.back().what == Waiting::Desktop;
}

}  // namespace

int TheirSavesFd(Program& p) {
  joinSet(p.watch, p.reg);
  // without a set to be had, the storage's own descriptor, as it is made at the start
  return p.watch.fd >= 0 ? p.watch.fd : Storage(p.reg).watchFd();
}

void TheirSavesWoke(Program& p) {
  joinSet(p.watch, p.reg);
  if (p.reg.storage != nullptr && p.reg.storage->takeWord()) p.watch.told = true;
}

void CatchUpWithTheirs(Program& p, bool keyRead) {
  Watch& w = p.watch;
  RegisterStorage& storage = Storage(p.reg);
  if (storage.watch()) w.told = true;
  TheirSavesWoke(p);
  if (keyRead && storage.watchBlind() && storage.noted()) w.told = true;
  if (!w.told || !atDesktop(p.waits)) return;
  w.told = false;
  // our own save, open or close told of, or a file touched: no burst to wait out
  if (!storage.noted() || storage.savedSince(storage.notedName()) == SavedSince::kNo) return;
  if (!storage.watchBlind()) waitOutBurst(storage);
  if (RefreshFromTheirs(p, storage.notedName())) (void)storage.watch();
}
