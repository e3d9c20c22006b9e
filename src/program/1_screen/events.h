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
