// Threads that take no signal sent to the program.
#include "program/1_screen/quiet_thread.h"

#include <pthread.h>

#include <csignal>
#include <system_error>
#include <utility>

std::thread StartQuietThread(std::function<void()> work) {
  // a new thread starts with its creator's mask, set here for the moment of its creation
  sigset_t quiet, before;
  sigfillset(&quiet);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&quiet, fault);
  pthread_sigmask(SIG_BLOCK, &quiet, &before);
  std::thread thread;
  try {
    thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}
