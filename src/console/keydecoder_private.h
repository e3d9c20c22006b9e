// keydecoder_private.h: what the parts of the key decoder share: the result of parsing the
// held bytes, and each part's entry points (characters, CSI and SS3 keys, the sequences with
// the keyboard protocol, the replies and the strings, Esc and what follows it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/input.h"
#include "console/keydecoder.h"

namespace keys::parse {

using console::InputEvent;
using console::MouseReport;
using Kind = InputEvent::Kind;

constexpr unsigned char kEscByte = 0x1B;

// Keys of the control bytes that are not Ctrl-letters.
constexpr std::uint16_t kCtrlAt = 0x0300;         // Ctrl-@ (Ctrl-2), byte 0
constexpr std::uint16_t kCtrlBackslash = 0x2B1C;
constexpr std::uint16_t kCtrlBracket = 0x1B1D;    // Ctrl-]
constexpr std::uint16_t kCtrlCaret = 0x071E;      // Ctrl-^ (Ctrl-6)
constexpr std::uint16_t kCtrlUnderscore = 0x0C1F; // Ctrl-_ (Ctrl-minus)

enum class Step { Need, Key, Drop };

struct Parse {
  Step step;
  std::size_t length;  // bytes consumed by Key and Drop
  InputEvent event;    // Step::Key: a key or another event
  bool sequence;       // came from an escape sequence: an Esc before it means Alt
};

inline Parse need() { return {Step::Need, 0, {}, false}; }
inline Parse key(std::size_t length, std::uint16_t code, bool sequence = false) {
  return {Step::Key, length, {Kind::Key, code, {}}, sequence};
}
inline Parse event(std::size_t length, InputEvent e) { return {Step::Key, length, e, false}; }
inline Parse drop(std::size_t length) { return {Step::Drop, length, {}, false}; }

inline unsigned char at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// ------------------------------------------------ characters (keydecoder.cpp)

// The Latin letter on the ЙЦУКЕН key of a Cyrillic letter, or 0.
char latinKeyOf(long cp);

// ------------------------------------------------ CSI and SS3 keys (keydecoder_csi.cpp)

// 1..10 for F1..F10, else 0.
int fkeyNumber(std::uint16_t code);
// The key of ESC [ params final and of ESC O params final; 0 when there is none.
std::uint16_t csiKey(std::string_view params, unsigned char final);
std::uint16_t ss3Key(std::string_view params, unsigned char final);

// ------------------------------------------------ sequences (keydecoder_protocol.cpp)

// ESC [ ...: Linux console F-keys, X10 mouse reports and the general CSI form, including the
// keyboard protocol's keys, the terminal's replies, mouse reports and paste markers.
Parse parseCsi(std::string_view s, bool final);
// ESC O ...: application-mode cursor keys, F1-F4 and the keypad.
Parse parseSs3(std::string_view s, bool final);
// ESC ] (OSC) or ESC P (DCS): a string up to BEL or ESC \, never a key.
Parse parseString(std::string_view s, bool final);

// ------------------------------------------------ Esc and what follows it (keydecoder_esc.cpp)

// Esc and what follows it at the start of `s`: a sequence, Alt with a key, or the Esc key.
Parse parseEscape(const std::vector<TerminfoKey>& terminfo, std::string_view s, bool final);

}  // namespace keys::parse
