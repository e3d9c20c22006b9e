// A new program: nothing a run or a test left in the program's state reaches the next one.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "files.h"
#include "harness.h"
#include "program/3_lists/file_storage.h"
#include "program/4_commands/program.h"
#include "program/4_commands/keep_unsaved.h"
#include "program/4_commands/file_commands.h"
#include "tenants.h"

using namespace harness;

namespace {

class NewProgramTest : public harness::InTempDir {};

TEST_F(NewProgramTest, LeavesNothingOfTheStateBefore) {
  FreshProgram();
  // a run that writes a receipt, turns the debug line on and quits with a tenant
  // unsaved, so that a recovery copy is noted
  tenants::AddTenant(tenants::Numbered(1));
  RunProgram(Script(keys::F(5), keys::F(8), keys::Alt('x')));
  ASSERT_NE(RecoveryNote(reg), "");
  ASSERT_EQ(loop.debug, TRUE);
  // then a register saved to its file, which is noted and locked, one more tenant unsaved,
  // the menus built and a menu allocation left to fail
  tenants::AddTenants(2);
  std::strcpy(reg.fname, "reg.dat");
  Save(program);
  tenants::AddTenant(tenants::Numbered(3));
  reg.curRec = 3;
  CreateMenu(menus);
  UpdateMenu(menus, loop, TRUE);
  menus.allocationFails = 2;
  loop.event = 42;
  ASSERT_NE(reg.storage, nullptr);
  const int lockFd = static_cast<const FileStorage&>(*reg.storage).notedFile().lockFd;
  ASSERT_GE(lockFd, 0);
  ASSERT_TRUE(reg.unsaved);

  NewProgram(program);
  EXPECT_EQ(fcntl(lockFd, F_GETFD), -1) << "the register file's lock is given up";
  EXPECT_EQ(reg.fdist, nullptr);
  EXPECT_EQ(reg.dist, nullptr);
  EXPECT_EQ(reg.maxRec, 0);
  EXPECT_EQ(reg.curRec, 0);
  EXPECT_FALSE(reg.unsaved);
  EXPECT_STREQ(reg.fname, "nofiles");
  EXPECT_EQ(reg.lastFile, "");
  EXPECT_EQ(reg.storage, nullptr) << "nothing noted of the register, nothing locked";
  EXPECT_EQ(RecoveryNote(reg), "");
  EXPECT_EQ(menus.fmenu, nullptr);
  EXPECT_EQ(menus.menu, nullptr);
  EXPECT_TRUE(menus.scr.cells.empty());
  EXPECT_EQ(menus.allocationFails, 0);
  EXPECT_EQ(loop.event, 0);
  EXPECT_EQ(loop.debug, FALSE);
  // the list and the menus were freed, not dropped: the leak check at exit sees to that
}

}  // namespace
