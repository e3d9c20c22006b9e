// A register or CSV named as a pipe: read when a program writes to it, given up with a
// message when none does or when its writer stops; a device is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "companion.h"

using namespace companion;

namespace {

class PipeInput : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    ASSERT_EQ(mkfifo("reg.pipe", 0600), 0);
  }
  void TearDown() override {
    unsetenv("TENANTS_PIPE_WAIT");
    InTempDir::TearDown();
  }
};

// Runs tenants-file while a writer, once the FIFO has its reader, sends `bytes` and then
// closes it; without `bytes` no writer comes. A run still going after a long while is let
// go (a writer comes and goes), so that a reader that blocks fails the test instead of
// hanging it.
Result WithWriter(const std::vector<std::string>& args, const std::string* bytes) {
  std::atomic<bool> done{false};
  std::thread writer([&] {
    int fd = -1;
    for (int ms = 0; !done && fd < 0; ++ms) {
      if (bytes != nullptr || ms > 30000) fd = ::open("reg.pipe", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) usleep(1000);
    }
    if (fd < 0) return;
    if (bytes != nullptr && write(fd, bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size()))
      ADD_FAILURE() << "the register did not fit into the pipe";
    ::close(fd);
  });
  Result run = Tool(args);
  done = true;
  writer.join();
  return run;
}

TEST_F(PipeInput, EveryReaderOfAFifoThatNoProgramWritesToGivesUp) {
  setenv("TENANTS_PIPE_WAIT", "0.1", 1);
  WriteFile("new.csv", "last_name\nИванов\n");
  const std::vector<std::vector<std::string>> commands = {
      {"check", "reg.pipe"},  {"check", "--repair", "-o", "out.dat", "reg.pipe"},
      {"list", "reg.pipe"},   {"show", "reg.pipe", "1"},
      {"stats", "reg.pipe"},  {"export", "reg.pipe"},
      {"receipts", "reg.pipe"}, {"import", "reg.pipe", "-o", "out.dat"},
      {"import", "--append", "new.csv", "-o", "reg.pipe"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Result run = WithWriter(args, nullptr);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tenants-file: reg.pipe: no program writes to the pipe (waited 0.1 s)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"new.csv", "reg.pipe"}));
  }
}

TEST_F(PipeInput, AFifoWithAWriterIsReadAsTheFile) {
  const std::string reg = RegisterOf({Numbered(1), Numbered(2)});
  WriteFile("reg.dat", reg);
  const Result fromFile = Tool({"list", "reg.dat"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  const Result fromPipe = WithWriter({"list", "reg.pipe"}, &reg);
  EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_EQ(fromPipe.out, fromFile.out);
  const Result csv = Tool({"export", "reg.dat"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const Result imported = WithWriter({"import", "reg.pipe", "-o", "new.dat"}, &csv.out);
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(ReadFile("new.dat"), reg) << "the CSV came through the pipe whole";
}

// The test holds the FIFO's writing end from before the run, silent after `sent`.
TEST_F(PipeInput, AWriterThatStopsHalfWayEndsTheRead) {
  setenv("TENANTS_PIPE_WAIT", "0.1", 1);
  const std::string reg = RegisterOf({Numbered(1), Numbered(2)});
  for (const std::string& sent : {std::string(), reg.substr(0, reg.size() / 2)}) {
    SCOPED_TRACE(sent.size());
    const int writer = ::open("reg.pipe", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    // a reader that blocks is let go after a long while: the writer goes
    std::atomic<bool> done{false};
    std::thread guard([&] {
      for (int ms = 0; !done && ms < 30000; ++ms) usleep(1000);
      ::close(writer);
    });
    const Result run = Tool({"check", "reg.pipe"});
    done = true;
    guard.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tenants-file: reg.pipe: nothing came through the pipe for 0.1 s\n");
  }
}

TEST_F(PipeInput, ADeviceNamedAsTheRegisterIsRefused) {
  const Result device = Tool({"check", "/dev/zero"});
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.err, "tenants-file: /dev/zero: not a regular file or pipe\n");
}

}  // namespace
