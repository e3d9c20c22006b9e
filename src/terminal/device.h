// device.h: the terminal device's state and the calls its three parts make on one
// another (modes and ending, presenting, reading input); nothing outside them includes it.
#pragma once

#define NCURSES_WIDECHAR 1
#include <curses.h>
// curses defines timeout() as a macro; the key decoder has a member of that name.
#undef timeout
#include <termios.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "console/keydecoder.h"
#include "console/model.h"
#include "terminal/view.h"

namespace terminal::device {

using Clock = std::chrono::steady_clock;

enum class Colours { kNone, k8, k16, k256 };

// Where the start-up question "does the terminal speak the progressive keyboard protocol?"
// stands: asked with the first picture, answered by the terminal's reply to it or by its
// reply to the device-attributes request that follows it.
enum class Probe : std::uint8_t { kNotAsked, kAsked, kAnswered };

struct Device {
  bool opened = false;
  SCREEN* screen = nullptr;
  std::string (*endHook)(void*) = nullptr;  // as setEndHook was given it, with its context
  void* endContext = nullptr;
  int wakeFd = -1;                     // as setWakeFd was given it
  void (*onWake)(void*) = nullptr;
  void* wakeContext = nullptr;
  bool hungUp = false;

  // Modes.
  bool mouseReports = true;  // asked for by the command line; the terminal must report too
  bool mouse = false;        // mouse reports are asked of this terminal
  bool modesOn = false;      // the table's modes are set in the terminal now
  Probe probe = Probe::kNotAsked;
  bool keyboardProtocol = false;  // the terminal answered the probe: its flag is pushed

  // Presenting.
  Colours colours = Colours::kNone;
  FillerRow filler;  // as the program gave it
  // What the terminal shows, view cell by view cell, so only changed cells are redrawn.
  std::array<console::Cell, console::kCols * console::kRows> shown{};
  View view;           // as last presented: mouse reports are read through it
  bool redraw = true;  // everything is drawn anew at the next present
  std::uint64_t presented = 0;
  int cursorMode = -1;  // the last curs_set value, -1 unknown

  // Input.
  std::optional<keys::KeyDecoder> decoder;
  int escDelayMs = 50;
  Clock::time_point lastByte;
  bool utf8 = true;  // the locale's character set is UTF-8: bytes go to the decoder as read
  std::mbstate_t charState{};  // otherwise a character of it may span two reads
  // The program's last pass had no key and changed nothing since the last present.
  bool settled = false;
};

extern Device dev;

// Read by signal handlers: plain data only. The self-pipe (-1 while closed), and the tty's
// modes as they were found.
extern int gSignalPipe[2];
extern termios gSavedModes;
extern volatile sig_atomic_t gModesSaved;

// Writes all of `bytes` to the terminal at once, past ncurses (which has flushed by then).
void writeOut(std::string_view bytes);

// --- modes.cpp: the modes table, the signals, ending, suspend and resume.
void installSignals();
void removeSignals();
// Sets the modes that apply to this terminal; at start also asks the keyboard-protocol probe.
void setModes();
// Gives back every mode that is set, in the reverse order.
void giveModesBack();
// The terminal answered the probe: push its flag now and pop it on every way out.
void keyboardProtocolAnswered();
void deviceAttributesAnswered();
// Prepares what a crash writes, for the modes as they are set now.
void prepareCrashReset();
void handleSignals();
// The program asked to be suspended (its Ctrl-Z): stops as SIGTSTP does, with the rest of
// its process group, until continued; does nothing when no job-control shell could continue
// the group (the program is a terminal window's own command), as the terminal's own
// suspend key does nothing then.
void suspendByKey();
[[noreturn]] void endBy(int sig);

// --- present.cpp: colours, the view and the changed cells to ncurses.
void startColours();
void present();
bool changed();
// The model cell (1-based) that terminal cell (col, row) (1-based) shows; false outside the
// 80 x 25 screen or while the size notice shows.
bool modelCellAt(int col, int row, int& modelCol, int& modelRow);

// --- input.cpp: tty bytes through the decoder; the waits.
void startInput();
void idle(bool wait);

}  // namespace terminal::device
