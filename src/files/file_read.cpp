// Named files and standard input read with bounded waits on named pipes.
#include "files/file_read.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/i18n.h"
#include "files/syscalls.h"

namespace {

constexpr int kDefaultPipeWaitMs = 5000;

// A file or a FIFO is read; a folder is let through to be told as one.
bool readable(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISDIR(st.st_mode);
}

long long nowMs() {
  timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

std::string seconds(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", ms / 1000.0);
  return i18n::Format(_("%s s"), {text});
}

}  // namespace

int WaitMsFromEnvironment(const char* name, int defaultMs) {
  // from_chars, not strtod: the program's locale may write the decimal point as a comma
  const char* text = std::getenv(name);
  if (text == nullptr) return defaultMs;
  const char* end = text + std::strlen(text);
  double s = 0;
  const auto parsed = std::from_chars(text, end, s);
  if (parsed.ec != std::errc() || parsed.ptr != end || !(s >= 0)) return defaultMs;
  return s * 1000 >= INT_MAX ? INT_MAX : static_cast<int>(std::lround(s * 1000));
}

int PipeWaitMs() {
  static const int ms = WaitMsFromEnvironment("TENANTS_PIPE_WAIT", kDefaultPipeWaitMs);
  return ms;
}

InputFile::~InputFile() {
  if (own_ && fd_ >= 0) ::close(fd_);
}

bool InputFile::fail(Failure failure, int error) {
  failure_ = failure;
  error_ = error;
  if (own_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return false;
}

bool InputFile::open(const std::string& path, int pipeWaitMs) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !readable(st)) return fail(Failure::kNotFileOrPipe);
  // O_NONBLOCK: the open of a FIFO returns at once; its reads then never block
  fd_ = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) return fail(Failure::kSystem, errno);
  own_ = true;
  if (fstat(fd_, &st_) != 0) return fail(Failure::kSystem, errno);
  if (!readable(st_)) return fail(Failure::kNotFileOrPipe);
  if (S_ISDIR(st_.st_mode)) return fail(Failure::kSystem, EISDIR);
  // a FIFO read of nothing before any writer came is no end yet
  heard_ = !S_ISFIFO(st_.st_mode);
  waitMs_ = S_ISFIFO(st_.st_mode) ? pipeWaitMs : -1;
  return true;
}

bool InputFile::useStandardInput(bool typed) {
  fd_ = STDIN_FILENO;
  own_ = false;
  if (fstat(fd_, &st_) != 0) return fail(Failure::kSystem, errno);
  if (!typed && isatty(fd_)) return fail(Failure::kTerminal);
  if (S_ISDIR(st_.st_mode)) return fail(Failure::kSystem, EISDIR);
  // the shell opened a FIFO only once its writer was there
  heard_ = true;
  return true;
}

ssize_t InputFile::read(void* data, std::size_t size) {
  if (fd_ < 0) return -1;
  const long long deadline = waitMs_ < 0 ? 0 : nowMs() + waitMs_;
  bool lastLook = false;
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n > 0) {
      heard_ = true;
      return n;
    }
    if (n == 0 && heard_) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      failure_ = Failure::kSystem;
      error_ = errno;
      return -1;
    }
    if (n < 0) heard_ = true;  // a writer is there, with nothing yet
    if (lastLook) {
      failure_ = heard_ ? Failure::kStalled : Failure::kNoWriter;
      return -1;
    }
    // A FIFO polls readable only once bytes come or a writer that came has gone: a writer
    // that opens and stays silent is told by the last read, which then finds it there.
    const int wait = waitMs_ < 0 ? -1 : static_cast<int>(std::clamp(deadline - nowMs(), 0LL, 1LL * INT_MAX));
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      failure_ = Failure::kSystem;
      error_ = errno;
      return -1;
    }
    if (ready == 0) lastLook = true;
    if (ready > 0 && n == 0) heard_ = true;
  }
}

std::string InputFile::failureText() const {
  switch (failure_) {
    case Failure::kNone: return "";
    case Failure::kSystem: return std::strerror(error_);
    case Failure::kNotFileOrPipe: return _("not a regular file or pipe");
    case Failure::kTerminal: return _("a terminal, not a file or pipe");
    case Failure::kNoWriter: return i18n::Format(_("no program writes to the pipe (waited %s)"), {seconds(waitMs_)});
    case Failure::kStalled: return i18n::Format(_("nothing came through the pipe for %s"), {seconds(waitMs_)});
  }
  return "";
}
