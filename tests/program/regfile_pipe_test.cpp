// Open of what is not a regular file: a FIFO with a writer loads as a file does and is not
// locked; a device opens nothing, as a missing file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "files.h"
#include "harness.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/record.h"
#include "register/register_file.h"

using namespace harness;

namespace {

class RegFilePipe : public harness::InTempDir {};

std::string ThreeTenants() {
  std::vector<TenantRecord> records(3, BlankRecord());
  PutText(records[0].zLastName, "A");
  PutText(records[1].zLastName, "B");
  PutText(records[2].zLastName, "C");
  return EncodeRegister(records);
}

TEST_F(RegFilePipe, AFifoWithAWriterOpensAsTheFileWouldAndIsLeftUnlocked) {
  ASSERT_EQ(mkfifo("reg.pipe", 0600), 0);
  const std::string bytes = ThreeTenants();
  std::atomic<bool> done{false};
  // the writer comes once the program has the FIFO open
  std::thread writer([&] {
    int fd = -1;
    while (!done && (fd = ::open("reg.pipe", O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) usleep(1000);
    if (fd < 0) return;
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
    ::close(fd);
  });
  RunProgram(Script(keys::F(3), Typed("reg.pipe"), keys::kEnter, Check([&] {
                      done = true;
                      EXPECT_EQ(reg.maxRec, 3);
                      EXPECT_STREQ(reg.fname, "reg.pipe");
                      ASSERT_NE(reg.fdist, nullptr);
                      EXPECT_STREQ(reg.fdist->zLastName, "A");
                      // no descriptor of the FIFO is kept, so no later writer waits on it
                      const int fd = ::open("reg.pipe", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      EXPECT_LT(fd, 0) << "the FIFO is still open for reading";
                      if (fd >= 0) ::close(fd);
                    }),
                    keys::Alt('x')));
  done = true;
  writer.join();
}

TEST_F(RegFilePipe, ADeviceOpensNothingAsAMissingFile) {
  std::vector<std::uint8_t> desktop;
  RunProgram(Script(Check([&] { desktop = Snapshot(); }), keys::F(3), Typed("/dev/zero"),
                    keys::kEnter, Check([&] {
                      EXPECT_EQ(DiffSnapshot(desktop), "");
                      EXPECT_STREQ(reg.fname, "nofiles");
                      EXPECT_EQ(reg.maxRec, 0);
                    }),
                    keys::Alt('x')));
}

}  // namespace
