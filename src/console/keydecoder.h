// keydecoder.h: turns the bytes a terminal sends into 16-bit key codes and the other input
// events (pastes, mouse reports, the terminal's answers); holds no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/input.h"

namespace keys {

// A key string that the terminal's terminfo entry names, and the code it stands for. Code 0:
// the string is consumed and gives no key.
struct TerminfoKey {
  std::string sequence;
  std::uint16_t code;
};

// The terminfo capability names the decoder wants (kf1..kf63, kcuu1, kich1, ...), each with
// the key code it gives. The terminal device looks each one up once and passes the strings.
struct TerminfoName {
  const char* capability;
  std::uint16_t code;
};
const std::vector<TerminfoName>& terminfoNames();

class KeyDecoder {
 public:
  explicit KeyDecoder(std::vector<TerminfoKey> terminfo = {});

  // Feeds bytes from the terminal; every event completed by them is appended to `out`.
  void feed(std::string_view bytes, std::vector<console::InputEvent>& out);

  // The Esc delay passed without a further byte: whatever is pending is resolved now
  // (a lone Esc becomes the Esc key, a paste whose end marker never came ends).
  void timeout(std::vector<console::InputEvent>& out);

  // True while a partial sequence is held or a paste is open: the device should call
  // timeout() once the Esc delay passes without input.
  bool pending() const;

  // The bytes held back for a partial sequence; never more than a few hundred.
  std::size_t heldBytes() const { return held_.size(); }

 private:
  // An over-long sequence is swallowed up to its end without being stored.
  enum class Skip : std::uint8_t { None, Csi, String };

  void drain(std::vector<console::InputEvent>& out, bool final);
  void emit(console::InputEvent e, std::vector<console::InputEvent>& out);
  void startSkip();
  bool skipByte(unsigned char b);

  std::vector<TerminfoKey> terminfo_;
  std::string held_;
  Skip skip_ = Skip::None;
  bool skipEsc_ = false;
  bool paste_ = false;    // between a paste's start and end markers
  bool pasteCr_ = false;  // the last pasted key was a CR, so a LF after it is the same line end
};

}  // namespace keys
