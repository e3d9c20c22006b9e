// quiet_thread.h: threads that take no signal, so that the program's handlers always run
// on the main thread.
#pragma once

#include <functional>
#include <thread>

// Starts `work` on a thread of its own with every signal blocked there. The thread returned
// is not joinable when none could be started; `work` has not run then.
std::thread StartQuietThread(std::function<void()> work);
