// Input beyond the keyboard through the terminal: mouse reports in the SGR form, bracketed
// pastes, and keys in the progressive keyboard protocol's form from a terminal that speaks it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "program/3_lists/record.h"
#include "register/register_file.h"
#include "register_files.h"
#include "vt.h"
#include "register/record_image.h"

using vt::Session;
using vt::currentRow;

namespace {

std::string press(int col, int row) {
  return "\x1b[<0;" + std::to_string(col) + ";" + std::to_string(row) + "M";
}
std::string click(int col, int row) {
  return press(col, row) + "\x1b[<0;" + std::to_string(col) + ";" + std::to_string(row) + "m";
}

// A register file of n tenants named Tenant01, Tenant02, ... in the session's directory.
void writeRegister(const Session& s, const std::string& name, int n) {
  std::ofstream(s.dir() + "/" + name, std::ios::binary) << NumberedRegister(n);
}

void openRegister(Session& s, int tenants) {
  writeRegister(s, "reg.dat", tenants);
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("=reg.dat\r");
  ASSERT_TRUE(s.waitFor([&] { return currentRow(s) == 7; })) << s.rowText(7);
}

bool debugLineShown(const Session& s) { return s.rowText(24).rfind("fname=", 0) == 0; }
bool fileMenuOpen(const Session& s) { return vt::textAt(s, 3, 3, 4) == "New "; }
bool manMenuOpen(const Session& s) { return vt::textAt(s, 10, 3, 4) == "Add "; }

void expectQuitCleanly(Session& s, const std::string& quit) {
  s.send(quit);
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended);
  EXPECT_FALSE(e.signalled);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(vt::sanitizerReport(s.output()), "");
}

TEST(MouseE2e, AClickMakesATenantCurrentAndTheWheelMovesTheHighlight) {
  Session s;
  openRegister(s, 20);
  s.send(click(30, 12));
  EXPECT_TRUE(s.waitFor([&] { return currentRow(s) == 12; })) << "row " << currentRow(s);
  EXPECT_EQ(vt::textAt(s, 6, 12, 8), "Tenant06");
  s.send("\x1b[<65;30;12M\x1b[<65;30;12M\x1b[<64;30;12M");
  EXPECT_TRUE(s.waitFor([&] { return currentRow(s) == 13; })) << "row " << currentRow(s);
  s.send(click(30, 22));  // below the window: nothing
  s.settle(200);
  EXPECT_EQ(currentRow(s), 13);
  expectQuitCleanly(s, "\x1bx");
}

TEST(MouseE2e, AClickOpensAMenuAndAnotherChoosesAnItem) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send(click(3, 1));
  ASSERT_TRUE(s.waitFor([&] { return fileMenuOpen(s); })) << s.rowText(3);
  s.send(click(10, 1));
  ASSERT_TRUE(s.waitFor([&] { return manMenuOpen(s); })) << s.rowText(3);
  s.send(click(3, 1));
  ASSERT_TRUE(s.waitFor([&] { return fileMenuOpen(s); })) << s.rowText(3);
  s.send(click(5, 8));  // Debug
  EXPECT_TRUE(s.waitFor([&] { return debugLineShown(s) && !fileMenuOpen(s); })) << s.rowText(24);
  s.send(click(70, 25));  // Alt-X Quit on the status line
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended) << "a click on Alt-X Quit did not end the program";
  EXPECT_EQ(e.status, 0);
}

// Pasted at the main loop, commands do nothing: S would delete, j close the register, "-"
// quit, Delete's sequence delete.
TEST(PasteE2e, CommandsPastedAtTheMainLoopDoNothing) {
  Session s;
  openRegister(s, 3);
  s.send("\x1b[B");
  ASSERT_TRUE(s.waitFor([&] { return currentRow(s) == 8; }));
  const std::string before = vt::textAt(s, 6, 7, 66) + vt::textAt(s, 6, 8, 66);
  s.send("\x1b[200~Sj-\x1b[3~RB\r\n\x1b[201~");
  s.settle(300);
  EXPECT_TRUE(s.running());
  EXPECT_EQ(currentRow(s), 8);
  EXPECT_EQ(vt::textAt(s, 6, 7, 66) + vt::textAt(s, 6, 8, 66), before);
  EXPECT_FALSE(debugLineShown(s));
  EXPECT_FALSE(std::filesystem::exists(s.dir() + "/Tenant02.txt"));
  s.send("B");  // typed, not pasted: the debug line
  EXPECT_TRUE(s.waitFor([&] { return debugLineShown(s); }));
  expectQuitCleanly(s, "\x1bx");
}

TEST(PasteE2e, ARowCopiedFromASpreadsheetFillsTheFourFields) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("\x1b[2~");
  ASSERT_TRUE(s.waitUntil([&] { return s.cursorVisible(); }));
  s.send("\x1b[200~Иванов\tПётр\tСергеевич\tул. Мира, 1\r\n\x1b[201~");
  s.send("n\rn\rn\r");
  EXPECT_TRUE(s.waitFor([&] {
    return vt::textAt(s, 6, 7, 66) ==
           "Иванов        Пётр          Сергеевич     ул. Мира, 1             ";
  })) << s.rowText(7);
  EXPECT_FALSE(s.cursorVisible());
  expectQuitCleanly(s, "\x1bx");
}

// A terminal that speaks the keyboard protocol: the program pushes the disambiguate flag and
// the keys arrive as CSI code ; modifiers u. The Esc delay is set far beyond the test, so
// only the protocol's own Esc can close the menu in time; and since nothing waits for the
// delay, the "x" right behind it is a plain x, not Alt-X.
vt::Options protocolTerminal() {
  vt::Options o;
  o.keyboardProtocol = true;
  o.env.push_back({"ESCDELAY", "10000"});
  return o;
}

TEST(KeyboardProtocolE2e, EscClosesAMenuAtOnceAndAltAndCtrlKeysWork) {
  Session s(protocolTerminal());
  ASSERT_TRUE(s.waitUntil([&] { return started(s) && s.output().find("\x1b[>1u") != std::string::npos; }));
  s.send("\x1b[102;3u");  // Alt-F
  ASSERT_TRUE(s.waitFor([&] { return fileMenuOpen(s); })) << s.rowText(3);
  s.send("\x1b[27ux");
  EXPECT_TRUE(s.waitFor([&] { return !fileMenuOpen(s); }, 5000)) << "Esc waited for the delay";
  EXPECT_TRUE(s.running()) << "Esc and x were taken for Alt-X";
  s.send("\x1b[1100;3u");  // Alt-Ь: the M key in the Cyrillic layout
  ASSERT_TRUE(s.waitFor([&] { return manMenuOpen(s); })) << s.rowText(3);
  s.send("\x1b[27u\x1b[102;5u");  // Esc, Ctrl-F
  EXPECT_TRUE(s.waitFor([&] { return debugLineShown(s) && !manMenuOpen(s); })) << s.rowText(24);
  expectQuitCleanly(s, "\x1b[120;3u");
}

TEST(KeyboardProtocolE2e, AltXInTheCyrillicLayoutQuits) {
  Session s(protocolTerminal());
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.settle(100);
  expectQuitCleanly(s, "\x1b[1095::120;3u");
}

}  // namespace
