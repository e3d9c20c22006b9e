// The program's writers in a shared folder: another user's links refused, a name flipped
// during F2, an in-place save cut off and offered back at the next Open.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "program/4_commands/documents.h"
#include "files.h"
#include "harness.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/record.h"
#include "program/4_commands/file_commands.h"
#include "program/3_lists/list_bytes.h"
#include "files/named_file.h"
#include "files/named_file.h"
#include "register/receipt.h"
#include "files/receipt_file.h"
#include "files/syscalls.h"
#include "tenants.h"

using namespace harness;
using files::ReadFile;
using files::WriteFile;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 4243;

class SafeWrite : public harness::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    setenv("XDG_STATE_HOME", (fs::current_path() / "state").c_str(), 1);
  }
  void TearDown() override {
    sys::SetFault(nullptr);
    unsetenv("XDG_STATE_HOME");
    InTempDir::TearDown();
  }
};

bool Shows(const std::string& line) { return ScreenText().find(line) != std::string::npos; }

std::vector<Step> OpenKeys(const std::string& name) {
  std::vector<Step> steps = {Key(keys::F(3))};
  for (const Step& s : Typed(name)) steps.push_back(s);
  steps.push_back(Key(keys::kEnter));
  return steps;
}

// A link `name` to `target` made by another user in a sticky world-writable folder `s`.
void PlantInShared(const std::string& target, const std::string& name) {
  ASSERT_EQ(chmod(".", 0755), 0);
  if (!fs::exists("s")) {
    ASSERT_EQ(mkdir("s", 0777), 0);
    ASSERT_EQ(chmod("s", 01777), 0);
  }
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0)
      _exit(125);
    _exit(symlink(target.c_str(), name.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SafeWrite, AnotherUsersLinkIsNeverWrittenThroughByF2SaveAsOrF5) {
  if (geteuid() != 0) GTEST_SKIP() << "another user is made with setresuid, which needs root";
  WriteFile("secret.txt", "the clerk's secret");
  tenants::AddTenants(1);
  const std::string receipt = ReceiptName(*reg.fdist);
  PlantInShared("../secret.txt", "s/new.dat");
  PlantInShared("../secret.txt", "s/" + receipt);
  const std::string refused = "Ссылка принадлежит другому пользователю";
  const auto boxShown = [&] { return Check([&] { EXPECT_TRUE(Shows(refused)) << ScreenText(); }); };
  // the first F2 to a name given at the start, Save As to it, F5 in that folder
  tenants::StartDesktop();
  tenants::ShowRegister();
  std::strcpy(reg.fname, "s/new.dat");
  UseScript(Script(boxShown(), Key(keys::kEsc)));
  Save(program);
  EXPECT_TRUE(ScriptDone());
  UseScript(Script(Typed("s/new.dat"), Key(keys::kEnter), boxShown(), Key(keys::kEsc)));
  SaveAs(program);
  EXPECT_TRUE(ScriptDone());
  // F5: a link at the receipt's name to a file that is no receipt of this tenant is kept
  // like any other file, and the receipt takes the next name, without a word
  ASSERT_EQ(chdir("s"), 0);
  UseScript(Script());
  GenerateSchet(program);
  EXPECT_TRUE(ScriptDone());
  EXPECT_TRUE(fs::is_symlink(receipt));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(NumberedReceiptName(receipt, 2))));
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(ReadFile("secret.txt"), "the clerk's secret");
  // a link to this tenant's own receipt would be a reprint, but it is another user's link:
  // refused, with the box
  const std::string own = ReceiptText(*reg.fdist, 1);
  WriteFile("own.txt", own);
  fs::remove("s/" + receipt);
  fs::remove("s/" + NumberedReceiptName(receipt, 2));
  PlantInShared("../own.txt", "s/" + receipt);
  ASSERT_EQ(chdir("s"), 0);
  UseScript(Script(boxShown(), Key(keys::kEsc)));
  GenerateSchet(program);
  EXPECT_TRUE(ScriptDone());
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(ReadFile("own.txt"), own);
}

// A second process flips the register's name between an identical copy and a link to
// another file while F2 is pressed again and again: the other file is never written.
TEST_F(SafeWrite, ANameFlippedBetweenACopyAndALinkNeverGetsTheOtherFileWritten) {
  tenants::AddTenants(2);
  tenants::StartDesktop();
  std::strcpy(reg.fname, "reg.dat");
  UseScript(Script());
  Save(program);
  const std::string bytes = ReadFile("reg.dat");
  WriteFile("other.dat", "another file");
  struct stat otherBefore {};
  ASSERT_EQ(stat("other.dat", &otherBefore), 0);
  const pid_t flipper = fork();
  if (flipper == 0) {
    for (;;) {
      std::ofstream("copy.tmp", std::ios::binary) << bytes;
      std::rename("copy.tmp", "reg.dat");
      (void)symlink("other.dat", "link.tmp");
      std::rename("link.tmp", "reg.dat");
    }
  }
  std::vector<Step> escapes(2000, Key(keys::kEsc));
  UseScript(Script(escapes));
  for (int i = 0; i < 300; ++i) Save(program);
  kill(flipper, SIGKILL);
  waitpid(flipper, nullptr, 0);
  struct stat otherAfter {};
  ASSERT_EQ(stat("other.dat", &otherAfter), 0);
  EXPECT_EQ(ReadFile("other.dat"), "another file");
  EXPECT_EQ(otherAfter.st_ino, otherBefore.st_ino);
  EXPECT_EQ(otherAfter.st_mtim.tv_nsec, otherBefore.st_mtim.tv_nsec);
}

// An in-place save cut off by the program's death: the next Open asks, Y gives the old
// register back, N keeps what the file holds and forgets the kept bytes.
TEST_F(SafeWrite, AnInPlaceSaveCutOffIsOfferedBackAtTheNextOpen) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Y" : "N");
    FreshProgram();
    tenants::AddTenants(2);
    const std::string old = EncodeRegister(reg);
    DeleteSpisok(reg);
    reg.maxRec = 0;
    WriteFile("reg.dat", old);
    const pid_t writer = fork();
    if (writer == 0) {
      // the folder refuses the new file, and the program dies at the first byte in place
      sys::SetFault([](const char* call, const sys::Attempt&) {
        static bool refused = false, kept = false;
        if (!refused && std::strcmp(call, "openat") == 0) return refused = true, EACCES;
        if (std::strcmp(call, "renameat") == 0) kept = true;
        if (kept && std::strcmp(call, "pwrite") == 0) _exit(9);
        return 0;
      });
      WriteNamedFile("reg.dat", std::string(500, 'x'));
      _exit(0);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    // half written: the count of the new bytes, the records of the old
    const std::string mixed = std::string(2, '\0') + old.substr(2);
    {
      std::fstream half("reg.dat", std::ios::in | std::ios::out | std::ios::binary);
      half << mixed.substr(0, 2);
    }
    RunProgram(Script(OpenKeys("reg.dat"),
                      Check([] { EXPECT_TRUE(Shows("Вернуть прежнее содержимое? (Y/N)")) << ScreenText(); }),
                      Key(yes ? 'y' : 'n'), Check([&] {
                        EXPECT_EQ(reg.maxRec, yes ? 2 : 0) << "the register as the file now holds it";
                        EXPECT_FALSE(Shows("Вернуть"));
                      }),
                      // the file kept as it is counts 0 before its 2 records, and says so
                      yes ? Check([] {}) : Key(keys::kEsc), Key(keys::Alt('x'))));
    EXPECT_EQ(ReadFile("reg.dat"), yes ? old : mixed);
    struct stat st {};
    ASSERT_EQ(stat("reg.dat", &st), 0);
    EXPECT_FALSE(HasInterruptedWrite(st));
  }
}

// A failed in-place save puts the old bytes back and says so; the next F2 saves at once,
// without taking the file for another program's.
TEST_F(SafeWrite, AFailedInPlaceSaveIsToldAndTheNextF2SavesNormally) {
  tenants::AddTenants(2);
  const std::string old = EncodeRegister(reg);
  DeleteSpisok(reg);
  reg.maxRec = 0;
  WriteFile("reg.dat", old);
  static int fsyncs = 0;
  fsyncs = 0;
  RunProgram(Script(OpenKeys("reg.dat"), Check([] {
                      tenants::AddTenant(tenants::Numbered(3));
                      sys::SetFault([](const char* call, const sys::Attempt&) {
                        static bool refused = false;
                        if (!refused && std::strcmp(call, "openat") == 0) return refused = true, EACCES;
                        return std::strcmp(call, "fsync") == 0 && ++fsyncs == 2 ? EIO : 0;
                      });
                    }),
                    Key(keys::F(2)), Check([&] {
                      EXPECT_TRUE(Shows("Не удалось сохранить реестр в файл")) << ScreenText();
                      EXPECT_EQ(ReadFile("reg.dat"), old);
                      sys::SetFault(nullptr);
                    }),
                    Key(keys::kEsc), Key(keys::F(2)), Check([] {
                      EXPECT_FALSE(Shows("Файл изменён другой программой")) << ScreenText();
                      EXPECT_FALSE(reg.unsaved);
                    }),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat").size(), 2u + 3 * 96);
  EXPECT_FALSE(fs::exists("reg.dat.save"));
}

}  // namespace

// F2 of a register written in several pieces, the next made while the last is written: a
// full disk at any of the writes is told in the box, and the file is as it was; the next F2
// saves it whole.
TEST_F(SafeWrite, AFullDiskAtAnyPieceOfABigSaveIsToldAndLeavesTheFileAsItWas) {
  tenants::AddTenants(8000);  // about 750 KiB: three pieces
  const std::string old = EncodeRegister(reg);
  DeleteSpisok(reg);
  reg.maxRec = 0;
  WriteFile("reg.dat", old);
  static int writes = 0, failAt = 0;
  for (failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE("the write of piece " + std::to_string(failAt));
    FreshProgram();
    std::string saved;
    RunProgram(Script(OpenKeys("reg.dat"), Check([&] {
                        tenants::AddTenant(tenants::Numbered(9000));
                        saved = EncodeRegister(reg);
                        writes = 0;
                        sys::SetFault([](const char* call, const sys::Attempt&) {
                          return std::strcmp(call, "pwrite") == 0 && ++writes == failAt ? ENOSPC : 0;
                        });
                      }),
                      Key(keys::F(2)), Check([&] {
                        EXPECT_TRUE(Shows("Не удалось сохранить реестр в файл")) << ScreenText();
                        EXPECT_TRUE(Shows("Нет места на диске")) << ScreenText();
                        EXPECT_EQ(writes, failAt) << "the save did not reach the write that fails";
                        EXPECT_EQ(ReadFile("reg.dat"), old);
                        EXPECT_TRUE(reg.unsaved);
                        sys::SetFault(nullptr);
                      }),
                      Key(keys::kEsc), Key(keys::F(2)), Check([&] {
                        EXPECT_FALSE(reg.unsaved);
                        EXPECT_EQ(ReadFile("reg.dat"), saved);
                      }),
                      Key(keys::Alt('x'))));
    WriteFile("reg.dat", old);
    for (const auto& e : fs::directory_iterator("."))
      EXPECT_TRUE(e.path().filename() == "reg.dat" || e.path().filename() == "state") << e.path() << " left";
  }
}
