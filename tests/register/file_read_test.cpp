// Reading a named file or standard input: what is refused, and a FIFO's writer that never
// comes, stays silent, stops half way or comes and goes, each ending the read in bounds.
#include "files/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files.h"

namespace {

using Failure = InputFile::Failure;

// Short enough for a test, while the writers below are never that slow in earnest.
constexpr int kShortWait = 100;

class FileRead : public files::InTempDir {};

// Everything the reader gives until its end or failure.
std::string ReadAll(InputFile& in) {
  std::string got;
  char buf[7];  // small: the bytes arrive in many reads
  for (ssize_t n; (n = in.read(buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

int OpenWriter(const char* fifo) { return ::open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC); }

TEST_F(FileRead, ARegularFileIsReadWhole) {
  files::WriteFile("reg.dat", "register bytes");
  InputFile in;
  ASSERT_TRUE(in.open("reg.dat"));
  EXPECT_TRUE(in.regular());
  EXPECT_EQ(ReadAll(in), "register bytes");
  EXPECT_EQ(in.failure(), Failure::kNone);
}

TEST_F(FileRead, DevicesTerminalsSocketsAndFoldersAreRefused) {
  int master = -1, slave = -1;
  char tty[256] = "";
  ASSERT_EQ(openpty(&master, &slave, tty, nullptr, nullptr), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "sock");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(mkdir("folder", 0700), 0);
  struct Case {
    std::string path;
    Failure failure;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"/dev/null", Failure::kNotFileOrPipe, "not a regular file or pipe"},
      {"/dev/zero", Failure::kNotFileOrPipe, "not a regular file or pipe"},
      {tty, Failure::kNotFileOrPipe, "not a regular file or pipe"},
      {"sock", Failure::kNotFileOrPipe, "not a regular file or pipe"},
      {"folder", Failure::kSystem, std::strerror(EISDIR)},
      {"missing.dat", Failure::kSystem, std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    InputFile in;
    EXPECT_FALSE(in.open(c.path));
    EXPECT_EQ(in.failure(), c.failure);
    EXPECT_EQ(in.failureText(), c.text);
    char byte;
    EXPECT_EQ(in.read(&byte, 1), -1);
  }
  ::close(sock);
  ::close(slave);
  ::close(master);
}

// Nobody types a register; a table someone may.
TEST_F(FileRead, AStandardInputTerminalIsReadOnlyForTypedText) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int saved = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
  InputFile reg, table;
  const bool regOpened = reg.useStandardInput(false);
  const bool tableOpened = table.useStandardInput(true);
  dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(slave);
  ::close(master);
  EXPECT_FALSE(regOpened);
  EXPECT_EQ(reg.failure(), Failure::kTerminal);
  EXPECT_TRUE(tableOpened);
}

TEST_F(FileRead, AFifoThatNoProgramWritesToEndsTheFirstReadInItsWait) {
  ASSERT_EQ(mkfifo("reg.pipe", 0600), 0);
  InputFile in;
  ASSERT_TRUE(in.open("reg.pipe", kShortWait)) << "the open waits for no writer";
  EXPECT_FALSE(in.regular());
  char byte;
  EXPECT_EQ(in.read(&byte, 1), -1);
  EXPECT_EQ(in.failure(), Failure::kNoWriter);
  EXPECT_EQ(in.failureText(), "no program writes to the pipe (waited 0.1 s)");
}

// A writer there but silent is told apart from none: it stalls.
TEST_F(FileRead, AFifoWriterThatSendsNothingOrStopsHalfWayStalls) {
  ASSERT_EQ(mkfifo("reg.pipe", 0600), 0);
  for (const std::string sent : {"", "half a register"}) {
    SCOPED_TRACE(sent);
    InputFile in;
    ASSERT_TRUE(in.open("reg.pipe", kShortWait));
    const int writer = OpenWriter("reg.pipe");
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    EXPECT_EQ(ReadAll(in), sent);
    EXPECT_EQ(in.failure(), Failure::kStalled);
    EXPECT_EQ(in.failureText(), "nothing came through the pipe for 0.1 s");
    ::close(writer);
  }
}

// However the writer's open, bytes and close fall against the reads, the reader gets all
// of the bytes and then the end; one that goes without a byte is an empty file.
TEST_F(FileRead, AFifoWriterThatComesAndGoesGivesItsBytesAndTheEnd) {
  ASSERT_EQ(mkfifo("reg.pipe", 0600), 0);
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(i * 31);
  for (const std::string& sent : {std::string(), bytes}) {
    SCOPED_TRACE(sent.size());
    InputFile in;
    ASSERT_TRUE(in.open("reg.pipe", 60000));
    std::thread writer([&sent] {
      const int fd = ::open("reg.pipe", O_WRONLY | O_CLOEXEC);
      for (std::size_t at = 0; fd >= 0 && at < sent.size(); at += 1000)
        if (write(fd, sent.data() + at, std::min<std::size_t>(1000, sent.size() - at)) < 0) break;
      if (fd >= 0) ::close(fd);
    });
    EXPECT_EQ(ReadAll(in), sent);
    EXPECT_EQ(in.failure(), Failure::kNone);
    writer.join();
  }
}

}  // namespace
