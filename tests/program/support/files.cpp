// Files for tests.
#include "files.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness.h"

namespace fs = std::filesystem;

namespace files {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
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

void InTempDir::SetUp() {
  harness::FreshProgram();
  char tmpl[] = "/tmp/tenants-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  ASSERT_NE(getcwd(home_, sizeof home_), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const char* before = std::getenv("XDG_STATE_HOME");
  hadState_ = before != nullptr;
  if (hadState_) stateBefore_ = before;
  state = dir + ".state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
}

void InTempDir::TearDown() {
  EXPECT_EQ(chdir(home_), 0);
  if (hadState_)
    setenv("XDG_STATE_HOME", stateBefore_.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
  // a test may have taken the write right from a folder of its own
  std::error_code ignored;
  for (const auto& e : fs::recursive_directory_iterator(dir, ignored))
    if (e.is_directory(ignored)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir, ignored);
  fs::remove_all(state, ignored);
  harness::FreshProgram();
}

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

}  // namespace files
