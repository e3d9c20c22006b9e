// The register file in a terminal: saved, quit, opened again by a new run, saved again
// byte for byte; closed by Alt-F3; and what an ending signal leaves of unsaved tenants.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program/3_lists/record.h"
#include "register/register_file.h"
#include "register_files.h"
#include "vt.h"
#include "files.h"
#include "register/record_image.h"

using vt::repeat;
using vt::Session;
using vt::rowHas;

namespace {

const std::string kInsert = "\x1b[2~", kUp = "\x1bOA", kF2 = "\x1bOQ", kF3 = "\x1bOR";
const std::string kAltF3 = "\x1b[1;3R";

using files::ReadFile;
using files::InodeOf;

// Rows 4 to 21, the register window and its shadow, as text and colours.
std::vector<std::string> registerArea(const Session& s) {
  std::vector<std::string> rows;
  for (int row = 4; row <= 21; ++row) {
    std::string line = s.rowText(row) + "|";
    for (int col = 1; col <= 80; ++col)
      line += std::to_string(s.cell(col, row).fg) + "/" + std::to_string(s.cell(col, row).bg) + " ";
    rows.push_back(line);
  }
  return rows;
}

bool desktopUnderTheWindow(const Session& s) {
  for (int row = 4; row <= 21; ++row)
    if (s.rowText(row) != repeat("░", 80) || s.cell(74, row).bg != 248) return false;
  return true;
}

// A register file of one tenant, as the program stores it.
std::string registerOf(const char* lastName) {
  CVarsel r{};
  std::strcpy(r.zLastName, lastName);
  r.zMonthInfo = 10;  // a line feed in the image: stored as CR LF
  return RegisterFile({r});
}

// Opens `name` through F3 and waits for its first row.
void openRegister(Session& s, const std::string& name, const std::string& firstLastName) {
  s.send(kF3);
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 30, 9); }));
  s.send(name + "\r");
  ASSERT_TRUE(s.waitFor([&] { return rowHas(s, 7, firstLastName) && !s.cursorVisible(); }))
      << s.rowText(7);
}

TEST(RegisterFileE2e, SavedQuitAndOpenedByANewRunTheRegisterLooksTheSameAndSavesIdentically) {
  Session first;
  ASSERT_TRUE(first.waitFor([&] { return started(first); }));
  first.send(kInsert + "Иванов\rПётр\rСергеевич\rул. Ленина 5\ry\rn\ry\r100\r25\r");
  first.send(kInsert + "Петрова\rАнна\r\r\rn\ry\rn\r10\r");  // a sum of 10 is a line feed
  ASSERT_TRUE(first.waitFor([&] { return rowHas(first, 8, "Петрова") && !first.cursorVisible(); }));
  first.send(kF2);
  ASSERT_TRUE(first.waitFor([&] { return cursorAt(first, 30, 9); }));
  first.send("дом.reg\r");
  const std::string path = first.dir() + "/дом.reg";
  ASSERT_TRUE(first.waitFor([&] { return std::filesystem::exists(path); }));
  const std::string saved = ReadFile(path);
  ASSERT_EQ(saved.size(), 2u + 2 * 96 + 1) << "one line feed stored as CR LF";
  EXPECT_EQ(saved.substr(2 + 96 + 90, 3), std::string("\r\n\0", 3));
  first.send(kUp);  // the first tenant current, as a freshly opened register has it
  ASSERT_TRUE(first.waitFor([&] { return first.cell(6, 7).bg == 16; }));
  const std::vector<std::string> shown = registerArea(first);
  first.send("\x1bx");
  ASSERT_TRUE(first.waitExit().ended);

  vt::Options again;
  again.dir = first.dir();
  Session second(again);
  ASSERT_TRUE(second.waitFor([&] { return started(second); }));
  ASSERT_NO_FATAL_FAILURE(openRegister(second, "дом.reg", "Иванов"));
  EXPECT_EQ(registerArea(second), shown);

  const ino_t before = InodeOf(path);
  second.send(kF2);  // the register has its name now: no dialog
  ASSERT_TRUE(second.waitFor([&] { return InodeOf(path) != before && InodeOf(path) != 0; }));
  EXPECT_EQ(ReadFile(path), saved);
  EXPECT_EQ(registerArea(second), shown) << "saving draws nothing";

  second.send(kAltF3);
  EXPECT_TRUE(second.waitFor([&] { return desktopUnderTheWindow(second); })) << second.rowText(7);
}

TEST(RegisterFileE2e, CloseKeysGiveTheDesktopBack) {
  // Alt-F3 as xterm sends it, as Esc before F3, and the small j that shares its code.
  for (const std::string& keys : {kAltF3, "\x1b" + kF3, std::string("j")}) {
    SCOPED_TRACE(keys.substr(1));
    Session s;
    std::ofstream(s.dir() + "/a.reg", std::ios::binary) << registerOf("Ivanov");
    ASSERT_TRUE(s.waitFor([&] { return started(s); }));
    ASSERT_NO_FATAL_FAILURE(openRegister(s, "a.reg", "Ivanov"));
    s.send(keys);
    EXPECT_TRUE(s.waitFor([&] { return desktopUnderTheWindow(s); })) << s.rowText(7);
  }
}

// Ends the program by `sig` and returns the line it left after giving the terminal back.
std::string endedBy(Session& s, int sig) {
  s.signal(sig);
  const vt::Exit e = s.waitExit();
  EXPECT_TRUE(e.ended);
  EXPECT_EQ(e.status, 128 + sig);
  EXPECT_FALSE(s.altScreen());
  EXPECT_TRUE(s.cursorVisible());
  const std::size_t restored = s.output().rfind("\x1b[?1049l");
  const std::size_t line = s.output().find("tenants: ");
  EXPECT_NE(restored, std::string::npos);
  if (line == std::string::npos || restored == std::string::npos || line < restored) return "";
  return s.output().substr(line, s.output().find_first_of("\r\n", line) - line);
}

TEST(EmergencySaveE2e, HangUpOrTerminationLeavesTheJournalOfTypedTenantsWithoutAFile) {
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    Session s;
    ASSERT_TRUE(s.waitFor([&] { return started(s); }));
    s.send(kInsert + "Иванов\r\r\r\rn\rn\rn\r");
    ASSERT_TRUE(s.waitFor([&] { return rowHas(s, 7, "Иванов") && !s.cursorVisible(); }));
    EXPECT_EQ(endedBy(s, sig),
              "tenants: the next start without a register offers the unsaved tenants back");
    EXPECT_FALSE(std::filesystem::exists(s.dir() + "/tenants.sav"));
    const std::vector<JournalChanges> waiting = vt::waitingJournals(s.stateHome(), "");
    ASSERT_EQ(waiting.size(), 1u);
    ASSERT_EQ(waiting[0].added, 1u);
    const std::uint8_t name[] = {0x88, 0xA2, 0xA0, 0xAD, 0xAE, 0xA2, 0x00};  // Иванов in code page 866
    EXPECT_TRUE(std::equal(std::begin(name), std::end(name), waiting[0].ours[0].image.begin()));
  }
}

// Where no journal can be written, the copy is never written over an existing file.
TEST(EmergencySaveE2e, WithoutAJournalTheCopyIsNeverOverAnExistingFile) {
  vt::Options o;
  const files::TempDir temp{files::TempDir::kFolder, "e2e"};
  o.dir = temp.path();
  o.stateHome = o.dir + "/not-a-folder";
  std::ofstream(o.stateHome) << "a file where the state folder would be";
  Session s(o);
  std::ofstream(s.dir() + "/a.reg", std::ios::binary) << registerOf("Ivanov");
  std::ofstream(s.dir() + "/a.sav", std::ios::binary) << "older";
  ASSERT_TRUE(s.waitFor([&] { return started(s); }));
  ASSERT_NO_FATAL_FAILURE(openRegister(s, "a.reg", "Ivanov"));
  s.send(kInsert + "Petrov\r\r\r\rn\rn\rn\r");
  ASSERT_TRUE(s.waitFor([&] { return rowHas(s, 12, "Не удалось вести журнал изменений:"); })) << s.rowText(12);
  s.send("\x1b\x1b");
  ASSERT_TRUE(s.waitFor([&] { return rowHas(s, 8, "Petrov") && !s.cursorVisible(); }));
  EXPECT_EQ(endedBy(s, SIGHUP), "tenants: unsaved tenants were kept in a.s01");
  EXPECT_EQ(ReadFile(s.dir() + "/a.sav"), "older");
  const std::string kept = ReadFile(s.dir() + "/a.s01");
  EXPECT_EQ(kept.substr(0, 2), std::string("\x02\x00", 2));
  EXPECT_NE(kept.find("Petrov"), std::string::npos);
}

// Nothing unsaved, nothing written: an empty register, and a register read and left as it was.
TEST(EmergencySaveE2e, NothingUnsavedLeavesNoFileAndNoLine) {
  for (bool opened : {false, true}) {
    SCOPED_TRACE(opened);
    Session s;
    if (opened) std::ofstream(s.dir() + "/a.reg", std::ios::binary) << registerOf("Ivanov");
    ASSERT_TRUE(s.waitFor([&] { return started(s); }));
    if (opened) {
      ASSERT_NO_FATAL_FAILURE(openRegister(s, "a.reg", "Ivanov"));
    }
    EXPECT_EQ(endedBy(s, SIGHUP), "");
    EXPECT_EQ(s.output().find("tenants: "), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.dir()),
                            std::filesystem::directory_iterator()),
              opened ? 1 : 0);
  }
}

}  // namespace
