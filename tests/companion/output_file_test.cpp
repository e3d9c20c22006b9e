// The companion's output files: written beside and renamed, "-" for standard output, an
// existing file replaced only when asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "companion.h"
#include "shell.h"

using namespace companion;

namespace {

class OutputFile : public InTempDir {};

TEST_F(OutputFile, ANewFileIsWrittenWholeAndNothingElseIsLeft) {
  EXPECT_TRUE(WriteOutput("out.dat", "bytes", false));
  EXPECT_EQ(ReadFile("out.dat"), "bytes");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.dat"});
}

TEST_F(OutputFile, AnExistingFileIsKeptUnlessReplacingIsAsked) {
  WriteFile("reg.dat", "old register");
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

TEST_F(OutputFile, AFailedWriteLeavesNothingAndSaysWhy) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteOutput("no/such/dir/out.dat", "bytes", true));
  EXPECT_FALSE(WriteOutput("no/such/dir/out.dat", "bytes", false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tenants-file: no/such/dir/out.dat: No such file or directory\n"
            "tenants-file: no/such/dir/out.dat: No such file or directory\n");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(OutputFile, DashIsStandardOutput) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WriteOutput("-", "to stdout", false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout");
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
