// other_process.h: another program, played by a child process that takes something (a lock,
// a journal) and holds it until the test lets it go, for the tests of what a program does
// with what another one holds.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

class OtherProcess {
 public:
  // Forks; the child runs `take`, says whether it took what it takes, and then holds it,
  // doing nothing, until release() or kill() or the end of this object.
  explicit OtherProcess(const std::function<bool()>& take) {
    // `done` is a socket pair so that letting the child go can be sent with MSG_NOSIGNAL: a
    // child already gone (killed, or dead of a fault in `take`) is EPIPE, never a SIGPIPE
    // that would end the whole test binary.
    int ready[2], done[2];
    if (pipe(ready) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, done) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const char said = take() ? '1' : '0';
      (void)!write(ready[1], &said, 1);
      char c;
      (void)!read(done[0], &c, 1);
      _exit(0);
    }
    char said = 0;
    held_ = pid_ > 0 && read(ready[0], &said, 1) == 1 && said == '1';
    done_ = done[1];
    for (int fd : {ready[0], ready[1], done[0]}) close(fd);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;
  ~OtherProcess() { release(); }

  // Whether the child took what it takes, and holds it now.
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

  // The child ends as a program that quits, and is waited for.
  void release() {
    if (done_ >= 0) {
      (void)!send(done_, "x", 1, MSG_NOSIGNAL);
      close(done_);
      done_ = -1;
    }
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The child ends where it stands, as a program killed or a power cut would end it.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    release();
  }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool held_ = false;
};
