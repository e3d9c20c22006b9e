// tenants-file's writers in a shared folder: another user's link is refused by every
// command that writes, a FIFO neither hangs a reader nor a writer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "companion.h"

using namespace companion;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 4243;

class SafeWrite : public InTempDir {};

TEST_F(SafeWrite, AnotherUsersLinkIsRefusedByEveryCommandThatWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "another user is made with setresuid, which needs root";
  WriteFile("reg.dat", RegisterOf({Numbered(1)}));
  ASSERT_EQ(Tool({"export", "reg.dat", "-o", "list.csv"}).status, 0);
  WriteFile("secret.txt", "the clerk's secret");
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(mkdir("s", 0777), 0);
  ASSERT_EQ(chmod("s", 01777), 0);
  const std::vector<std::string> names = {"s/Фамилия1.txt", "s/new.dat", "s/new.csv"};
  for (const std::string& name : names) {
    const pid_t child = fork();
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0)
        _exit(125);
      _exit(symlink("../secret.txt", name.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // a receipt keeps any file at its name that is not its own receipt, a link too: it takes
  // the next name and says what it kept
  const Result receipts = Tool({"receipts", "reg.dat", "-d", "s"});
  EXPECT_EQ(receipts.status, 0) << receipts.err;
  EXPECT_NE(receipts.err.find("s/Фамилия1.txt: a symbolic link owned by another user, kept"), std::string::npos)
      << receipts.err;
  EXPECT_TRUE(fs::is_symlink("s/Фамилия1.txt"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("s/Фамилия1.2.txt")));
  struct Run {
    std::vector<std::string> args;
    bool toldAsLink;  // false where the name may first be refused as an existing file
  };
  const std::vector<Run> runs = {
      {{"import", "list.csv", "-o", "s/new.dat", "--force"}, true},
      {{"check", "--repair", "-o", "s/new.dat", "--force", "reg.dat"}, true},
      {{"export", "reg.dat", "-o", "s/new.csv"}, false},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args[0]);
    const Result r = Tool(run.args);
    EXPECT_EQ(r.status, 1) << r.err;
    if (run.toldAsLink) {
      EXPECT_NE(r.err.find("a symbolic link owned by another user; not followed"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFile("secret.txt"), "the clerk's secret");
  }
}

// A write in place keeps its old bytes in the state folder first: a state folder that is
// not the user's own is not used, so the write fails with nothing changed, and says why.
TEST_F(SafeWrite, AWriteInPlaceFailsWhereTheStateFolderIsNotTheUsersOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "another user is made with setresuid, which needs root";
  WriteFile("reg.dat", RegisterOf({Numbered(1)}));
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(chmod("reg.dat", 0644), 0);
  ASSERT_EQ(mkdir("ro", 0755), 0);
  WriteFile("ro/list.csv", "old");
  ASSERT_EQ(chown("ro/list.csv", kOther, kOther), 0);
  ASSERT_EQ(chmod("ro", 0555), 0);
  // the state folder is root's, and the clerk may reach it
  ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((state + "/tenants").c_str(), 0755), 0);
  // the build may lie in a home only its owner enters: the clerk runs a copy in a folder
  // anyone may enter
  const files::TempDir bin{files::TempDir::kFolder, "file-bin"};
  ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
  const std::string copy = bin.path() + "/tenants-file";
  fs::copy_file(TENANTS_FILE_BINARY, copy);
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0)
      _exit(125);
    const Result r = Tool({"export", "reg.dat", "-o", "ro/list.csv", "--force"}, "", copy);
    const bool told = r.err.find("the state folder " + state + "/tenants for the copy of a write in place is not used: "
                                 "owned by another user") != std::string::npos;
    if (!told) fprintf(stderr, "%s", r.err.c_str());
    _exit(r.status == 1 && told ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile("ro/list.csv"), "old");
  chmod("ro", 0755);
  fs::remove_all(state);
}

TEST_F(SafeWrite, AFifoNeitherHoldsACheckNorAWrite) {
  setenv("TENANTS_PIPE_WAIT", "0.2", 1);
  ASSERT_EQ(mkfifo("pipe.dat", 0644), 0);
  const Result check = Tool({"check", "pipe.dat"});
  EXPECT_EQ(check.status, 1) << "no writer: told, after the wait";
  EXPECT_NE(check.err.find("no program writes to the pipe"), std::string::npos) << check.err;
  WriteFile("reg.dat", RegisterOf({Numbered(1)}));
  const Result repair = Tool({"check", "--repair", "-o", "pipe.dat", "--force", "reg.dat"});
  EXPECT_EQ(repair.status, 1);
  EXPECT_NE(repair.err.find("pipe.dat: a FIFO that no program reads; not written"), std::string::npos) << repair.err;
  // receipts are never written to a FIFO at a receipt's name: it is kept, and the receipt
  // takes the next name
  ASSERT_EQ(mkfifo("Фамилия1.txt", 0644), 0);
  const Result receipts = Tool({"receipts", "reg.dat"});
  EXPECT_EQ(receipts.status, 0) << receipts.err;
  EXPECT_NE(receipts.err.find("Фамилия1.txt: not a file, kept"), std::string::npos) << receipts.err;
  EXPECT_TRUE(fs::is_fifo("Фамилия1.txt"));
  EXPECT_TRUE(fs::is_regular_file("Фамилия1.2.txt"));
  unsetenv("TENANTS_PIPE_WAIT");
}

// A reader that opens the FIFO and never reads: the write gives up after TENANTS_WRITE_WAIT
// and says how long it waited.
TEST_F(SafeWrite, AStalledReaderIsGivenUpAfterTheWriteWait) {
  setenv("TENANTS_WRITE_WAIT", "0.2", 1);
  WriteFile("reg.dat", RegisterOf(std::vector<Tenant>(200, Numbered(1))));
  ASSERT_EQ(mkfifo("pipe.csv", 0644), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    const int fd = open("pipe.csv", O_RDONLY | O_NONBLOCK);
    if (fd < 0 || fcntl(fd, F_SETPIPE_SZ, 4096) < 0) _exit(2);  // one page: the list cannot fit
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  close(ready[1]);
  const Result r = Tool({"export", "reg.dat", "-o", "pipe.csv", "--force"});
  kill(reader, SIGKILL);
  waitpid(reader, nullptr, 0);
  unsetenv("TENANTS_WRITE_WAIT");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("pipe.csv: took nothing for 0.2 seconds; write given up"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_fifo("pipe.csv"));
}

}  // namespace
