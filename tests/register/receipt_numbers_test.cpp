// The receipt numbers' sequences: the DOS numbers without their repeats, going on from
// program to program, numbers put back, crashes that leave gaps, and the file they live in.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "files/receipt_numbers.h"

namespace {

class ReceiptNumbersTest : public files::InTempDir {
 protected:
  std::string folder() const { return state + "/tenants/receipt-numbers"; }
  std::string file() const { return ReceiptSequenceFile(folder(), "/reg.dat"); }

  // `count` numbers of the register's sequence as receipts take them, `ahead` reserved at a
  // time, in a program of their own (an object here), which puts back what it did not use.
  std::vector<unsigned> Take(std::size_t count, std::size_t ahead = 1, const std::string& where = "") {
    ReceiptNumbers numbers(where.empty() ? folder() : where, "/reg.dat");
    std::vector<unsigned> taken;
    for (std::size_t k = 0; k < count; ++k) {
      unsigned n = 0;
      EXPECT_TRUE(numbers.next(n, ahead)) << std::strerror(errno);
      numbers.written();
      taken.push_back(n);
    }
    EXPECT_TRUE(numbers.finish());
    return taken;
  }

  // The first `count` numbers of a sequence nothing was put back in or lost from.
  std::vector<unsigned> Fresh(std::size_t count) { return Take(count, count, state + "/fresh"); }

  ReceiptSequence Read() {
    std::ifstream in(file(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ReceiptSequence s;
    EXPECT_TRUE(ParseSequence(bytes, s));
    return s;
  }
};

TEST_F(ReceiptNumbersTest, TheDosSequenceGoesOnFromProgramToProgramWithoutItsRepeats) {
  // the DOS numbers as the generator gives them: the 465th repeats the 239th
  std::vector<unsigned> dos;
  std::uint32_t generator = kReceiptSeed;
  for (int k = 0; k < 600; ++k) dos.push_back(static_cast<unsigned>(RandomBelow(generator, kReceiptNumbers)));
  ASSERT_EQ(dos[464], dos[238]);
  std::vector<unsigned> expected;
  std::set<unsigned> seen;
  for (unsigned n : dos)
    if (seen.insert(n).second) expected.push_back(n);
  expected.resize(500);

  std::vector<unsigned> taken = Take(2);  // one program: 686 and 257
  EXPECT_EQ(taken, (std::vector<unsigned>{686, 257}));
  for (const std::size_t ahead : {1, 7, 64}) {  // then others, one number or a block at a time
    const std::vector<unsigned> more = Take(ahead == 64 ? 500 - taken.size() : 50, ahead);
    taken.insert(taken.end(), more.begin(), more.end());
  }
  ASSERT_EQ(taken.size(), 500u);
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(Take(1, 1, state + "/other"), std::vector<unsigned>{686}) << "another folder, another sequence";
  ReceiptNumbers other(folder(), "");
  unsigned n = 0;
  ASSERT_TRUE(other.next(n));
  EXPECT_EQ(n, 686u) << "registers without a file have a sequence of their own";
}

TEST_F(ReceiptNumbersTest, NoNumberTwiceIn40000ReceiptsAndTheCountedOnesFollowTheDosOnes) {
  const std::vector<unsigned> taken = Take(40000, 4096);
  EXPECT_EQ(std::set<unsigned>(taken.begin(), taken.end()).size(), taken.size());
  std::size_t dos = 0;
  while (dos < taken.size() && taken[dos] < kFirstCountedNumber) ++dos;
  // new DOS numbers run out near the 32,768 the generator can give
  EXPECT_GT(dos, 30000u);
  EXPECT_LE(dos, 32768u);
  for (std::size_t k = dos; k < taken.size(); ++k) ASSERT_EQ(taken[k], kFirstCountedNumber + (k - dos)) << k;
  EXPECT_EQ(Take(1), std::vector<unsigned>{static_cast<unsigned>(kFirstCountedNumber + taken.size() - dos)});
}

TEST_F(ReceiptNumbersTest, NumbersPutBackComeAgainAsIfNeverReserved) {
  const std::vector<unsigned> fresh = Fresh(8);
  NumberBlock block;
  ASSERT_TRUE(ReserveReceiptNumbers(folder(), "/reg.dat", 10, block));
  EXPECT_EQ(std::vector<unsigned>(block.numbers.begin(), block.numbers.begin() + 3),
            std::vector<unsigned>(fresh.begin(), fresh.begin() + 3));
  block.used = 3;
  ASSERT_TRUE(PutBackReceiptNumbers(block));
  EXPECT_EQ(Take(5), std::vector<unsigned>(fresh.begin() + 3, fresh.end()));

  // a receipt that failed: its one number put back is the next one's
  ASSERT_TRUE(ReserveReceiptNumbers(folder(), "/reg.dat", 1, block));
  const unsigned failed = block.numbers[0];
  ASSERT_TRUE(PutBackReceiptNumbers(block));
  EXPECT_EQ(Take(1), std::vector<unsigned>{failed});
}

TEST_F(ReceiptNumbersTest, NumbersPutBackAfterAnotherProgramTookSomeAreFreeAndTheOthersStayGiven) {
  NumberBlock first, second;
  ASSERT_TRUE(ReserveReceiptNumbers(folder(), "/reg.dat", 5, first));
  ASSERT_TRUE(ReserveReceiptNumbers(folder(), "/reg.dat", 5, second));
  first.used = 2;
  ASSERT_TRUE(PutBackReceiptNumbers(first));
  const ReceiptSequence s = Read();
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(IsGiven(s, first.numbers[k]), k < 2) << k;
    EXPECT_TRUE(IsGiven(s, second.numbers[k])) << k;
  }
  const std::vector<unsigned> later = Take(1000, 100);
  std::set<unsigned> all(later.begin(), later.end());
  for (std::size_t k = 0; k < 5; ++k) {
    if (k < 2) {
      EXPECT_EQ(all.count(first.numbers[k]), 0u);
    }
    EXPECT_EQ(all.count(second.numbers[k]), 0u);
  }
  EXPECT_EQ(all.size(), later.size());

  // the same with counted numbers: those put back are given first, the rest in order
  ReceiptSequence counted;
  counted.place.next = 65010;
  counted.returned = {65003};
  EXPECT_EQ(DrawNumber(counted), 65003u);
  EXPECT_EQ(DrawNumber(counted), 65010u);
  EXPECT_EQ(DrawNumber(counted), 65011u);
}

// A program killed at a step of a reservation, which it made of `count` numbers and had used
// `used` of: its numbers are a gap of the sequence, none given again.
TEST_F(ReceiptNumbersTest, AKillBetweenReservingAndWritingLeavesAGapNeverARepeat) {
  struct Case {
    const char* step;
    std::size_t count, used;
  };
  const std::vector<unsigned> fresh = Fresh(20);
  for (const Case& c : {Case{"reserved", 10, 0}, Case{"putting back", 10, 3}}) {
    SCOPED_TRACE(c.step);
    std::filesystem::remove_all(folder());
    static const char* stopAt;
    stopAt = c.step;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetReceiptNumbersFault([](const char* step) {
        if (std::string(step) == stopAt) raise(SIGKILL);
      });
      NumberBlock block;
      if (ReserveReceiptNumbers(folder(), "/reg.dat", c.count, block)) {
        block.used = c.used;
        PutBackReceiptNumbers(block);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child got to its step";
    EXPECT_EQ(Take(10), std::vector<unsigned>(fresh.begin() + 10, fresh.end()));
  }
}

TEST_F(ReceiptNumbersTest, ProgramsTakingNumbersAtOnceNeverShareOne) {
  constexpr int kPrograms = 4, kEach = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < kPrograms; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::ofstream out("taken" + std::to_string(p));
      ReceiptNumbers numbers(folder(), "/reg.dat");
      for (int k = 0; k < kEach; ++k) {
        unsigned n = 0;
        if (!numbers.next(n, 1 + p * 3)) _exit(1);
        numbers.written();
        out << n << "\n";
      }
      out.close();
      _exit(numbers.finish() ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<unsigned> all;
  for (int p = 0; p < kPrograms; ++p) {
    std::ifstream in("taken" + std::to_string(p));
    for (unsigned n = 0; in >> n;) EXPECT_TRUE(all.insert(n).second) << n << " given twice";
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kPrograms * kEach));
}

TEST_F(ReceiptNumbersTest, TheFileIsReadOnlyWhenItIsTheUsersOwnAndWhole) {
  ASSERT_EQ(Take(2), (std::vector<unsigned>{686, 257}));
  // its layout, as docs/file-formats.md gives it
  std::ifstream in(file(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 8 + 16 + std::string("/reg.dat").size() + 8125 + 8);
  EXPECT_EQ(bytes.substr(0, 8), "TNRCPT1\n");
  EXPECT_EQ(bytes.substr(24, 8), "/reg.dat");
  const ReceiptSequence s = Read();
  EXPECT_TRUE(IsGiven(s, 686));
  EXPECT_TRUE(IsGiven(s, 257));
  EXPECT_FALSE(IsGiven(s, 21784));
  struct stat st {};
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  NumberBlock block;
  ASSERT_EQ(chmod(file().c_str(), 0620), 0);
  EXPECT_FALSE(ReserveReceiptNumbers(folder(), "/reg.dat", 1, block));
  EXPECT_EQ(errno, EACCES) << "a file others may write";
  ASSERT_EQ(chmod(file().c_str(), 0600), 0);
  std::string spoilt = bytes;
  spoilt[30] ^= 1;
  files::WriteFile(file(), spoilt);
  EXPECT_FALSE(ReserveReceiptNumbers(folder(), "/reg.dat", 1, block));
  EXPECT_EQ(errno, EBADMSG) << "a file spoilt";
  EXPECT_EQ(block.file, file());
  EXPECT_FALSE(ReserveReceiptNumbers("", "/reg.dat", 1, block));
  EXPECT_EQ(errno, ENOENT) << "no state folder";

  // removed, the sequence starts over
  ASSERT_EQ(unlink(file().c_str()), 0);
  EXPECT_EQ(Take(1), std::vector<unsigned>{686});
}

}  // namespace
