// input_keys.h: what the program is waiting for, and the keys that pastes and mouse clicks
// become there.
#pragma once

#include <cstdint>

// What reads the keyboard now. Marks nest: a field is typed within a tenant's row.
enum class Waiting : std::uint8_t {
  Desktop,  // the main loop
  Menu,     // an open drop-down
  Row,      // the four fields of a tenant's row, typed one after the other
  Field,    // a text: a field, a yes/no answer, a tariff, the find box, the file-name box
  Esc,      // the card or the About box, which only Esc closes
};

// Marks what the program waits for for as long as it lives.
class WaitingFor {
 public:
  explicit WaitingFor(Waiting what);
  ~WaitingFor();
  WaitingFor(const WaitingFor&) = delete;
  WaitingFor& operator=(const WaitingFor&) = delete;
};

// Plugs the translation into the console: from then on a paste is typed into the field it
// arrives at and does nothing elsewhere, and a mouse click becomes the keys that would do
// the same thing where it lands. Forgets any paste under way.
void UseInputKeys();
