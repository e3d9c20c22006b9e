// Where a receipt is written: over the same tenant's receipt, else at the next free name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "register/receipt.h"
#include "files/receipt_file.h"
#include "files.h"

namespace fs = std::filesystem;

namespace {

// Names and address go from UTF-8 to code page 866, where a Cyrillic letter is one byte, so
// lengths and cuts count letters. Fields not given here keep what BlankRecord put in them.
TenantRecord Tenant(const char* last, const char* first, const char* addr, const char* gaz = "12") {
  TenantRecord r = BlankRecord();
  PutText(r.zLastName, cp866::fromUtf8(last));
  PutText(r.zFirstName, cp866::fromUtf8(first));
  PutText(r.zAddr, cp866::fromUtf8(addr));
  PutText(r.zTar.gaz, gaz);
  return r;
}

using files::ReadFile;
using files::WriteFile;

class ReceiptFile : public ::testing::Test {
 protected:
  files::TempDir temp{files::TempDir::kFolder, "receipt-file"};
  // The slash at the end lets a file name be appended directly. It is initialised from temp, so it
  // has to stay declared after it.
  const std::string dir = temp.path() + "/";
};

// The last name has 10 letters and its receipt's file name keeps the first 8, "Петровск".
// "Петровская" is cut to the same stem, which is how the tests below get two tenants to want one
// name.
const TenantRecord kIvan = Tenant("Петровский", "Иван", "ул. Мира 7");

TEST(NumberedReceiptName, IsTheNameThenTheNumberBeforeTxt) {
  EXPECT_EQ(NumberedReceiptName("Петровск.txt", 1), "Петровск.txt");
  EXPECT_EQ(NumberedReceiptName("Петровск.txt", 2), "Петровск.2.txt");
  EXPECT_EQ(NumberedReceiptName("_.txt", 12), "_.12.txt");
}

TEST_F(ReceiptFile, OnlyTheSameTenantsReceiptIsAReceiptOfTheTenant) {
  const std::string path = dir + "r.txt";
  struct Case {
    const char* what;
    std::string bytes;
    bool same;
  };
  const std::string own = ReceiptText(kIvan, 686);
  // The number may change and the receipt is still the tenant's, but it must be there and fit 32
  // bits: 4294967295 passes, 4294967296 does not. For "no number", two tabs and "Квитанция #" take
  // 13 bytes in code page 866, so bytes 13 to 15 are the digits 686 and dropping them leaves the
  // rest intact.
  const std::vector<Case> cases = {
      {"its receipt", own, true},
      {"another number, tariffs and sum", ReceiptText(Tenant("Петровский", "Иван", "ул. Мира 7", "99"), 64998), true},
      {"a number counted on past the DOS ones", ReceiptText(kIvan, 4294967295u), true},
      {"a number past 32 bits", "\t\t" + cp866::fromUtf8("Квитанция #4294967296") + own.substr(own.find('\r')), false},
      {"the first name differs", ReceiptText(Tenant("Петровский", "Пётр", "ул. Мира 7"), 686), false},
      {"the last name differs past 8", ReceiptText(Tenant("Петровская", "Иван", "ул. Мира 7"), 686), false},
      {"the address differs", ReceiptText(Tenant("Петровский", "Иван", "ул. Мира 8"), 686), false},
      {"no number", own.substr(0, 13) + own.substr(16), false},
      {"cut before the headings", own.substr(0, own.find(cp866::fromUtf8("Газ"))), false},
      {"in UTF-8", cp866::toUtf8(own), false},
      {"empty", "", false},
      {"a register", std::string("\x01\x00", 2) + std::string(96, 'x'), false},
      {"its receipt, then more than a receipt holds", own + std::string(kMaxReceiptBytes, ' '), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.bytes);
    EXPECT_EQ(IsReceiptOf(path, kIvan), c.same);
  }
}

TEST_F(ReceiptFile, ReplacesTheSameTenantsReceiptAndKeepsEveryOtherFile) {
  // The text to write has number 257 and the tenant's receipt already there has 686, so the
  // contents show whether a file was replaced or kept.
  const std::string text = ReceiptText(kIvan, 257);
  const std::string other = ReceiptText(Tenant("Петровская", "Анна", "ул. Мира 7"), 686);
  const std::string mine = ReceiptText(kIvan, 686);
  enum Kind { kNone, kMine, kOther, kText, kFolder, kFifo, kLinkToMine, kDanglingLink, kProtectedMine };
  struct Case {
    const char* what;
    std::vector<Kind> at;  // what stands at Петровск.txt, Петровск.2.txt, ...
    int written;           // the k of the name written, 0 for none
  };
  // Names are tried from number 1 up, and the first that is free or holds the tenant's own receipt
  // is taken. With {kOther, kNone, kMine} that is 2, and the tenant's older receipt at 3 stays as
  // it was. A write-protected receipt of the tenant ends the search with an error instead of
  // sending it on to number 2.
  const std::vector<Case> cases = {
      {"a free name", {}, 1},
      {"a reprint", {kMine}, 1},
      {"another tenant's receipt", {kOther}, 2},
      {"a text that is no receipt", {kText}, 2},
      {"a folder", {kFolder}, 2},
      {"a FIFO, never opened", {kFifo}, 2},
      {"a link to the tenant's receipt, followed", {kLinkToMine}, 1},
      {"a link to nothing", {kDanglingLink}, 2},
      {"a chain of taken names", {kOther, kText, kFolder}, 4},
      {"a reprint further down the chain", {kOther, kText, kMine, kNone}, 3},
      {"a gap is taken first", {kOther, kNone, kMine}, 2},
      {"a write-protected receipt of the tenant", {kProtectedMine}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string target = dir + "target";
    std::vector<std::string> before;
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      const std::string path = dir + NumberedReceiptName("Петровск.txt", static_cast<int>(i) + 1);
      switch (c.at[i]) {
        case kNone: break;
        case kMine: WriteFile(path, mine); break;
        case kOther: WriteFile(path, other); break;
        case kText: WriteFile(path, "notes\r\n"); break;
        case kFolder: fs::create_directory(path); break;
        case kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
        // The link's target is relative, so it resolves inside the folder. It adds one more entry,
        // "target", which the listing at the end allows for.
        case kLinkToMine: WriteFile(target, mine), fs::create_symlink("target", path); break;
        case kDanglingLink: fs::create_symlink("nowhere", path); break;
        case kProtectedMine: WriteFile(path, mine), chmod(path.c_str(), 0444); break;
      }
      // Only regular files are read, since opening the FIFO would block. Everything else is noted
      // as an empty string, which keeps before[i] in step with at[i].
      before.push_back(fs::is_regular_file(path) ? ReadFile(path) : "");
    }
    std::string path;
    // Cleared so that the EPERM expected below can only come from this call.
    errno = 0;
    const bool ok = WriteReceipt(dir, kIvan, text, path);
    if (c.written == 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(errno, EPERM);
      EXPECT_EQ(path, dir + "Петровск.txt") << "the box names the file it could not write";
    } else {
      ASSERT_TRUE(ok) << std::strerror(errno);
      EXPECT_EQ(path, dir + NumberedReceiptName("Петровск.txt", c.written));
      EXPECT_EQ(ReadFile(path), text);
    }
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      // Only the name written may have changed. When written is 0 nothing is skipped, so the
      // protected receipt is compared too.
      if (static_cast<int>(i) + 1 == c.written) continue;
      const std::string kept = dir + NumberedReceiptName("Петровск.txt", static_cast<int>(i) + 1);
      EXPECT_EQ(fs::is_regular_file(kept) ? ReadFile(kept) : "", before[i]) << kept << " was kept";
    }
    // The new text has to go through the link: the link remains and its target holds the text.
    if (c.at.size() == 1 && c.at[0] == kLinkToMine) {
      EXPECT_TRUE(fs::is_symlink(dir + "Петровск.txt"));
      EXPECT_EQ(ReadFile(target), text);
    }
    // The whole listing is compared, so a temporary file left behind would show. So would a file
    // "nowhere", made by writing through the dangling link.
    std::set<std::string> expected, entries;
    for (std::size_t i = 0; i < c.at.size(); ++i)
      if (c.at[i] != kNone) expected.insert(NumberedReceiptName("Петровск.txt", static_cast<int>(i) + 1));
    if (c.written > 0) expected.insert(NumberedReceiptName("Петровск.txt", c.written));
    if (fs::exists(target)) expected.insert("target");
    for (const auto& e : fs::directory_iterator(dir)) entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, expected) << "nothing else is written, nothing left behind";
  }
}

TEST_F(ReceiptFile, ANameTheCallerHasTakenIsPassedOver) {
  std::string path;
  ASSERT_TRUE(WriteReceipt(dir, kIvan, "first", path));
  EXPECT_EQ(path, dir + "Петровск.txt");
  // The caller's test is given the path with its folder, not the bare file name.
  const auto taken = [&](const std::string& p) { return p == dir + "Петровск.txt"; };
  ASSERT_TRUE(WriteReceipt(dir, kIvan, ReceiptText(kIvan, 257), path, taken));
  EXPECT_EQ(path, dir + "Петровск.2.txt");
  EXPECT_EQ(ReadFile(dir + "Петровск.txt"), "first");
}

}  // namespace
