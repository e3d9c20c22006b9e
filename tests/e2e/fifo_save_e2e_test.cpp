// A register saved as a FIFO from the terminal: a reader that stalls, a reader that leaves
// and no reader at all are each told in a red box; the program lives on, and Alt-X ends it
// normally with the terminal given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "program/3_lists/record.h"
#include "register/register_file.h"
#include "register_files.h"
#include "vt.h"
#include "files.h"
#include "register/record_image.h"

using vt::Session;

namespace {

const std::string kDown = "\x1b[B";
const std::string kSaveAs = "\x1b" "f" + kDown + kDown + kDown + "\r";  // the File menu's fourth item
const std::string kEsc = "\x1b\x1b";      // Esc at once, without waiting for the Esc delay

// A register of `count` tenants Ivanov1, Ivanov2, ... as the program stores it: far more
// than the smallest pipe holds.
std::string registerOf(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("Ivanov" + std::to_string(i));
  return RegisterWith(names);
}

// A folder holding reg.dat and the FIFO pipe.dat, removed at the end.
struct Folder {
  Folder() {
    std::ofstream(path + "/reg.dat", std::ios::binary) << registerOf(200);
    EXPECT_EQ(mkfifo((path + "/pipe.dat").c_str(), 0600), 0);
  }
  files::TempDir temp{files::TempDir::kFolder, "fifo-save"};
  const std::string path = temp.path();
};

// A process that opens the FIFO for reading before the save, shrinks its pipe to one page,
// and reads `bytes` of it (-1: reads nothing, ever), then goes away. Ended with the object.
class Reader {
 public:
  Reader(const std::string& fifo, int bytes) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // without waiting for a writer
      if (fd < 0 || fcntl(fd, F_SETPIPE_SZ, 4096) < 0) _exit(2);
      (void)!::write(ready[1], "r", 1);
      if (bytes < 0)
        for (;;) pause();
      char buf[64];
      // until a writer comes, poll waits and a read would see an empty pipe
      for (int got = 0; got < bytes;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) continue;
        const ssize_t n = ::read(fd, buf, std::min<std::size_t>(sizeof buf, static_cast<std::size_t>(bytes - got)));
        if (n == 0) _exit(1);
        if (n > 0) got += static_cast<int>(n);
      }
      _exit(0);
    }
    char c = 0;
    ready_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~Reader() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

struct Case {
  const char* what;
  int readerTakes;         // bytes the reader reads before it leaves; -1 stalls; no reader: -2
  const char* writeWait;   // TENANTS_WRITE_WAIT, seconds
  const char* told;        // the box's last line
};

TEST(FifoSaveE2e, EachFifoFailureIsToldInARedBoxAndTheProgramEndsNormally) {
  // A long wait where the box must not wait for it: its showing within the harness's time
  // limit proves that the write did not.
  const std::vector<Case> cases = {
      {"a reader that reads nothing", -1, "0.5", "Устройство не принимает данные"},
      {"a reader that takes 100 bytes and leaves", 100, "600", "Читающая программа закрыла канал"},
      {"no reader at all", -2, "600", "Канал никто не читает"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    vt::Options o;
    o.dir = folder.path;
    o.args = {"reg.dat"};
    o.env = {{"TENANTS_WRITE_WAIT", c.writeWait}};
    Session s(o);
    ASSERT_TRUE(s.waitFor([&] { return vt::started(s) && screenHas(s, "Ivanov1 ") && !s.cursorVisible(); }));
    s.settle();
    const std::vector<std::string> before = wholeScreen(s);

    std::optional<Reader> reader;
    if (c.readerTakes != -2) {
      reader.emplace(folder.path + "/pipe.dat", c.readerTakes);
      ASSERT_TRUE(reader->ready());
    }
    s.send(kSaveAs);
    ASSERT_TRUE(s.waitFor([&] { return vt::cursorAt(s, 30, 9); })) << s.rowText(9);
    s.send("pipe.dat\r");
    ASSERT_TRUE(s.waitFor([&] {
      return screenHas(s, "Не удалось сохранить реестр в файл") && screenHas(s, "pipe.dat") && screenHas(s, c.told);
    })) << s.rowText(13) << "\n" << s.rowText(14);
    EXPECT_TRUE(redBoxAt(s, c.told));
    EXPECT_TRUE(s.running());
    s.send(kEsc);
    EXPECT_TRUE(s.waitFor([&] { return wholeScreen(s) == before; })) << s.rowText(13);

    s.send("\x1bx");
    const vt::Exit e = s.waitExit();
    EXPECT_TRUE(e.ended);
    EXPECT_FALSE(e.signalled) << "signal " << e.status;
    EXPECT_EQ(e.status, 0);
    EXPECT_FALSE(s.altScreen());
    EXPECT_TRUE(s.cursorVisible());
    EXPECT_EQ(vt::sanitizerReport(s.output()), "");
    EXPECT_TRUE(std::filesystem::is_fifo(folder.path + "/pipe.dat")) << "never replaced by a file";
  }
}

}  // namespace
