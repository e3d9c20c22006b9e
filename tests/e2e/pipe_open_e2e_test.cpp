// A FIFO that no program writes to, named at the start or typed into F3: the register is
// closed as for a file that cannot be opened, and the program goes on taking keys.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "vt.h"
#include "files.h"

using vt::Session;

namespace {

const std::string kF3 = "\x1bOR";

bool desktopUnderTheWindow(const Session& s) {
  for (int row = 4; row <= 21; ++row)
    if (s.rowText(row) != vt::repeat("░", 80)) return false;
  return true;
}

// A folder holding the FIFO pipe.dat, removed at the end.
struct FifoFolder {
  FifoFolder() { EXPECT_EQ(mkfifo((path + "/pipe.dat").c_str(), 0600), 0); }
  files::TempDir temp{files::TempDir::kFolder, "fifo"};
  const std::string path = temp.path();
};

vt::Options In(const FifoFolder& folder, bool named) {
  vt::Options o;
  o.dir = folder.path;
  o.env = {{"TENANTS_PIPE_WAIT", "0.2"}};
  if (named) o.args = {"pipe.dat"};
  return o;
}

// F3 shows its box and takes a name, Alt-X ends the program and gives the terminal back.
void StillTakesKeys(Session& s) {
  s.send(kF3);
  ASSERT_TRUE(s.waitFor([&] { return vt::cursorAt(s, 30, 9); })) << s.rowText(9);
  s.send("gone.dat\r");
  ASSERT_TRUE(s.waitFor([&] { return desktopUnderTheWindow(s) && !s.cursorVisible(); })) << s.rowText(9);
  s.send("\x1bx");
  const vt::Exit e = s.waitExit();
  EXPECT_TRUE(e.ended);
  EXPECT_FALSE(e.signalled);
  EXPECT_EQ(e.status, 0);
  EXPECT_FALSE(s.altScreen());
  EXPECT_TRUE(s.cursorVisible());
}

TEST(PipeOpenE2e, NamedAtTheStartTheProgramStartsWithoutARegister) {
  FifoFolder folder;
  Session s(In(folder, true));
  ASSERT_TRUE(s.waitFor([&] { return vt::started(s); }));
  EXPECT_TRUE(desktopUnderTheWindow(s)) << s.rowText(7);
  StillTakesKeys(s);
}

TEST(PipeOpenE2e, TypedIntoF3TheRegisterIsClosed) {
  FifoFolder folder;
  Session s(In(folder, false));
  ASSERT_TRUE(s.waitFor([&] { return vt::started(s); }));
  s.send(kF3);
  ASSERT_TRUE(s.waitFor([&] { return vt::cursorAt(s, 30, 9); }));
  s.send("pipe.dat\r");
  ASSERT_TRUE(s.waitFor([&] { return desktopUnderTheWindow(s) && !s.cursorVisible(); })) << s.rowText(9);
  StillTakesKeys(s);
}

}  // namespace
