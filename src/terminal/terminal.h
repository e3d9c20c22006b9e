// terminal.h: the terminal device, the only code that touches the tty and curses.
#pragma once

#include <string>

namespace terminal {

// Takes over the terminal and plugs the device into the console. False when standard input
// or output is not a terminal (a line has been written to stderr).
bool open();

// Whether the terminal is asked to report mouse clicks (where it can); on unless turned off
// before open().
void setMouseReports(bool enabled);

// Gives the terminal back as it was found.
void close();

// Called when a hang-up or a termination signal ends the program; returns a line that is
// written to stderr once the terminal has been restored, or "".
using EndHook = std::string (*)();
void setEndHook(EndHook hook);

}  // namespace terminal
