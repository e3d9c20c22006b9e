// Threads that take no signal.
#include "quiet_thread.h"

#include <pthread.h>

#include <csignal>
#include <system_error>
#include <utility>

std::thread StartQuietThread(std::function<void()> work) {
  // a new thread starts with its creator's mask: every signal blocked for the moment
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread thread;
  try {
    thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}
