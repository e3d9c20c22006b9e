// Where a register name leads, and the writers' lock: one writer at a time, kept while the
// writer closes other descriptors, and blind to the lock a program holds on an open register.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"
#include "files/writer_lock.h"

namespace {

class WriterLockTest : public files::InTempDir {
 protected:
  void SetUp() override {
    files::InTempDir::SetUp();
    setenv("TENANTS_LOCK_WAIT", "0.05", 1);
  }
  void TearDown() override {
    unsetenv("TENANTS_LOCK_WAIT");
    files::InTempDir::TearDown();
  }
};

TEST_F(WriterLockTest, NamesThatLeadToOneFileAreOnePlace) {
  files::WriteFile("reg.dat", "x");
  ASSERT_EQ(mkdir("d", 0755), 0);
  ASSERT_EQ(symlink("reg.dat", "link.dat"), 0);
  ASSERT_EQ(symlink("..", "d/up"), 0);
  const RegisterPlace place = PlaceOf("reg.dat");
  ASSERT_TRUE(place.found);
  EXPECT_EQ(place.name, "reg.dat");
  for (const std::string& name :
       std::vector<std::string>{"./reg.dat", dir + "/reg.dat", "link.dat", "d/../reg.dat", "d/up/reg.dat"})
    EXPECT_TRUE(SamePlace(PlaceOf(name), place)) << name;
  for (const char* name : {"d/reg.dat", "other.dat", "reg.dat2"})
    EXPECT_FALSE(SamePlace(PlaceOf(name), place)) << name;
  // no file yet: the folder and the name
  const RegisterPlace missing = PlaceOf("d/up/new.dat");
  ASSERT_TRUE(missing.found);
  EXPECT_EQ(missing.name, "new.dat");
  EXPECT_TRUE(SamePlace(missing, PlaceOf("new.dat")));
  EXPECT_FALSE(PlaceOf("nowhere/reg.dat").found);
  EXPECT_FALSE(PlaceOf("").found);
}

TEST_F(WriterLockTest, OneWriterAtATimeAndTheNextOnceItIsReleased) {
  files::WriteFile("reg.dat", "x");
  WriterLock first;
  ASSERT_TRUE(first.take("reg.dat"));
  EXPECT_TRUE(first.held());
  {
    WriterLock second;
    errno = 0;
    EXPECT_FALSE(second.take("./reg.dat"));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_FALSE(second.held());
    EXPECT_FALSE(second.take("new.dat")) << "a register not written yet, in the same folder";
  }
  first.release();
  WriterLock second;
  EXPECT_TRUE(second.take("reg.dat"));
}

// What the program does while it holds the lock (reads the file to hash it, writes it in
// place, opens the folder to make a new file) closes descriptors of both: the lock stays.
TEST_F(WriterLockTest, ClosingOtherDescriptorsOfTheFileOrFolderKeepsIt) {
  files::WriteFile("reg.dat", "x");
  WriterLock lock;
  ASSERT_TRUE(lock.take("reg.dat"));
  for (const char* name : {"reg.dat", "."}) close(open(name, O_RDONLY));
  WriterLock other;
  EXPECT_FALSE(other.take("reg.dat"));
}

// A program holds a POSIX lock on the register it has open; another program's writer lock
// neither waits for it nor takes it away.
TEST_F(WriterLockTest, DoesNotMeetTheLockOfAnOpenRegister) {
  files::WriteFile("reg.dat", "x");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open("reg.dat", O_RDWR);
    struct flock open {};
    open.l_type = F_WRLCK;
    open.l_whence = SEEK_SET;
    const bool locked = fd >= 0 && fcntl(fd, F_SETLK, &open) == 0;
    WriterLock writer;
    const bool took = writer.take("reg.dat");
    writer.release();
    (void)!write(ready[1], locked && took ? "1" : "0", 1);
    char c;
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, '1') << "the child took both";
  WriterLock writer;
  EXPECT_TRUE(writer.take("reg.dat")) << "while the child holds its register open";
  const int fd = open("reg.dat", O_RDWR);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_pid, child) << "the open register's lock is still the child's";
  close(fd);
  (void)!write(done[1], "x", 1);
  waitpid(child, nullptr, 0);
  for (int f : {ready[0], ready[1], done[0], done[1]}) close(f);
}

TEST_F(WriterLockTest, NothingToLockLetsTheWriteGoAheadAndTellIt) {
  WriterLock lock;
  EXPECT_TRUE(lock.take("nowhere/reg.dat")) << "the write itself fails and says why";
  EXPECT_FALSE(lock.held());
}

}  // namespace
