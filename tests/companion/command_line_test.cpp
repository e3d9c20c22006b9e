// The command line of tenants-file: help, version, exit statuses and messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "companion.h"

using namespace companion;

namespace {

// Runs the tenants-file program with chosen arguments and checks its exit status together with the
// stream the text goes to. Requested help and version text belongs on standard output with status
// 0, a wrong command line gives status 2 and a message on standard error alone, and output that
// fails gives status 1.
TEST(CommandLine, HelpAndVersionGoToStandardOutputWithStatus0) {
  const Result help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tenants-file"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("list"), std::string::npos) << "the commands are listed";
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const Result listHelp = Tool({"list", "--help"});
  EXPECT_EQ(listHelp.status, 0);
  EXPECT_NE(listHelp.out.find("Usage: tenants-file list"), std::string::npos) << listHelp.out;
  EXPECT_NE(listHelp.out.find("--count"), std::string::npos);

  const Result version = Tool({"--version"});
  EXPECT_EQ(version.status, 0);
  // With position 0, rfind can match only at the very start, so this demands a prefix.
  EXPECT_EQ(version.out.rfind("tenants-file ", 0), 0u) << version.out;
}

struct Usage {
  std::vector<std::string> args;
  std::string says;
};

TEST(CommandLine, AWrongCommandLineExits2WithAMessageOnStderr) {
  for (const Usage& c : std::vector<Usage>{
           {{}, "A subcommand is required"},
           {{"frob"}, "'frob' is not a command"},
           {{"list"}, "FILE is required"},
           {{"list", "a", "b"}, "not expected: b"},
           {{"list", "--frob", "a"}, "--frob"},
       }) {
    SCOPED_TRACE(c.says);
    const Result run = Tool(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("tenants-file: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAnError) {
  const std::string dir = testing::TempDir() + "tenants-file-full";
  WriteFile(dir, RegisterOf(std::vector<Tenant>{Numbered(1)}));
  // Writes to /dev/full fail with ENOSPC, which stands in for a full disk. The message is caught
  // in a file beside the register.
  const std::string command = std::string(TENANTS_FILE_BINARY) + " list " + dir + " >/dev/full 2>" + dir + ".err";
  const int status = std::system(command.c_str());
  // system() returns a wait status, and WEXITSTATUS has a meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(dir + ".err"), "tenants-file: standard output: No space left on device\n");
  std::remove(dir.c_str());
  std::remove((dir + ".err").c_str());
}

}  // namespace
