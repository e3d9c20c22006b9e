// The console's state as the devices see it: 80 x 25 cells, the cursor and the key queue.
#pragma once

#include <array>
#include <cstdint>

namespace console {

constexpr int kCols = 80;
constexpr int kRows = 25;

struct Cell {
  std::uint8_t ch;
  std::uint8_t attr;
  bool operator==(const Cell& o) const { return ch == o.ch && attr == o.attr; }
  bool operator!=(const Cell& o) const { return !(*this == o); }
};

using Cells = std::array<Cell, kCols * kRows>;

struct CursorState {
  int x, y;      // absolute, 1-based
  bool visible;  // start line without bit 5
  int start, end;
};

// A device supplies keys and shows the screen. The console calls it whenever the program
// asks for a key and none is waiting: with `wait` true the program will not go on without a
// key (getch); with `wait` false it only peeked and carries on if none comes.
using IdleHook = void (*)(bool wait);

void setIdleHook(IdleHook hook);

// A device that can hand the terminal back to the shell carries out the program's requests
// to suspend (console.h); with none plugged in, a request does nothing.
using SuspendHook = void (*)();

void setSuspendHook(SuspendHook hook);

// Told of each key the program takes from the queue (an extended key read with getch in two
// halves counts once), before the program acts on it.
// The hook is handed the `context` it was set with.
using KeyHook = void (*)(void* context, std::uint16_t code);

void setKeyHook(KeyHook hook, void* context = nullptr);

// A fresh console: blanks in 0x07, whole-screen window, cursor at (1, 1), empty key queue.
void reset();

const Cells& cells();
Cell cellAt(int col, int row);  // absolute, 1-based
CursorState cursorState();

// Counts every change of a cell's content or of the cursor, so a device can tell whether
// anything changed since it last looked.
std::uint64_t revision();
int bellCount();

// The input queue holds keys and the other events of console/input.h in the order they came.
// keyWaiting and keysQueued count both: an event other than a key may still become keys.
void pushKey(std::uint16_t code);
bool keyWaiting();
int keysQueued();
void clearKeys();

}  // namespace console
