// waiting.h: what the program is waiting for, marked by each wait while it lasts.
#pragma once

#include <cstdint>
#include <vector>

// What reads the keyboard now. Marks nest: a field is typed within a tenant's row.
enum class Waiting : std::uint8_t {
  Desktop,  // the main loop
  Menu,     // an open drop-down
  Row,      // the four fields of a tenant's row, typed one after the other
  Field,    // a text: a field, a yes/no answer, a tariff, the find box, the file-name box
  Esc,      // the card or the About box, which only Esc closes
  Answer,   // a box's question, which only the key Y or N answers
};

struct Mark {
  Waiting what;
  unsigned serial;  // tells two waits of the same kind apart
};

// The marks of the waits under way, innermost last.
struct Waits {
  std::vector<Mark> marks;
  unsigned serials = 0;
};

// Marks what the program waits for for as long as it lives.
class WaitingFor {
 public:
  WaitingFor(Waits& waits, Waiting what);
  ~WaitingFor();
  WaitingFor(const WaitingFor&) = delete;
  WaitingFor& operator=(const WaitingFor&) = delete;

 private:
  Waits& waits_;
};
