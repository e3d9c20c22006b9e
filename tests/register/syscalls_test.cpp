// The table of calls: the hook sees each call that may change a disk by its name and what it
// is given, fails it with its errno, and is not asked about an open that only reads.
#include "files/syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "files.h"

namespace {

struct Seen {
  std::string name;
  // The attempt's data and path are pointers into the caller's memory. The test can look at them
  // later because its buffer and the name literals outlive the calls.
  sys::Attempt attempt;
};
std::vector<Seen> seen;

// The value returned becomes the errno of the failed call.
int failEverything(const char* call, const sys::Attempt& attempt) {
  seen.push_back({call, attempt});
  return EIO;
}

class Syscalls : public ::testing::Test {
 protected:
  void SetUp() override { seen.clear(); }
  // The hook outlives the test object unless it is removed, also when an ASSERT ends the test
  // early.
  void TearDown() override { sys::SetFault(nullptr); }
  files::TempDir temp{files::TempDir::kFolder, "syscalls"};
  const std::string dir = temp.path();
};

TEST_F(Syscalls, TheHookFailsEachCallByItsNameAndIsNotAskedAboutAnOpenThatOnlyReads) {
  const std::string file = dir + "/f";
  // Opened before the hook is set, since an open with O_CREAT would be failed by it.
  const int fd = sys::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << "without a hook the call is made";
  sys::SetFault(failEverything);

  const int reading = sys::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(reading, 0);
  const int folder = sys::openat(AT_FDCWD, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(folder, 0);
  EXPECT_TRUE(seen.empty()) << seen.front().name;

  const char bytes[] = "abc";
  // The calls are made while the array is initialised, and a braced list is evaluated from left to
  // right, so seen[i] belongs to cases[i]. The openat is O_RDONLY but may create a file, so the
  // hook is asked about it.
  struct Case {
    const char* name;
    int result;
  } cases[] = {
      {"open", sys::open(file.c_str(), O_WRONLY | O_CLOEXEC)},
      {"openat", sys::openat(folder, "g", O_RDONLY | O_CREAT | O_CLOEXEC, 0600)},
      {"pwrite", static_cast<int>(sys::pwrite(fd, bytes, 3, 7))},
      {"fsync-folder", sys::fsyncFolder(folder)},
      {"fdatasync", sys::fdatasync(fd)},
      {"renameat", sys::renameat(folder, "f", folder, "h")},
      {"unlinkat", sys::unlinkat(folder, "f")},
      {"ftruncate", sys::ftruncate(fd, 0)},
      {"flock", sys::flock(fd, LOCK_EX | LOCK_NB)},
  };
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(seen[i].name, cases[i].name);
    EXPECT_EQ(cases[i].result, -1);
  }
  EXPECT_EQ(errno, EIO);
  // what a write is given, for a hook that tears it
  EXPECT_EQ(seen[2].attempt.fd, fd);
  EXPECT_EQ(seen[2].attempt.data, bytes);
  EXPECT_EQ(seen[2].attempt.size, 3u);
  EXPECT_EQ(seen[2].attempt.offset, 7);
  // For a rename the hook is given the new name, "h", not the old one.
  EXPECT_STREQ(seen[5].attempt.path, "h");
  // The hook failed a rename, an unlink and a truncation of this file, and it is still there under
  // its old name.
  EXPECT_EQ(access((dir + "/f").c_str(), F_OK), 0) << "a failed call made nothing";

  // With the hook gone the same descriptors work, so the failures came from the hook and not from
  // the arguments.
  sys::SetFault(nullptr);
  EXPECT_EQ(sys::pwrite(fd, bytes, 3, 0), 3);
  EXPECT_EQ(sys::renameat(folder, "f", folder, "h"), 0);
  close(fd);
  close(reading);
  close(folder);
}

}  // namespace
