// print_server.h: a CUPS server of the test's own, started in a temporary folder with one
// queue on a file: device, reached through its own socket, and stopped at the end.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "files.h"

class PrintServer {
 public:
  // Starts cupsd in the foreground on its own configuration, makes the queue `queue` (the
  // default destination) whose jobs arrive as the file out(), and points CUPS_SERVER and
  // HOME at the server and a home of its own, so that nothing reaches a real printer.
  PrintServer();
  ~PrintServer();
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;

  bool started() const { return pid_ > 0 && !socket_.empty(); }
  // True while CUPS_SERVER and HOME are this server's and this test's: a test checks it
  // before anything is printed, and stops when it is not.
  bool ownsEnvironment() const;
  // The file the queue's jobs are written to.
  std::string out() const { return folder_ + "/out.pdf"; }
  const std::string& queue() const { return queue_; }
  // lpadmin, cupsenable, cupsdisable, cupsaccept, cupsreject, lpstat against this server;
  // the exit status, and standard output in `output`.
  int admin(const std::vector<std::string>& command, std::string* output = nullptr) const;
  // Waits (up to 30 s) until the queue holds no job that is not done.
  bool idle() const;
  // The job ids that the queue has finished (completed, cancelled or aborted).
  std::vector<std::string> finishedJobs() const;

 private:
  std::unique_ptr<files::TempDir> temp_;
  std::string folder_, socket_, queue_ = "office";
  std::string oldServer_, oldHome_;
  bool hadServer_ = false, hadHome_ = false;
  pid_t pid_ = -1;
};
