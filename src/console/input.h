// input.h: what the terminal gives besides keys (pastes, mouse reports, its answers to the
// device's queries), as events queued for the program beside the keys.
#pragma once

#include <cstdint>
#include <vector>

namespace console {

struct MouseReport {
  enum class Action : std::uint8_t { Press, Release, Motion, WheelUp, WheelDown };
  Action action;
  int button;  // 0 left, 1 middle, 2 right; 3 for motion without a button
  bool shift, alt, ctrl;
  int col, row;  // 1-based
};

struct InputEvent {
  enum class Kind : std::uint8_t {
    Key,
    PasteStart,
    PastedKey,
    PasteEnd,
    Mouse,
    KeyboardProtocolReply,
    DeviceAttributesReply
  };
  Kind kind;
  std::uint16_t code;  // Key and PastedKey: the key code; KeyboardProtocolReply: its flags
  MouseReport mouse;   // Mouse
};

// Queues an event for the program. A Key goes to the key queue as pushKey does; the others
// wait in the same queue, in order, until the program reads past them.
void pushInput(const InputEvent& e);

// The program's view of events other than keys: when the program reads the keyboard and the
// next event is no key, it is handed to the translator, whose keys are read in its place (an
// event that gives none is only consumed). Without a translator such events are dropped.
// The translator is handed the `context` it was set with.
using InputTranslator = void (*)(void* context, const InputEvent& e, std::vector<std::uint16_t>& keys);
void setInputTranslator(InputTranslator translator, void* context = nullptr);

}  // namespace console
