// file_read.h: a register or a table read from a named file or standard input without ever
// waiting for good: a file or a pipe is read, a terminal or another device is refused, and a
// named pipe whose writer never comes or stops sending is given up after a few seconds.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// How long a named pipe may keep a reader waiting for its writer or its next bytes: the
// seconds of TENANTS_PIPE_WAIT (a decimal number), 5 when it is not set; read once.
int PipeWaitMs();

// The seconds in the environment variable `name` (a decimal number, whatever the locale)
// in milliseconds; `defaultMs` when it is unset or not a number of seconds.
int WaitMsFromEnvironment(const char* name, int defaultMs);

class InputFile {
 public:
  enum class Failure {
    kNone,
    kSystem,         // a call failed; error() is its errno
    kNotFileOrPipe,  // a device, a terminal or a socket named as the file
    kTerminal,       // standard input is a terminal, and nobody types a register
    kNoWriter,       // a named pipe that no program opened for writing in time
    kStalled,        // a pipe's writer sent nothing in time
  };

  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens a named regular file or FIFO at once, never waiting for a FIFO's writer; anything
  // else is refused, a device without being opened when its name already shows what it is
  // (opening some devices does something). A folder fails with EISDIR. A FIFO may keep a
  // read waiting for its writer or its next bytes `pipeWaitMs` at most.
  bool open(const std::string& path, int pipeWaitMs = PipeWaitMs());
  // Reads standard input as it is; a terminal only when `typed` (a text someone may type).
  // Its writer is waited for as long as it takes: the shell that made the pipe can end it.
  bool useStandardInput(bool typed);

  // Up to `size` bytes; 0 at the end; -1 with the failure set. A named pipe that gives
  // nothing in its wait ends the read with kNoWriter or kStalled.
  ssize_t read(void* data, std::size_t size);

  bool regular() const { return S_ISREG(st_.st_mode); }
  // What was opened, as fstat describes it.
  const struct stat& status() const { return st_; }
  Failure failure() const { return failure_; }
  int error() const { return error_; }
  // The failure for a message: "no program writes to the pipe", an errno's text, ...
  std::string failureText() const;

 private:
  bool fail(Failure failure, int error = 0);
  int waitForBytes(int ms);

  int fd_ = -1;
  bool own_ = false;     // opened here, so closed here (standard input never is)
  int waitMs_ = -1;       // how long a read may wait for bytes; -1 as long as it takes
  bool heard_ = false;    // a writer has been there: a read of nothing is then the end
  struct stat st_ {};
  Failure failure_ = Failure::kNone;
  int error_ = 0;
};
