// The named-file writer: links of two users in a sticky shared folder, terminals, devices and
// FIFOs, faults injected at every call, kills during in-place writes, rights and ACLs kept.
#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "files/named_file.h"
#include "files/state_folder.h"
#include "files/syscalls.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kClerk = 4242;
constexpr uid_t kOther = 4243;

using files::ReadFile;
using files::WriteFile;

// Runs `body` in a child as `uid` (its group the same number); true when it succeeded.
bool runAs(uid_t uid, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (uid != geteuid() && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0))
      _exit(125);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder under /tmp for the test, with a sticky world-writable folder `shared` in it, a
// folder of the clerk's own and a file only root may write.
class NamedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    shared = dir + "/shared";
    clerkDir = dir + "/clerk";
    rootFile = dir + "/root.txt";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(clerkDir.c_str(), 0755), 0);
    secret = clerkDir + "/secret.txt";
    WriteFile(secret, "the clerk's secret");
    WriteFile(rootFile, "root's file");
    if (geteuid() == 0) {
      ASSERT_EQ(chown(clerkDir.c_str(), kClerk, kClerk), 0);
      ASSERT_EQ(chown(secret.c_str(), kClerk, kClerk), 0);
    }
    chmod(secret.c_str(), 0600);
    state = dir + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
  void TearDown() override {
    sys::SetFault(nullptr);
    unsetenv("XDG_STATE_HOME");
  }
  // A symbolic link at `name` to `target`, made by `owner`.
  void plant(uid_t owner, const std::string& target, const std::string& name) {
    ASSERT_TRUE(runAs(owner, [&] { return symlink(target.c_str(), name.c_str()) == 0; }));
  }

  files::TempDir temp{files::TempDir::kFolder, "named"};
  const std::string dir = temp.path();
  std::string shared, clerkDir, secret, rootFile, state;
};

#define NEED_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "two users are made with setresuid, which needs root"

// Writes through `link` as `follower`; the errno (0 for success).
int writeAs(uid_t follower, const std::string& link, const NamedFileRules& rules) {
  int error = 0;
  const pid_t child = fork();
  if (child == 0) {
    if (follower != 0 && (setgroups(0, nullptr) != 0 || setresgid(follower, follower, follower) != 0 ||
                          setresuid(follower, follower, follower) != 0))
      _exit(125);
    _exit(WriteNamedFile(link, "new bytes", rules) ? 0 : errno);
  }
  int status = 0;
  waitpid(child, &status, 0);
  error = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return error;
}

TEST_F(NamedFile, ALinkIsFollowedOnlyWhenTheWriterOrRootOwnsIt) {
  NEED_ROOT();
  struct Case {
    const char* what;
    uid_t linkOwner, follower;
    std::string target;
    int error;  // 0: followed and written
  };
  const std::vector<Case> cases = {
      {"another user's link to the clerk's file", kOther, kClerk, secret, ELOOP},
      {"another user's link to a file of root's, root writing", kOther, 0, rootFile, ELOOP},
      {"another user's link to the clerk's file, root writing", kOther, 0, secret, ELOOP},
      {"the clerk's own link", kClerk, kClerk, secret, 0},
      {"root's link, the clerk writing", 0, kClerk, secret, 0},
      {"the clerk's own link to a terminal", kClerk, kClerk, "/dev/tty", ENOTTY},
      {"another user's link to a terminal", kOther, kClerk, "/dev/tty", ELOOP},
  };
  for (const bool onPurpose : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (onPurpose ? ", named on purpose" : ", a receipt"));
      WriteFile(secret, "the clerk's secret");
      WriteFile(rootFile, "root's file");
      const std::string link = shared + "/Фам00000.txt";
      unlink(link.c_str());
      plant(c.linkOwner, c.target, link);
      NamedFileRules rules;
      rules.onPurpose = onPurpose;
      EXPECT_EQ(writeAs(c.follower, link, rules), c.error);
      if (c.target != "/dev/tty") {
        EXPECT_EQ(ReadFile(c.target) == "new bytes", c.error == 0);
      }
      struct stat st {};
      ASSERT_EQ(lstat(link.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays";
    }
  }
  // a recovery copy is never written where anything, a link too, has the name
  NamedFileRules copy;
  copy.createOnly = true;
  EXPECT_EQ(writeAs(kClerk, shared + "/Фам00000.txt", copy), EEXIST);
}

// A plain file planted under a name in the shared folder is not filled by another user's
// save, root's included; the user's own file and the folder owner's are written as ever.
TEST_F(NamedFile, AFileOfAThirdUserInASharedFolderIsNotWritten) {
  NEED_ROOT();
  struct Case {
    const char* what;
    uid_t fileOwner, writer;
    int error;
  };
  const std::vector<Case> cases = {
      {"another user's file, root writing", kOther, 0, EACCES},
      {"another user's file, the clerk writing", kOther, kClerk, EACCES},
      {"the clerk's own file", kClerk, kClerk, 0},
      {"a file of the folder's owner, root writing", 0, 0, 0},
  };
  const std::string name = shared + "/reg.dat";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(name.c_str());
    WriteFile(name, "planted");
    ASSERT_EQ(chown(name.c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(chmod(name.c_str(), 0666), 0);
    EXPECT_EQ(writeAs(c.writer, name, {}), c.error);
    EXPECT_EQ(ReadFile(name), c.error == 0 ? "new bytes" : "planted");
  }
}

TEST_F(NamedFile, ALinkOnTheWayIsJudgedAsTheLastOne) {
  NEED_ROOT();
  plant(kOther, clerkDir, shared + "/folder");
  EXPECT_EQ(writeAs(kClerk, shared + "/folder/secret.txt", {}), ELOOP);
  EXPECT_EQ(ReadFile(secret), "the clerk's secret");
  plant(kClerk, clerkDir, shared + "/mine");
  EXPECT_EQ(writeAs(kClerk, shared + "/mine/secret.txt", {}), 0);
  EXPECT_EQ(ReadFile(secret), "new bytes");
}

TEST_F(NamedFile, DevicesAndFifosAreWrittenOnlyWhenNamedOnPurposeAndNeverHang) {
  NamedFileRules purpose;
  purpose.onPurpose = true;
  EXPECT_TRUE(WriteNamedFile("/dev/null", "bytes", purpose));
  EXPECT_FALSE(WriteNamedFile("/dev/null", "bytes"));
  EXPECT_EQ(errno, ENODEV);
  EXPECT_FALSE(WriteNamedFile("/dev/tty", "bytes", purpose));
  EXPECT_EQ(errno, ENOTTY);

  const std::string fifo = dir + "/pipe.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(WriteNamedFile(fifo, "bytes", purpose));
  EXPECT_EQ(errno, ENXIO) << "no reader: nothing waits for one";

  const std::string big(4 << 20, 'x');
  // a reader that reads nothing: the write gives up; one that leaves: EPIPE, and this
  // process, which leaves SIGPIPE at its default, lives on
  for (const int read : {0, 1000}) {
    SCOPED_TRACE(read == 0 ? "a stalled reader" : "a reader that leaves");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t reader = fork();
    if (reader == 0) {
      // opened without waiting for a writer, then read as a reader reads
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      fcntl(fd, F_SETFL, 0);
      (void)!::write(ready[1], "r", 1);
      if (read == 0) pause();
      std::vector<char> buf(read);
      for (int got = 0; got < read;) got += static_cast<int>(::read(fd, buf.data(), buf.size() - got));
      _exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(WriteNamedFile(fifo, big, purpose));
    EXPECT_EQ(errno, read == 0 ? ETIMEDOUT : EPIPE);
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
  }
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "never replaced by a file";
}

// ---------------------------------------------------------------- streaming

// The names in `dir` of the new files of writes under way.
std::vector<std::string> temporariesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".tenants-") != std::string::npos) names.push_back(e.path().filename());
  return names;
}

TEST_F(NamedFile, AStreamedFileAppearsWholeAtItsCommitAndNotAtAllWhenAbandoned) {
  const std::string path = dir + "/reg.dat";
  WriteFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  {
    NamedFileWriter writer;
    ASSERT_TRUE(writer.open(path));
    EXPECT_FALSE(writer.intoSpecial());
    ASSERT_TRUE(writer.write("first "));
    ASSERT_TRUE(writer.write(std::string(100000, 'x')));
    EXPECT_EQ(ReadFile(path), "old") << "nothing shows at the name before the commit";
    const auto during = temporariesIn(dir);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(ReadFile(dir + "/" + during[0]).substr(0, 6), "first ");
    struct stat after {};
    ASSERT_TRUE(writer.commit(&after));
    EXPECT_EQ(ReadFile(path), "first " + std::string(100000, 'x'));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old file's mode";
    EXPECT_FALSE(writer.write("more")) << "a committed writer takes nothing more";
  }
  for (const bool explicitly : {true, false}) {
    SCOPED_TRACE(explicitly ? "abandoned" : "dropped");
    WriteFile(path, "old");
    NamedFileRules fresh;
    fresh.createOnly = true;
    {
      NamedFileWriter writer;
      ASSERT_TRUE(writer.open(path));
      ASSERT_TRUE(writer.write("half of it"));
      if (explicitly) {
        struct stat after {};
        writer.abandon(&after);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(after.st_ino, st.st_ino) << "the old file is described";
      }
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_TRUE(temporariesIn(dir).empty());
    NamedFileWriter none;
    ASSERT_TRUE(none.open(dir + "/new.dat", fresh));
    ASSERT_TRUE(none.write("x"));
    none.abandon();
    EXPECT_FALSE(fs::exists(dir + "/new.dat"));
  }
  // every refusal comes at the open, before any byte
  NamedFileRules fresh;
  fresh.createOnly = true;
  NamedFileWriter refused;
  EXPECT_FALSE(refused.open(path, fresh));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(refused.write("x"));
  EXPECT_TRUE(temporariesIn(dir).empty());
}

// A FIFO's reader gets each piece as it is written, long before the commit.
TEST_F(NamedFile, AFifoTakesEachPieceAsItIsWritten) {
  const std::string fifo = dir + "/pipe.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  int got[2];
  ASSERT_EQ(pipe(got), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buf[64];
    std::string seen;
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
      seen.append(buf, static_cast<std::size_t>(n));
      (void)!::write(got[1], buf, static_cast<std::size_t>(n));
    }
    _exit(seen == "one,two" ? 0 : 1);
  }
  close(got[1]);
  NamedFileRules purpose;
  purpose.onPurpose = true;
  NamedFileWriter writer;
  for (int tries = 0; !writer.open(fifo, purpose); ++tries) {
    ASSERT_EQ(errno, ENXIO) << "only a reader not there yet";
    ASSERT_LT(tries, 5000);
    usleep(1000);
  }
  EXPECT_TRUE(writer.intoSpecial());
  ASSERT_TRUE(writer.write("one,"));
  char buf[8] = {};
  std::string seen;
  while (seen.size() < 4) {
    const ssize_t n = ::read(got[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    seen.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(seen, "one,") << "the reader has the first piece while the writer is still open";
  ASSERT_TRUE(writer.write("two"));
  EXPECT_FALSE(writer.writeAt(0, "x"));
  EXPECT_EQ(errno, ESPIPE) << "a FIFO has taken its bytes for good";
  ASSERT_TRUE(writer.commit());
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(got[0]);
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ---------------------------------------------------------------- faults

struct Sweep {
  int failAt = 0;       // the call that fails, counting from 1; 0: none
  int error = 0;
  bool refuseNewFile = false;  // the first openat (the new file) fails as a read-only folder's
  int calls = 0;
  std::string failed = {};  // the name of the call that failed
  std::string failedPath = {};  // and the name it was given, if any
};
Sweep sweep;

int sweepFault(const char* call, const sys::Attempt& attempt) {
  ++sweep.calls;
  if (sweep.refuseNewFile && sweep.calls == 1 && std::strcmp(call, "openat") == 0) return EACCES;
  if (sweep.calls != sweep.failAt) return 0;
  sweep.failed = call;
  sweep.failedPath = attempt.path != nullptr ? attempt.path : "";
  return sweep.error;
}

// What was written may be read back and written again before the commit, in a new file and
// in place alike; a FIFO has taken its bytes for good.
TEST_F(NamedFile, AFileIsWrittenAgainWhereItWasWrittenBeforeItsCommit) {
  const std::string path = dir + "/reg.dat";
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "a new file");
    WriteFile(path, "old bytes");
    sweep = Sweep{0, 0, inPlace};
    sys::SetFault(sweepFault);
    NamedFileWriter writer;
    ASSERT_TRUE(writer.open(path));
    ASSERT_TRUE(writer.write("0123456789"));
    ASSERT_TRUE(writer.writeAt(0, "ab"));
    ASSERT_TRUE(writer.writeAt(10, "!"));
    char back[4] = {};
    ASSERT_TRUE(writer.readAt(1, back, 3));
    EXPECT_STREQ(back, "b23");
    EXPECT_FALSE(writer.writeAt(12, "x")) << "only within what was written, or at its end";
    EXPECT_FALSE(writer.readAt(9, back, 3));
    EXPECT_EQ(ReadFile(path), "old bytes");
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(ReadFile(path), "ab23456789!");
    sys::SetFault(nullptr);
  }
}

// Writes `bytes` through a streaming writer in `pieces` pieces.
bool writeInPieces(const std::string& path, const std::string& bytes, int pieces, struct stat* after = nullptr) {
  NamedFileWriter writer;
  if (!writer.open(path, {}, after)) return false;
  const std::size_t piece = bytes.size() / static_cast<std::size_t>(pieces) + 1;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    if (!writer.write(std::string_view(bytes).substr(at, piece))) break;
  return writer.commit(after);
}

TEST_F(NamedFile, AFaultAtAnyCallLeavesTheOldBytesOrTheNewAndTellsTheTruth) {
  const std::string path = dir + "/reg.dat";
  const std::string oldBytes(70000, 'o'), newBytes(50000, 'n');
  for (const int pieces : {1, 3})
  for (const bool inPlace : {false, true}) {
    // count the calls of a clean write
    WriteFile(path, oldBytes);
    sweep = Sweep{0, 0, inPlace};
    sys::SetFault(sweepFault);
    ASSERT_TRUE(writeInPieces(path, newBytes, pieces));
    const int calls = sweep.calls;
    ASSERT_GT(calls, inPlace ? 6 : 3);
    for (const int error : {ENOSPC, EIO, EDQUOT, EACCES}) {
      for (int at = inPlace ? 2 : 1; at <= calls; ++at) {
        SCOPED_TRACE((inPlace ? "in place, call " : "atomic, call ") + std::to_string(at) + ", " + strerror(error) +
                     ", " + std::to_string(pieces) + " pieces");
        WriteFile(path, oldBytes);
        sweep = Sweep{at, error, inPlace};
        struct stat after {};
        const bool ok = pieces == 1 ? WriteNamedFile(path, newBytes, {}, &after) : writeInPieces(path, newBytes, pieces, &after);
        const std::string now = ReadFile(path);
        // the folder's sync after the rename, or the kept copy's removal (not of a new copy
        // left over before it is made): the new bytes stand, but not durably, so the write
        // is no success
        const bool droppingCopy = sweep.failed == "unlinkat" && sweep.failedPath.find(".new") == std::string::npos;
        const bool afterPlacing = inPlace ? droppingCopy : sweep.failed == "fsync-folder";
        EXPECT_EQ(now, ok || afterPlacing ? newBytes : oldBytes) << sweep.failed;
        if (afterPlacing) {
          EXPECT_FALSE(ok);
        }
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(after.st_ino, st.st_ino) << "the file as it stands is described";
        EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir))
          if (e.path().filename().string().find(".tenants-") != std::string::npos) left.push_back(e.path());
        EXPECT_TRUE(left.empty()) << left.front();
        // a copy that could not be removed is left, and the write said it failed
        EXPECT_EQ(HasInterruptedWrite(st), afterPlacing && inPlace) << "no copy is left to offer";
        DiscardInterruptedWrite(st);
        sweep = Sweep{0, 0, inPlace};
        EXPECT_TRUE(WriteNamedFile(path, newBytes)) << "the next write works";
        EXPECT_EQ(ReadFile(path), newBytes);
      }
    }
  }
}

TEST_F(NamedFile, AFullDiskOrQuotaNeverTurnsASaveIntoAnInPlaceWrite) {
  const std::string path = dir + "/reg.dat";
  for (const int error : {ENOSPC, EDQUOT, EMFILE, EROFS}) {
    WriteFile(path, "old");
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    sweep = Sweep{1, error, false};
    sys::SetFault(sweepFault);
    EXPECT_FALSE(WriteNamedFile(path, "new"));
    EXPECT_EQ(errno, error);
    EXPECT_EQ(sweep.calls, 1) << strerror(error) << ": nothing after the new file's refusal";
    EXPECT_EQ(ReadFile(path), "old");
  }
}

// The calls of an in-place write, as the fault hook sees them (less the making of the state
// folder, which only the first write does), and where a writer that runs as the clerk is to
// stop: at that call it stops itself (SIGSTOP) for the test to kill.
std::vector<std::string> writeCalls;
int stopAt = 0;

int stopFault(const char* call, const sys::Attempt&) {
  if (std::strcmp(call, "mkdirat") == 0) return 0;
  writeCalls.emplace_back(call);
  if (static_cast<int>(writeCalls.size()) == stopAt) raise(SIGSTOP);
  return 0;
}

// Killed at each call of an in-place write in turn, the file is old or new once the kept
// copy is given back; from the copy's rename on, the copy is there to give back.
TEST_F(NamedFile, AKillDuringAnInPlaceWriteIsUndoneFromTheKeptCopy) {
  NEED_ROOT();
  const std::string ro = dir + "/ro", path = ro + "/reg.dat";
  const std::string a(70000, 'a'), b(50000, 'b');
  ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
  WriteFile(path, a);
  ASSERT_EQ(chown(path.c_str(), kClerk, kClerk), 0);
  ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  ASSERT_EQ(chown(state.c_str(), kClerk, kClerk), 0);
  // the clerk's write of b over a, stopped at call `at` (0: never), in a child
  int said[2];
  ASSERT_EQ(pipe(said), 0);
  const auto writer = [&](int at) {
    const pid_t child = fork();
    if (child == 0) {
      close(said[0]);
      if (setgroups(0, nullptr) != 0 || setresgid(kClerk, kClerk, kClerk) != 0 || setresuid(kClerk, kClerk, kClerk) != 0)
        _exit(125);
      stopAt = at;
      writeCalls.clear();
      sys::SetFault(stopFault);
      const bool ok = WriteNamedFile(path, b);
      sys::SetFault(nullptr);
      // the calls made, one a line, for the clean run to tell
      std::string names;
      for (const std::string& c : writeCalls) names += c + "\n";
      (void)!write(said[1], names.data(), names.size());
      _exit(ok ? 0 : 1);
    }
    return child;
  };
  const pid_t clean = writer(0);
  close(said[1]);
  std::string names;
  char chunk[256];
  for (ssize_t n; (n = read(said[0], chunk, sizeof chunk)) > 0;) names.append(chunk, static_cast<std::size_t>(n));
  close(said[0]);
  int status = 0;
  ASSERT_EQ(waitpid(clean, &status, 0), clean);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the clean write in place";
  std::vector<std::string> calls;
  std::istringstream lines(names);
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  ASSERT_EQ(ReadFile(path), b);
  // the first rename is the kept copy's: the old bytes are kept from then on
  const auto kept = std::find(calls.begin(), calls.end(), "renameat");
  ASSERT_NE(kept, calls.end()) << "an in-place write keeps a copy first";
  const int keptAt = static_cast<int>(kept - calls.begin()) + 1;
  ASSERT_GT(static_cast<int>(calls.size()), keptAt) << "writes follow the copy";
  for (int at = 1; at <= static_cast<int>(calls.size()); ++at) {
    SCOPED_TRACE("killed at call " + std::to_string(at) + ", " + calls[static_cast<std::size_t>(at - 1)]);
    WriteFile(path, a);
    const pid_t child = writer(at);
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the writer stops at the call";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // the copies are the clerk's, read by the clerk
    const bool interrupted = runAs(kClerk, [&] { return HasInterruptedWrite(st); });
    EXPECT_EQ(interrupted, at > keptAt) << "the kept copy is there to give back";
    if (interrupted) {
      ASSERT_TRUE(runAs(kClerk, [&] { return RestoreInterruptedWrite(path, st) && !HasInterruptedWrite(st); }));
      EXPECT_EQ(ReadFile(path), a) << "the old bytes are back";
    } else {
      const std::string now = ReadFile(path);
      EXPECT_TRUE(now == a || now == b) << now.size() << " bytes, mixed";
    }
  }
}

// A copy kept for an interrupted write is given back only when it is the user's own and no
// one else may write it: a copy planted by another user stays unread, and is noted once.
TEST_F(NamedFile, AKeptCopyOfAnotherUserIsNeverGivenBack) {
  NEED_ROOT();
  const std::string path = dir + "/reg.dat";
  WriteFile(path, "new");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const std::string copies = InterruptedWriteFolder();
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(copies.c_str(), 0700), 0);
  char name[64];
  std::snprintf(name, sizeof name, "/inplace-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const std::string copy = copies + name;
  struct Case {
    uid_t owner;
    mode_t mode;
    StateDoubt why;
  };
  for (const Case& c : {Case{kOther, 0600, StateDoubt::kOthersOwn}, Case{0, 0666, StateDoubt::kOthersMayWrite},
                        Case{0, 0600, StateDoubt::kNone}}) {
    SCOPED_TRACE(std::to_string(c.owner) + ", mode " + std::to_string(c.mode));
    ForgetLeftInState();
    WriteFile(copy, "tenants in-place " + std::to_string(path.size()) + "\n" + path + "\nplanted");
    ASSERT_EQ(chown(copy.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(copy.c_str(), c.mode), 0);
    const bool own = c.why == StateDoubt::kNone;
    EXPECT_EQ(HasInterruptedWrite(st), own);
    EXPECT_EQ(RestoreInterruptedWrite(path, st), own);
    EXPECT_EQ(ReadFile(path), own ? "planted" : "new");
    const std::vector<LeftInState> said = UnsaidLeftInState();
    ASSERT_EQ(said.size(), own ? 0u : 1u);
    if (!own) {
      EXPECT_EQ(said[0].path, copy);
      EXPECT_EQ(said[0].why, c.why);
      EXPECT_TRUE(fs::exists(copy)) << "left in place";
    }
    WriteFile(path, "new");
  }
  ForgetLeftInState();
}

// ---------------------------------------------------------------- rights

TEST_F(NamedFile, TheAclAndExtendedAttributesAreKeptAndTheModeNeverWidens) {
  NEED_ROOT();
  const std::string path = dir + "/reg.dat";
  WriteFile(path, "old");
  acl_t acl = acl_from_text("user::rw-,user:4243:rw-,group::r--,mask::rw-,other::---");
  ASSERT_NE(acl, nullptr);
  struct statfs sf {};
  statfs(dir.c_str(), &sf);
  if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) != 0 || setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0) {
    acl_free(acl);
    GTEST_SKIP() << "the file system under /tmp (type 0x" << std::hex << sf.f_type << ") takes no ACL or user xattr";
  }
  acl_free(acl);
  const auto aclOf = [](const std::string& p) {
    acl_t a = acl_get_file(p.c_str(), ACL_TYPE_ACCESS);
    char* text = acl_to_any_text(a, nullptr, ',', 0);
    std::string s = text;
    acl_free(text);
    acl_free(a);
    return s;
  };
  const std::string before = aclOf(path);
  ASSERT_TRUE(WriteNamedFile(path, "new"));
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(aclOf(path), before);
  char value[8] = {};
  EXPECT_EQ(getxattr(path.c_str(), "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");

  // the clerk may not give the new file the old one's group: the group loses its rights
  unlink(path.c_str());
  WriteFile(path, "old");
  ASSERT_EQ(chown(path.c_str(), kClerk, kOther), 0);
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  ASSERT_EQ(chown(dir.c_str(), kClerk, kClerk), 0);
  ASSERT_TRUE(runAs(kClerk, [&] { return WriteNamedFile(path, "new"); }));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kClerk);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

}  // namespace
