// quiet_thread.h: threads that take no signal sent to the program, so that such a signal
// always wakes the main thread's wait.
#pragma once

#include <functional>
#include <thread>

// Starts `work` on a thread of its own. Every signal is blocked there but those of a fault
// of the thread itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT), whose
// handler still gives the terminal back. The thread returned is not joinable when none
// could be started; `work` has not run then.
std::thread StartQuietThread(std::function<void()> work);
