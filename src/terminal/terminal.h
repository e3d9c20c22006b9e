// terminal.h: the terminal device, the only code that touches the tty and curses.
#pragma once

#include <string>
#include <vector>

#include "console/model.h"

namespace terminal {

// Takes over the terminal and plugs the device into the console. False when standard input
// or output is not a terminal (a line has been written to stderr).
bool open();

// Whether the terminal is asked to report mouse clicks (where it can); on unless turned off
// before open().
void setMouseReports(bool enabled);

// The model row the program keeps for a line that is often idle, and the cells it writes
// there from column 1 while the row carries nothing. A terminal one line short of the screen
// shows the screen without that row while it holds them; without a filler row, such a
// terminal is too small. Set before open().
void setFillerRow(int row, std::vector<console::Cell> cells);

// Gives the terminal back as it was found.
void close();

// Called when a hang-up or a termination signal ends the program; returns a line that is
// written to stderr once the terminal has been restored, or "". Each hook is handed the
// `context` it was set with.
using EndHook = std::string (*)(void* context);
void setEndHook(EndHook hook, void* context = nullptr);

// One more descriptor the waits for input sleep on beside the tty: when it is readable,
// `onWake` is called (it must read what made it so) and the program gets a pass, as after
// a key that is not there. -1 takes it away.
using WakeHook = void (*)(void* context);
void setWakeFd(int fd, WakeHook onWake, void* context = nullptr);

}  // namespace terminal
