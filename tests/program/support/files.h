// files.h: files for tests: reading and writing them whole, a fresh working directory for
// each test, and a forked child for what must not touch the test process (a file size
// limit, another user's rights).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace files {

std::string Read(const std::string& path);
void Write(const std::string& path, const std::string& bytes);
ino_t InodeOf(const std::string& path);  // 0 when there is nothing at `path`
// The names in the current directory, sorted.
std::vector<std::string> Entries();

// Each test runs in a fresh temporary directory of its own, removed afterwards, and with a
// state folder of its own beside it (XDG_STATE_HOME, where journals go), so that listings
// of the directory hold only what the test made there.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir;
  std::string state;  // dir + ".state"; journals are in state + "/tenants"

 private:
  char home_[PATH_MAX] = {};
  std::string stateBefore_;
  bool hadState_ = false;
};

// The user that permission tests run as when the tests run as root.
constexpr unsigned kNobody = 65534;

// Runs `body` in a forked child and expects it to pass; the child's failures are printed
// as it meets them. With `unprivileged`, a child of root first hands the current directory
// to the user nobody and becomes that user, so that permission bits hold for it.
void InChild(const std::function<void()>& body, bool unprivileged = false);

}  // namespace files
