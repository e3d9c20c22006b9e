// Files for tests.
#include "files.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "files/syscalls.h"

namespace fs = std::filesystem;

namespace files {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> Entries() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::string freshFolder(const std::string& what) {
  std::string templ = "/tmp/tenants-" + what + "-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ + ": " + std::strerror(errno));
  return templ;
}

// Removes `path` and all in it, though a test took the write right from a folder of its own.
void removeAll(const std::string& path) {
  std::error_code ignored;
  if (fs::is_directory(fs::symlink_status(path, ignored)))
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const auto& e : fs::recursive_directory_iterator(path, ignored))
    if (e.is_directory(ignored) && !e.is_symlink(ignored))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

}  // namespace

TempDir::TempDir(Use use, const std::string& what) : path_(freshFolder(what)) {
  if (use & kOwnState) {
    state_ = path_ + ".state";  // made by what needs it, as a user's first run makes it
    const char* before = std::getenv("XDG_STATE_HOME");
    hadState_ = before != nullptr;
    if (hadState_) stateBefore_ = before;
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
  }
  if (use & kEnter) {
    home_ = fs::current_path().string();
    fs::current_path(path_);
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!home_.empty()) fs::current_path(home_, ignored);
  if (!state_.empty()) {
    if (hadState_)
      setenv("XDG_STATE_HOME", stateBefore_.c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
    removeAll(state_);
  }
  removeAll(path_);
}

void InTempDir::SetUp() {
  temp_ = std::make_unique<TempDir>(TempDir::kEnterWithState);
  dir = temp_->path();
  state = temp_->state();
}

void InTempDir::TearDown() {
  sys::SetFault(nullptr);
  temp_.reset();
}

namespace {

// Every test process works in a directory of its own, removed at its end, with its state
// folder beside it: unsaved tenants wait in journals there (or in recovery copies in the
// current directory), and runs of the suite must not pile those up where ctest runs or in
// the user's own state folder.
class OwnWorkingDirectory : public ::testing::Environment {
 public:
  void SetUp() override { dir_ = std::make_unique<TempDir>(TempDir::kEnterWithState, "process"); }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const ownWorkingDirectory =
    ::testing::AddGlobalTestEnvironment(new OwnWorkingDirectory);

}  // namespace

void InChild(const std::function<void()>& body, bool unprivileged) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unprivileged && geteuid() == 0) {
      if (chown(".", kNobody, kNobody) != 0 || setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
          setuid(kNobody) != 0)
        _exit(125);
    }
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child failed (status " << status << ")";
}

namespace {

std::string readAll(int fd) {
  std::string out;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

}  // namespace

std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

Ran Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::optional<std::string>& input) {
  Ran run;
  const int in = input ? memfd_create("stdin", MFD_CLOEXEC) : open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = memfd_create("stdout", MFD_CLOEXEC);
  const int err = memfd_create("stderr", MFD_CLOEXEC);
  if (in < 0 || out < 0 || err < 0) {
    ADD_FAILURE() << "memfd_create: " << std::strerror(errno);
    for (int fd : {in, out, err})
      if (fd >= 0) close(fd);
    return run;
  }
  if (input && !input->empty() &&
      pwrite(in, input->data(), input->size(), 0) != static_cast<ssize_t>(input->size()))
    ADD_FAILURE() << "writing the input";
  std::vector<std::string> args = argv, envp = env;
  std::vector<char*> cargv, cenv;
  for (std::string& a : args) cargv.push_back(a.data());
  for (std::string& e : envp) cenv.push_back(e.data());
  cargv.push_back(nullptr);
  cenv.push_back(nullptr);
  // posix_spawn, not fork: copying the page tables of a sanitized test costs more than the run
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = readAll(out);
  run.err = readAll(err);
  for (int fd : {in, out, err}) close(fd);
  return run;
}

}  // namespace files
