// Hostile terminal input: a megabyte of random bytes, and a huge paste into a field. The
// program must not crash, must keep answering, and must not hoard memory for the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "program/3_lists/record.h"
#include "register/register_file.h"
#include "register_files.h"
#include "vt.h"
#include "register/record_image.h"

using vt::Session;

namespace {

// A functional bound against input piling up in the program, far above what it needs.
constexpr long kResidentLimitKb = 64 * 1024;

// AddressSanitizer keeps freed blocks in quarantine, up to 256 MB, and that memory counts as
// resident: kept small, the resident size is what the program itself holds.
vt::Options smallQuarantine() {
  vt::Options o;
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string options = "quarantine_size_mb=4";
  if (inherited != nullptr && *inherited != '\0') options = inherited + (":" + options);
  o.env.push_back({"ASAN_OPTIONS", options});
  return o;
}

// Random bytes with every way of quitting or stopping taken out, so that the whole megabyte
// is worked off by a running program:
// - Ctrl-G, "-" and Esc x / Esc X / Esc ч / Esc Ч never reach the decoder (no UTF-8 lead
//   byte at all follows an Esc), nor the keypad minus Esc O m;
// - nor Ctrl-Z, which on the desktop suspends the program;
// - Enter (CR, keypad Enter Esc O M) is always preceded by an Esc, which closes a drop-down
//   before the Enter could choose File/Quit. Three bytes after Esc [ M are a mouse report that
//   the decoder swallows unread, so no CR is placed there;
// - no "/" (nor the keypad's Esc O o), so every file the program writes stays in the
//   session's temporary directory.
class HostileBytes {
 public:
  explicit HostileBytes(std::uint64_t seed) : random_(seed) {}

  std::string next(std::size_t size) {
    std::string out;
    while (out.size() < size) {
      const auto b = static_cast<unsigned char>(random_() & 0xFF);
      if (b == 0x07 || b == 0x1A || b == '-' || b == '/') continue;
      if (b == '\r') {
        if (mouseBytes_ > 0) continue;
        emit(out, 0x1B);
      }
      if (lastEsc_ && (b == 'x' || b == 'X' || b >= 0x80)) continue;
      if (ss3_ && (b == 'M' || b == 'm' || b == 'o')) continue;
      emit(out, b);
    }
    return out;
  }

 private:
  void emit(std::string& out, unsigned char b) {
    out += static_cast<char>(b);
    if (mouseBytes_ > 0) --mouseBytes_;
    if (csiStart_ && b == 'M') mouseBytes_ = 3;
    ss3_ = (lastEsc_ && b == 'O') || (ss3_ && ((b >= '0' && b <= '9') || b == ';'));
    csiStart_ = lastEsc_ && b == '[';
    lastEsc_ = b == 0x1B;
  }

  std::mt19937_64 random_;
  bool lastEsc_ = false;  // the last byte was Esc
  bool ss3_ = false;      // within Esc O and its digits
  bool csiStart_ = false;  // right after Esc [
  int mouseBytes_ = 0;    // raw bytes of a mouse report still to come
};

// Ends any dialog, question or field and closes any menu: "n" answers a question or names a
// file to save, the lone Esc ends everything else. No Enter: no menu item is chosen.
void leaveDialogs(Session& s, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    s.send("n");
    s.send("\x1b");
    s.settle(120, 3000);  // longer than the Esc delay, so "n" never joins the Esc
  }
}

bool debugLineShown(const Session& s) { return s.rowText(24).rfind("fname=", 0) == 0; }
bool fillerShown(const Session& s) {
  return s.rowText(24).rfind(vt::repeat("░", 79), 0) == 0;
}

// F8 on the desktop flips row 24 between the debug line and the filler: proof that the main
// loop has the keys again.
bool mainLoopAnswers(Session& s) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    leaveDialogs(s, 12);
    const bool wasDebug = debugLineShown(s);
    s.send("\x1b[19~");
    if (s.waitUntil([&] { return wasDebug ? fillerShown(s) : debugLineShown(s); }, 2000))
      return true;
  }
  return false;
}

void expectCleanQuit(Session& s) {
  s.send("\x1bx");
  const vt::Exit e = s.waitExit(20000);
  ASSERT_TRUE(e.ended) << "Alt-X on the desktop did not end the program";
  EXPECT_FALSE(e.signalled) << "killed by signal " << e.status;
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(vt::sanitizerReport(s.output()), "");
  EXPECT_FALSE(s.altScreen());
  EXPECT_TRUE(s.cursorVisible());
}

TEST(HostileInput, AMegabyteOfRandomBytesNeitherCrashesNorStallsNorHoardsMemory) {
  Session s(smallQuarantine());
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  HostileBytes bytes(0x5eed);
  long peakKb = 0;
  for (int chunk = 0; chunk < 64; ++chunk) {
    const bool taken = s.send(bytes.next(16 * 1024), 30000);
    ASSERT_TRUE(s.running()) << "the program ended within chunk " << chunk + 1 << " of 16 KiB "
                             << vt::sanitizerReport(s.output());
    ASSERT_TRUE(taken) << "the program stopped taking input within chunk " << chunk + 1;
    peakKb = std::max(peakKb, s.residentKb());
  }
  ASSERT_TRUE(mainLoopAnswers(s)) << "row 24: " << s.rowText(24);
  peakKb = std::max(peakKb, s.residentKb());
  EXPECT_LT(peakKb, kResidentLimitKb);
  expectCleanQuit(s);
}

// The text of cells `from` to `to` of a row.
std::string cells(const Session& s, int row, int from, int to) {
  std::string text;
  for (int col = from; col <= to; ++col) text += s.cell(col, row).text;
  return text;
}

// The paste comes in bracketed-paste markers, as a terminal sends it.
TEST(HostileInput, APasteOfAHundredThousandCharactersKeepsTheFieldToTwelve) {
  Session s(smallQuarantine());
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("\x1b[2~");  // Insert: the new tenant's last name is edited on row 7
  ASSERT_TRUE(s.waitUntil([&] { return s.cursorVisible(); }));
  std::string paste;
  while (paste.size() < 100000) paste += "Ivanovskij";
  ASSERT_TRUE(s.send("\x1b[200~" + paste + "\x1b[201~", 60000)) << "the paste was not taken";
  // the fields end with Enter, the questions take "n"
  s.send("\rPetr\r\rLenina 1\rn\rn\rn\r");
  // the row from column 6: last name, first name, patronymic and address, each padded to its
  // width and one blank apart; only twelve characters of the paste were kept
  const std::string row = "IvanovskijIv " " " "Petr         " " " + std::string(13, ' ') + " " +
                          "Lenina 1" + std::string(16, ' ');
  EXPECT_TRUE(s.waitUntil([&] { return cells(s, 7, 6, 71) == row; }, 60000))
      << "row 7: " << s.rowText(7);
  EXPECT_FALSE(s.cursorVisible()) << "the entry has ended";
  EXPECT_LT(s.residentKb(), kResidentLimitKb);
  ASSERT_TRUE(mainLoopAnswers(s));
  expectCleanQuit(s);
}

// A register file whose texts hold a screen-clearing sequence, a title-setting string and a
// bell: the terminal must get their glyphs, never the bytes.
TEST(HostileInput, EscapeSequencesInARegisterFileShowAsGlyphs) {
  Session s;
  CVarsel r{};
  std::strcpy(r.zLastName, "\x1b[2J\x1b[H\x07");
  std::strcpy(r.zFirstName, "\x1b]0;x\x07");
  std::ofstream(s.dir() + "/hostile.reg", std::ios::binary) << RegisterFile({r});
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("=");  // Open
  ASSERT_TRUE(s.waitUntil([&] { return s.cursorVisible(); }));
  s.send("hostile.reg\r");
  ASSERT_TRUE(s.waitUntil([&] { return cells(s, 7, 6, 33) == "←[2J←[H•      ←]0;x•        "; }))
      << "row 7: " << s.rowText(7);
  EXPECT_EQ(s.rowText(1).substr(0, 17), " File   Man    He") << "the screen was not cleared";
  EXPECT_EQ(s.rowText(25).rfind("F1 Help", 0), 0u);
  s.send("\x1bOS");  // F4: the card prints the texts as console output, where a bell rings
  ASSERT_TRUE(s.waitUntil([&] {
    return cells(s, 6, 14, 21) == "←[2J←[H " && cells(s, 6, 32, 37) == "←]0;x ";
  })) << "row 6: " << s.rowText(6);
  EXPECT_EQ(s.rowText(1).substr(0, 17), " File   Man    He");
  s.send("\x1b");
  s.settle(120);
  expectCleanQuit(s);
}

}  // namespace
