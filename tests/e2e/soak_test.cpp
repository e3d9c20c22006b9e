// Random keys through the terminal for a long while: the program must neither die, nor
// report anything under the sanitizers, nor fail to quit cleanly afterwards.
//
// The keys never quit on their own, so that the whole run is exercised:
// - no "-", no Ctrl-G and no Alt-X in any form (Esc x, Esc X, Esc ч, Esc Ч);
// - no Ctrl-Z, which on the desktop stops the program until it is continued;
// - Enter is only ever sent as Esc and Enter in one write. A drop-down closes on the Esc, so
//   Enter never chooses File/Quit (or any item); in a field the Esc ends one field and the
//   Enter the next, elsewhere both do nothing;
// - after a lone Esc the next key never starts with a byte that would join it into another
//   key: x/X/ч/Ч (Alt-X), "O" (Esc O M is keypad Enter, Esc O m keypad minus), "[", "]", "P";
//   the Alt-letters leave out O and P for the same reason;
// - no "/" is ever typed, so every file name typed in the file dialog and every receipt name
//   stays in the session's temporary directory, which is the program's working directory.
//
// The seed comes from TENANTS_SOAK_SEED when set; a failure names it for the replay.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "vt.h"

using vt::Session;

namespace {

constexpr int kKeys = 20000;
constexpr std::uint64_t kDefaultSeed = 0x7e4a2d5u;

std::uint64_t soakSeed() {
  const char* s = std::getenv("TENANTS_SOAK_SEED");
  if (s == nullptr || *s == '\0') return kDefaultSeed;
  return std::strtoull(s, nullptr, 0);
}

// The keys as xterm sends them in keypad-transmit mode (and some in normal mode too).
const std::vector<std::string> kSpecialKeys = {
    "\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~", "\x1b[18~",
    "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[1;3R", "\x1b[1;2P", "\x1b[15;5~",
    "\x1bOA",   "\x1bOB",   "\x1bOC",   "\x1bOD",   "\x1b[A",   "\x1b[B",   "\x1b[C",
    "\x1b[D",   "\x1bOH",   "\x1bOF",   "\x1b[5~",  "\x1b[6~",  "\x1b[2~",  "\x1b[3~",
    "\x7f",     "\x08",     "\t"};
// Everything printable but "-" and "/"; the menu and command characters are among them.
const std::string kPrintable =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !\"#$%&'()*+,.:;<=>?@[]^_`{|}~"
    "yYnN";
const std::vector<std::string> kCyrillic = {"И", "в", "а", "н", "о", "П", "е", "т", "р",
                                            "С", "ё", "Ё", "ж", "Щ", "ю", "я", "Ч", "ч"};
// Alt with a letter: every letter key but X (quit), O and P (they start sequences).
const std::string kAltLetters = "abcdefghijklmnqrstuvwyzABCDEFGHIJKLMNQRSTUVWYZ0123456789";
const std::vector<std::string> kAltCyrillic = {"а", "ф", "ь", "ц", "р", "Р", "Е"};
// Ctrl-A .. Ctrl-Y but Ctrl-G (quit) and Ctrl-M (Enter).
const std::string kControls = "\x01\x02\x03\x04\x05\x06\x08\x09\x0a\x0b\x0c\x0e\x0f\x10\x11\x12"
                              "\x13\x14\x15\x16\x17\x18\x19";

struct KeyMaker {
  std::mt19937_64 random;
  bool afterEsc = false;

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random() % n); }

  std::string draw() {
    switch (below(20)) {
      case 0: case 1: case 2: return kSpecialKeys[below(kSpecialKeys.size())];
      case 3: case 4: case 5: case 6: case 7: case 8:
        return std::string(1, kPrintable[below(kPrintable.size())]);
      case 9: case 10: return kCyrillic[below(kCyrillic.size())];
      case 11: return std::string("\x1b") + kAltLetters[below(kAltLetters.size())];
      case 12: return "\x1b" + kAltCyrillic[below(kAltCyrillic.size())];
      case 13: return std::string(1, kControls[below(kControls.size())]);
      case 14: case 15: return "\x1b\r";
      case 16: case 17: return "\x1b";
      default: {  // the menus, and y and n for the questions
        static const std::vector<std::string> menus = {"\x1b" "f", "\x1bm", "\x1bh", "\x1b[21~",
                                                       "!", "2", "#", "D", "y", "n", "Y", "N"};
        return menus[below(menus.size())];
      }
    }
  }

  static bool joinsAnEsc(const std::string& key) {
    const char first = key[0];
    return first == 'x' || first == 'X' || first == 'O' || first == 'P' || first == '[' ||
           first == ']' || key.rfind("ч", 0) == 0 || key.rfind("Ч", 0) == 0;
  }

  std::string next() {
    std::string key = draw();
    while (afterEsc && joinsAnEsc(key)) key = draw();
    afterEsc = key == "\x1b";
    return key;
  }
};

// Leaves whatever the program is in and quits. Each round types "n" and then a lone Esc:
// Esc closes a drop-down, the card and the About box and ends any field; "n" answers a
// yes/no question and names the file when a save asks for one. No Enter is sent, so no menu
// item is chosen. Returns how the program ended.
vt::Exit drainAndQuit(Session& s) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    for (int round = 0; round < 12; ++round) {
      s.send("n");
      s.send("\x1b");
      s.settle(120, 3000);  // longer than the Esc delay: the Esc stays a key of its own
    }
    s.send("\x1bx");
    const vt::Exit e = s.waitExit(3000);
    if (e.ended) return e;
  }
  return s.waitExit(1);
}

TEST(Soak, TwentyThousandRandomKeysThenTheProgramStillQuitsCleanly) {
  const std::uint64_t seed = soakSeed();
  SCOPED_TRACE("TENANTS_SOAK_SEED=" + std::to_string(seed) + " replays this run");
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));

  KeyMaker keys{std::mt19937_64(seed)};
  for (int sent = 0; sent < kKeys;) {
    std::string burst;
    for (int i = 0; i < 40 && sent < kKeys; ++i, ++sent) burst += keys.next();
    s.send(burst);
    s.settle(20, 2000);
    ASSERT_TRUE(s.running()) << "the program ended during the random keys, after " << sent
                             << " keys";
  }

  const vt::Exit e = drainAndQuit(s);
  ASSERT_TRUE(e.ended) << "the program did not quit after the random keys; row 25: "
                       << s.rowText(25);
  EXPECT_FALSE(e.signalled) << "killed by signal " << e.status;
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(vt::sanitizerReport(s.output()), "");
  EXPECT_FALSE(s.altScreen()) << "the alternate screen is left";
  EXPECT_TRUE(s.cursorVisible());
  for (const auto& entry : std::filesystem::directory_iterator(s.dir()))
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
}

}  // namespace
