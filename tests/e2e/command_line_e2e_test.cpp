// The command line through a real terminal: --help, --version and every refusal print and
// exit without a single byte of terminal control; a register named on it is open at start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "program/3_lists/record.h"
#include "register/register_file.h"
#include "register_files.h"
#include "vt.h"
#include "files.h"
#include "register/record_image.h"

using vt::Session;

namespace {

// Runs the program with `args` in a pty until it ends; every byte it wrote to the terminal.
struct Ended {
  vt::Exit exit;
  std::string output;
  bool altScreen = false;
};
Ended runInTerminal(const std::vector<std::string>& args) {
  vt::Options options;
  options.args = args;
  Session s(options);
  Ended e;
  e.exit = s.waitExit();
  s.settle(100);
  e.output = s.output();
  e.altScreen = s.altScreen();
  return e;
}

TEST(CommandLineE2e, HelpVersionAndRefusalsLeaveTheTerminalAlone) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string firstLine;
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, "tenants " TENANTS_VERSION},
      {{"--help"}, 0, "tenants: the tenant register of a housing office, full screen (80 x 25)."},
      {{"--colour"}, 2, "tenants: the following argument was not expected: --colour"},
      {{"a.dat", "b.dat"}, 2, "tenants: the following argument was not expected: b.dat"},
      {{"a.dat", "\x1b[2J"}, 2, "tenants: the following argument was not expected: U+001B[2J"},
      {{""}, 2, "tenants: the file name is empty"},
  };
  for (const Case& c : cases) {
    const Ended e = runInTerminal(c.args);
    ASSERT_TRUE(e.exit.ended) << c.args[0];
    EXPECT_FALSE(e.exit.signalled);
    EXPECT_EQ(e.exit.status, c.status) << c.args[0];
    EXPECT_EQ(e.output.rfind(c.firstLine + "\r\n", 0), 0u) << e.output;
    EXPECT_EQ(e.output.find('\x1b'), std::string::npos) << "terminal control in: " << e.output;
    EXPECT_FALSE(e.altScreen);
  }
}

TEST(CommandLineE2e, VersionAndRefusalsGoToTheirStreams) {
  const vt::PlainRun version = vt::runWithoutTerminal({"--version"});
  EXPECT_EQ(version.exit.status, 0);
  EXPECT_EQ(version.out, "tenants " TENANTS_VERSION "\n");
  EXPECT_EQ(version.err, "");
  const vt::PlainRun wrong = vt::runWithoutTerminal({"--nope"});
  EXPECT_EQ(wrong.exit.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err.rfind("tenants: the following argument was not expected: --nope\n"
                            "Usage: tenants [OPTIONS] [FILE]\n", 0), 0u) << wrong.err;
}

TEST(CommandLineE2e, NoMouseLeavesTheMouseToTheTerminalAndTheRestAsBefore) {
  for (const bool mouse : {true, false}) {
    vt::Options options;
    if (!mouse) options.args = {"--no-mouse"};
    Session s(options);
    ASSERT_TRUE(s.waitFor([&] { return vt::started(s); }));
    s.send("-");
    ASSERT_EQ(s.waitExit().status, 0);
    const std::string& out = s.output();
    EXPECT_EQ(out.find("\x1b[?1000h") != std::string::npos, mouse) << "mouse reports asked";
    EXPECT_EQ(out.find("\x1b[?1006h") != std::string::npos, mouse);
    EXPECT_NE(out.find("\x1b[?2004h"), std::string::npos) << "bracketed paste stays on";
  }
}

TEST(CommandLineE2e, TheRegisterNamedIsOpenAtStartAndTheDebugLineShowsIt) {
  const files::TempDir temp{files::TempDir::kFolder, "cli-e2e"};
  const std::string dir = temp.path();
  std::ofstream(dir + "/жильцы.dat", std::ios::binary)
      << RegisterWith({cp866::fromUtf8("Иванов"), cp866::fromUtf8("Петрова")});

  vt::Options options;
  options.dir = dir;
  options.args = {"--no-mouse", "жильцы.dat"};
  {
    Session s(options);
    ASSERT_TRUE(s.waitFor([&] { return vt::started(s) && vt::textAt(s, 6, 8, 7) == "Петрова"; }))
        << s.rowText(7) << "\n" << s.rowText(8);
    EXPECT_EQ(vt::textAt(s, 6, 7, 6), "Иванов");
    EXPECT_EQ(s.cell(6, 7).bg, 16) << "the first tenant is current";
    s.send("\x1b[19~");  // F8
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).rfind("fname=жильцы.dat;", 0) == 0; }))
        << s.rowText(24);
    s.send("\x1bx");
    EXPECT_EQ(s.waitExit().status, 0);
  }
  options.args = {"новый.dat"};
  {
    Session s(options);
    ASSERT_TRUE(s.waitFor([&] { return vt::started(s); }));
    s.send("\x1b[19~");
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).rfind("fname=новый.dat;", 0) == 0; }))
        << s.rowText(24);
    EXPECT_EQ(s.rowText(12), vt::repeat("░", 80)) << "no register window: the register is empty";
    s.send("\x1bx");
    EXPECT_EQ(s.waitExit().status, 0);
  }
}

// A register named by any path opens from it, shown by its last part; at 80 x 24, where the
// filler row is left out, the note after F2 takes the status line's place until the next key.
TEST(CommandLineE2e, APathOpensAsItIsAndTheNoteAfterASaveTakesTheStatusLinesPlaceAt80x24) {
  const files::TempDir temp{files::TempDir::kFolder, "cli-e2e"};
  const std::string dir = temp.path();
  const std::string folder = dir + "/registers of the office/2027";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/Жильцы-дом5.dat";
  std::ofstream(path, std::ios::binary) << RegisterWith({cp866::fromUtf8("Иванов"), cp866::fromUtf8("Петрова")});

  vt::Options options = vt::ofSize(80, 24);
  options.dir = dir;
  options.args = {path};
  Session s(options);
  auto statusShown = [&] { return s.rowText(24).rfind("F1 Help", 0) == 0; };
  ASSERT_TRUE(s.waitFor([&] { return statusShown() && vt::textAt(s, 6, 8, 7) == "Петрова"; }))
      << s.rowText(6) << "\n" << s.rowText(7);
  s.send("\x1bOQ");  // F2
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).rfind(" Записано: Жильцы-дом5., 2 квартиросъёмщика  ", 0) == 0; }))
      << s.rowText(24);
  EXPECT_EQ(vt::textAt(s, 6, 8, 7), "Петрова") << "the rest of the screen stays";
  s.send("\x1b[B");  // Down: the status line is back
  ASSERT_TRUE(s.waitFor(statusShown)) << s.rowText(24);
  s.send("\x1b[19~");  // F8: the debug line shows the last part as the box holds it
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).rfind("fname=Жильцы-дом5.;", 0) == 0; })) << s.rowText(24);
  s.send("\x1bx");
  EXPECT_EQ(s.waitExit().status, 0);
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, RegisterWith({cp866::fromUtf8("Иванов"), cp866::fromUtf8("Петрова")})) << "saved at its path";
  EXPECT_FALSE(std::filesystem::exists(dir + "/Жильцы-дом5.")) << "nothing at the name shown";
}

}  // namespace
