// The companion's output files: written beside and renamed, "-" for standard output, an
// existing file replaced only when asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "companion.h"
#include "shell.h"

using namespace companion;

namespace {

// Runs WriteOutput(name, bytes, force) against names of different kinds, in a folder that starts
// empty for each test. The tests judge it by the returned bool, by the text captured from standard
// error, and by what stands in the folder afterwards, where a leftover temporary file would show
// up as an extra entry. A capture has to begin before the call it covers, because the messages go
// to this process's own stderr.
class OutputFile : public InTempDir {};

TEST_F(OutputFile, ANewFileIsWrittenWholeAndNothingElseIsLeft) {
  EXPECT_TRUE(WriteOutput("out.dat", "bytes", false));
  EXPECT_EQ(ReadFile("out.dat"), "bytes");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.dat"});
}

TEST_F(OutputFile, AnExistingFileIsKeptUnlessReplacingIsAsked) {
  WriteFile("reg.dat", "old register");
  // 0640 differs from 0644, which a new file gets under the common umask 022, so the mode check
  // below can tell kept permissions from default ones.
  chmod("reg.dat", 0640);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteOutput("reg.dat", "new", false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tenants-file: reg.dat: exists; --force replaces it\n");
  EXPECT_EQ(ReadFile("reg.dat"), "old register");
  EXPECT_EQ(Entries(), std::vector<std::string>{"reg.dat"}) << "no temporary file is left";

  EXPECT_TRUE(WriteOutput("reg.dat", "new", true));
  EXPECT_EQ(ReadFile("reg.dat"), "new");
  struct stat st {};
  ASSERT_EQ(stat("reg.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
  EXPECT_EQ(Entries(), std::vector<std::string>{"reg.dat"});
}

// Only a file is kept unless --force: a device takes the bytes, a folder and a write-protected
// file are told as such, asked or not.
TEST_F(OutputFile, WhatStandsAtTheNameDecidesWhetherForceMatters) {
  ASSERT_EQ(mkdir("folder", 0700), 0);
  WriteFile("kept.dat", "kept");
  chmod("kept.dat", 0444);
  // The link leads to a read-only file. Without force its existence is reported first; with force
  // the write protection still refuses it.
  ASSERT_EQ(symlink("kept.dat", "link.dat"), 0);
  // The target does not exist, so a check that follows the link would find nothing there.
  ASSERT_EQ(symlink("nowhere.dat", "dangling.dat"), 0);
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "no --force");
    EXPECT_TRUE(WriteOutput("/dev/null", "bytes", force));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteOutput("folder", "bytes", force));
    EXPECT_FALSE(WriteOutput("link.dat", "bytes", force));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tenants-file: folder: Is a directory\n" +
                  std::string(force ? "tenants-file: link.dat: is write-protected, and is never replaced\n"
                                    : "tenants-file: link.dat: exists; --force replaces it\n"));
    EXPECT_EQ(ReadFile("kept.dat"), "kept");
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteOutput("dangling.dat", "bytes", false)) << "a link is something at the name";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tenants-file: dangling.dat: exists; --force replaces it\n");
  EXPECT_TRUE(WriteOutput("dangling.dat", "bytes", true));
  EXPECT_EQ(ReadFile("dangling.dat"), "bytes");
}

TEST_F(OutputFile, AFailedWriteLeavesNothingAndSaysWhy) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteOutput("no/such/dir/out.dat", "bytes", true));
  EXPECT_FALSE(WriteOutput("no/such/dir/out.dat", "bytes", false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tenants-file: no/such/dir/out.dat: No such file or directory\n"
            "tenants-file: no/such/dir/out.dat: No such file or directory\n");
  EXPECT_TRUE(Entries().empty());
}

// A FIFO (or a device) at the name is no file to replace: the bytes go to it, and it stays.
TEST_F(OutputFile, AFifoGetsTheBytesAndStaysAFifo) {
  ASSERT_EQ(mkfifo("out.pipe", 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteOutput("out.pipe", "bytes", true)) << "no reader: told, not hung";
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  std::future<std::string> reader = std::async(std::launch::async, [] {
    // Opening a FIFO for reading blocks until some writer opens it, so this has to run on another
    // thread than WriteOutput.
    const int fd = ::open("out.pipe", O_RDONLY | O_CLOEXEC);
    std::string got;
    char buf[256];
    // The read returns 0 once the last writer has closed the FIFO, which ends the loop; a failed
    // open skips it and gives an empty string.
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
    return got;
  });
  // the writer's open fails until the reader has the FIFO open
  bool written = false;
  // At most 500 tries with 10 ms between them, about five seconds; each try captures its own
  // stderr so that the expected refusals stay out of the test's output.
  for (int tries = 0; tries < 500 && !written; ++tries) {
    testing::internal::CaptureStderr();
    written = WriteOutput("out.pipe", "bytes", true);
    testing::internal::GetCapturedStderr();
    if (!written) usleep(10000);
  }
  EXPECT_TRUE(written);
  // Without any writer the reader would stay blocked in open and reader.get() would hang. On Linux
  // O_RDWR opens a FIFO without waiting and counts as a writer; closing it gives the reader its
  // end of file, and the test then fails on the empty string.
  if (!written) ::close(::open("out.pipe", O_RDWR | O_CLOEXEC));  // lets the reader end
  EXPECT_EQ(reader.get(), "bytes");
  struct stat st {};
  ASSERT_EQ(lstat("out.pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced by a file";
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.pipe"});
}

TEST_F(OutputFile, DashIsStandardOutput) {
  testing::internal::CaptureStdout();
  // Force is false, and the empty folder afterwards shows that no file named "-" was made.
  EXPECT_TRUE(WriteOutput("-", "to stdout", false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout");
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
