// events.h: the event codes, one range shared by the keys as the program reads them and the
// menu items' own codes.
#pragma once

#include <cstdint>

#include "console/keycodes.h"

// The code a key raises: its character code, or its scan code for a key without one. The two
// kinds share the range, so a character raises what the key of that scan code raises: '-'
// (45) quits as Alt-X does.
constexpr int EventOf(std::uint16_t key) { return (key & 0xFF) != 0 ? key & 0xFF : key >> 8; }

namespace events {

// The codes the menu items raise (Items::message). A key of the same code raises the same
// command: Ctrl-A (1) is File/New, the space (32) Help/About.
constexpr std::int16_t kNew = 1;
constexpr std::int16_t kOpen = 2;
constexpr std::int16_t kSave = 3;
constexpr std::int16_t kSaveAs = 4;
constexpr std::int16_t kClose = 5;
constexpr std::int16_t kDebug = 6;
constexpr std::int16_t kQuit = 7;
constexpr std::int16_t kAdd = 16;
constexpr std::int16_t kDelete = 17;
constexpr std::int16_t kInfo = 18;
constexpr std::int16_t kSchet = 19;
constexpr std::int16_t kFind = 20;
constexpr std::int16_t kAbout = 32;

// The keys that the menus, the boxes and the main loop look for by their code.
constexpr int kEnter = EventOf(keys::kEnter);
constexpr int kEsc = EventOf(keys::kEsc);
constexpr int kUp = EventOf(keys::kUp);
constexpr int kDown = EventOf(keys::kDown);
constexpr int kLeft = EventOf(keys::kLeft);
constexpr int kRight = EventOf(keys::kRight);

// The main loop runs until the event is Alt-X's code, which both quit commands leave.
constexpr int kEnd = EventOf(keys::Alt('x'));

}  // namespace events
