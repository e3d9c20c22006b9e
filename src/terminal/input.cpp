// Reading input: the tty's bytes (in UTF-8 whatever the locale) through the key decoder into
// the console's queue, and the waits, which sleep until a byte, a signal or the Esc delay.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "console/input.h"
#include "terminal/device.h"

namespace terminal::device {

namespace {

constexpr int kSliceMs = 100;    // a peek's wait before the program gets another pass
constexpr int kQueueBound = 64;  // read no more from the tty while this many keys wait
constexpr int kReadChunk = 256;
constexpr int kDefaultEscDelayMs = 50;

// The terminal's replies answer the device's probe; a mouse report is read through the view
// into the model's cell (and dropped outside it); the rest goes to the program.
void pushAll(const std::vector<console::InputEvent>& events) {
  using Kind = console::InputEvent::Kind;
  for (console::InputEvent e : events) switch (e.kind) {
      case Kind::KeyboardProtocolReply:
        keyboardProtocolAnswered();
        break;
      case Kind::DeviceAttributesReply:
        deviceAttributesAnswered();
        break;
      case Kind::Mouse:
        if (modelCellAt(e.mouse.col, e.mouse.row, e.mouse.col, e.mouse.row)) console::pushInput(e);
        break;
      default:
        console::pushInput(e);
    }
}

// The bytes of a locale's own character set as UTF-8, so the decoder reads one encoding.
// Escape sequences are ASCII and pass as they are; a byte that is no character of the set is
// dropped.
std::string toUtf8(std::string_view bytes) {
  std::string out;
  for (const char& b : bytes) {
    if (static_cast<unsigned char>(b) < 0x80 && std::mbsinit(&dev.charState) != 0) {
      out += b;
      continue;
    }
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, &b, 1, &dev.charState);
    if (n == static_cast<std::size_t>(-2)) continue;  // the character goes on in the next byte
    if (n == static_cast<std::size_t>(-1)) {
      dev.charState = std::mbstate_t{};
      continue;
    }
    cp866::appendUtf8(out, static_cast<char32_t>(wc));
  }
  return out;
}

void decode(std::string_view bytes) {
  std::vector<console::InputEvent> codes;
  if (dev.utf8) {
    dev.decoder->feed(bytes, codes);
  } else {
    dev.decoder->feed(toUtf8(bytes), codes);
  }
  pushAll(codes);
}

// Reads what the tty holds now, as long as the queue is short.
void readTty() {
  char buf[kReadChunk];
  while (console::keysQueued() < kQueueBound) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if ((p.revents & POLLIN) == 0) {
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) dev.hungUp = true;
      return;
    }
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      dev.hungUp = true;
      return;
    }
    decode(std::string_view(buf, static_cast<std::size_t>(n)));
    dev.lastByte = Clock::now();
  }
}

int msSinceLastByte() {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dev.lastByte).count());
}

// Waits at most `ms` (-1: as long as it takes) for a byte or a signal and handles what came;
// a partial key sequence is resolved once the Esc delay has passed without a further byte.
// Says whether anything came.
bool pump(int ms) {
  if (dev.decoder->pending()) {
    const int left = std::max(0, dev.escDelayMs - msSinceLastByte());
    ms = ms < 0 ? left : std::min(ms, left);
  }
  // the tty last, so that it is left out while the queue is full
  pollfd fds[3] = {{gSignalPipe[0], POLLIN, 0}, {dev.wakeFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  const int count = console::keysQueued() < kQueueBound ? 3 : 2;
  const bool came = poll(fds, static_cast<nfds_t>(count), ms) > 0;
  if (came) {
    if ((fds[0].revents & POLLIN) != 0) handleSignals();
    if (fds[1].revents != 0 && dev.onWake != nullptr) dev.onWake(dev.wakeContext);
    if (count == 3 && fds[2].revents != 0) readTty();
  }
  if (dev.hungUp) endBy(SIGHUP);
  if (dev.decoder->pending() && msSinceLastByte() >= dev.escDelayMs) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) == 0) {
      std::vector<console::InputEvent> codes;
      dev.decoder->timeout(codes);
      pushAll(codes);
      return true;
    }
  }
  return came;
}

int escDelayFromEnvironment() {
  const char* s = std::getenv("ESCDELAY");
  if (s == nullptr || *s == '\0') return kDefaultEscDelayMs;
  char* end = nullptr;
  const long ms = std::strtol(s, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 10000) return kDefaultEscDelayMs;
  return static_cast<int>(ms);
}

keys::KeyDecoder decoderForTerminal() {
  std::vector<keys::TerminfoKey> known;
  for (const keys::TerminfoName& name : keys::terminfoNames()) {
    const char* s = tigetstr(const_cast<char*>(name.capability));
    if (s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0')
      known.push_back({s, name.code});
  }
  return keys::KeyDecoder(std::move(known));
}

}  // namespace

void startInput() {
  dev.decoder.emplace(decoderForTerminal());
  dev.escDelayMs = escDelayFromEnvironment();
  dev.charState = std::mbstate_t{};
  dev.hungUp = false;
  dev.settled = false;
}

// Called by the console whenever the program looks for a key and none is queued.
void idle(bool wait) {
  pump(0);
  if (console::keyWaiting()) {
    dev.settled = false;
    return;
  }
  if (changed()) {
    present();
    dev.settled = false;
    if (!wait) return;
  }
  if (!wait) {
    // The program only peeked. After a pass without a key that changed nothing, every further
    // such pass changes nothing either (the program has no clock), so it gets its next pass
    // only once something happens; before that, after a short wait.
    if (dev.settled) {
      while (!pump(-1)) {
      }
    } else {
      pump(kSliceMs);
    }
    dev.settled = !console::keyWaiting();
    return;
  }
  // The program waits for a key: nothing changes the screen but a byte, a signal or a resize.
  while (!console::keyWaiting()) {
    pump(-1);
    if (changed()) present();
  }
  dev.settled = false;
}

}  // namespace terminal::device
