// The paper program: where it is, how it is started, and what it is sent.
#include "files/paper_job.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>
#include <thread>

#include "register/record_image.h"
#include "files/syscalls.h"
#include "files/whole_io.h"

extern char** environ;

namespace {

constexpr std::size_t kSendPiece = 64 * 1024;

// The folder of the running program, from the kernel's own link, never from argv[0].
std::string ownFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

bool isProgram(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool writeAll(int fd, const std::string& bytes) {
  return MoveAll(bytes.size(), [&](std::size_t done) { return sys::write(fd, bytes.data() + done, bytes.size() - done); });
}

int exitStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : 1;
}

// Waits for `pid` on a thread of its own that takes no signal (the program's waits are woken
// by theirs), so that a run let go is reaped whenever it ends.
void reapLater(pid_t pid) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // no thread: the run is reaped by whoever outlives the program
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::string EncodePaperItem(const TenantRecord& r, std::uint32_t number) {
  std::string item(kPaperItemSize, '\0');
  for (int i = 0; i < 4; ++i) item[static_cast<std::size_t>(i)] = static_cast<char>((number >> (8 * i)) & 0xFF);
  EncodeRecord(r, reinterpret_cast<std::uint8_t*>(&item[4]));
  return item;
}

void DecodePaperItem(const char* bytes, TenantRecord& r, std::uint32_t& number) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes);
  number = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  DecodeRecord(b + 4, r);
}

std::string PaperProgram() {
  const std::string folder = ownFolder();
  if (!folder.empty()) {
    // the install's bin/ and libexec/ are siblings; the build tree's programs lie in
    // build/ (tenants), build/src/companion/ (tenants-file) and a folder of build/ (tests/,
    // bench/)
    for (const char* relative :
         {TENANTS_PAPER_FROM_BIN, "../paper/tenants-paper", "src/paper/tenants-paper", "../src/paper/tenants-paper"}) {
      const std::string path = folder + relative;
      if (isProgram(path)) return path;
    }
  }
  errno = ENOENT;
  return {};
}

PaperRun::~PaperRun() {
  if (pid_ > 0) finish();
  if (kept_ >= 0) ::close(kept_);
}

std::string PaperRun::said() const {
  std::string out;
  if (kept_ < 0) return out;
  char buf[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(kept_, buf, sizeof buf, at)) > 0; at += n) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

bool PaperRun::start(const std::vector<std::string>& args, bool keepOutput) {
  const std::string program = PaperProgram();
  if (program.empty()) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (keepOutput) {
    // the caller owns the terminal: the run has none, so that nothing it does (or a run let
    // go by finishWithin) can read, write or signal through it
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    kept_ = memfd_create("tenants-paper", MFD_CLOEXEC);
    if (kept_ >= 0) {
      posix_spawn_file_actions_adddup2(&actions, kept_, 1);
      posix_spawn_file_actions_adddup2(&actions, kept_, 2);
    }
  }
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes, cargv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (spawned != 0) {
    ::close(fds[1]);
    pid_ = -1;
    errno = spawned;
    return false;
  }
  in_ = fds[1];
  return true;
}

bool PaperRun::send(const TenantRecord& r, std::uint32_t number) {
  if (in_ < 0) return false;
  pending_ += EncodePaperItem(r, number);
  if (pending_.size() < kSendPiece) return true;
  const bool ok = writeAll(in_, pending_);
  pending_.clear();
  if (!ok) {
    ::close(in_);
    in_ = -1;
  }
  return ok;
}

void PaperRun::abandon() {
  if (in_ < 0) return;
  // half an item: the paper program takes the input as broken off and makes no document
  writeAll(in_, pending_ + std::string(1, '\0'));
  pending_.clear();
  ::close(in_);
  in_ = -1;
}

void PaperRun::endInput() {
  if (in_ < 0) return;
  if (!pending_.empty()) writeAll(in_, pending_);
  pending_.clear();
  ::close(in_);
  in_ = -1;
}

int PaperRun::finish() {
  endInput();
  if (pid_ <= 0) return 1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return exitStatus(status);
}

bool PaperRun::finishWithin(int ms, int& status) {
  endInput();
  status = 1;
  if (pid_ <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int raw = 0;
    const pid_t ended = waitpid(pid_, &raw, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) {
      if (ended == pid_) status = exitStatus(raw);
      pid_ = -1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reapLater(pid_);
  pid_ = -1;
  return false;
}
