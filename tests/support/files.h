// files.h: files for tests at every level: reading and writing them whole, a fresh folder of
// the test's own with a state folder of its own, a forked child for what must not touch the
// test process (a file size limit, another user's rights), and runs of a built program.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace files {

std::string ReadFile(const std::string& path);  // "" when there is nothing to read
void WriteFile(const std::string& path, const std::string& bytes);
// The bytes of these values (0 to 255), for files written byte by byte.
std::string Bytes(std::initializer_list<int> values);
ino_t InodeOf(const std::string& path);  // 0 when there is nothing at `path`
// The names in the current directory, sorted.
std::vector<std::string> Entries();

// A fresh folder under /tmp (named /tmp/tenants-<what>-XXXXXX), removed with all it holds
// when this goes, write rights given back first to the folders a test took them from.
// With `kEnter` it is the working directory while this lives; with `kOwnState` the path
// beside it, path() + ".state", is XDG_STATE_HOME while this lives (where journals and
// receipt numbers go; not made in advance) and is removed with it, so that listings of the
// folder hold only what the test made there. What was before is put back.
class TempDir {
 public:
  enum Use { kFolder = 0, kEnter = 1, kOwnState = 2, kEnterWithState = 3 };
  explicit TempDir(Use use = kFolder, const std::string& what = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // XDG_STATE_HOME while this lives with `kOwnState`; "" without it.
  const std::string& state() const { return state_; }

 private:
  std::string path_, state_, home_, stateBefore_;
  bool hadState_ = false;
};

// Each test runs in a fresh temporary directory of its own (`dir`, the working directory),
// with a state folder of its own beside it (`state`, XDG_STATE_HOME; journals are in
// state + "/tenants"); both are removed afterwards, and a fault hook the test left on the
// system calls (sys::SetFault) is taken away.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir;
  std::string state;

 private:
  std::unique_ptr<TempDir> temp_;
};

// The user that permission tests run as when the tests run as root.
constexpr unsigned kNobody = 65534;

// Runs `body` in a forked child and expects it to pass; the child's failures are printed
// as it meets them. With `unprivileged`, a child of root first hands the current directory
// to the user nobody and becomes that user, so that permission bits hold for it.
void InChild(const std::function<void()>& body, bool unprivileged = false);

// What a run of a program gave.
struct Ran {
  int status = -1;  // the exit status, or -1 when it did not exit (a signal)
  std::string out, err;
};

// The test process's own environment, "NAME=value" each.
std::vector<std::string> Environment();

// Runs argv[0] (found on PATH when it holds no '/') with `argv` and the environment `env`
// ("NAME=value") in the current directory, `input` on its standard input (/dev/null
// without it); its input, output and errors are memory files, so that no pipe fills up
// whatever their size. The status is -1 when it could not be started.
Ran Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::optional<std::string>& input = std::nullopt);

}  // namespace files
