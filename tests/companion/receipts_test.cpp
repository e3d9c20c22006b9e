// receipts: each file byte for byte what F5 writes, numbered from the register's sequence.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "companion.h"
#include "program/4_commands/documents.h"
#include "program/3_lists/record.h"
#include "program/4_commands/program.h"
#include "files/journal.h"
#include "files/named_file.h"
#include "files/receipt_numbers.h"
#include "files/syscalls.h"

using namespace companion;
namespace fs = std::filesystem;

namespace {

// Compares the receipts command of tenants-file with GenerateSchet, the code behind F5, and checks
// the numbers both print. The fixture holds a Program whose register list is filled by hand to
// press F5, while the command reads the same records from reg.dat. Numbers come from a stored
// sequence that starts 686, 257, 21784, 2162, 23121 for each register, so an expected number tells
// how many were taken before it. Runs within one test therefore depend on their order.
class Receipts : public InTempDir {
 protected:
  // Frees the list even when an ASSERT has ended a test early; after a test that emptied the list
  // itself, this is a second call on an empty one.
  ~Receipts() override { DeleteSpisok(reg); }

  Program program;
  // Bound to a part of program, so program has to be declared before it.
  Register& reg = program.reg;

  // The receipts that the program writes in `dir` when F5 is pressed on each tenant of
  // `records` in list order, from its start.
  void PressF5OnEach(const std::vector<TenantRecord>& records, const std::string& dir) {
    // The new record becomes reg.dist. Assigning through the TenantRecord base copies the tenant's
    // fields only and leaves the list's own links, such as next, as AppendRecord set them.
    for (const TenantRecord& r : records) {
      ASSERT_TRUE(AppendRecord(reg));
      static_cast<TenantRecord&>(*reg.dist) = r;
    }
    // GenerateSchet takes no folder and writes into the current one, so the working folder is
    // changed for the loop and put back afterwards.
    const fs::path home = fs::current_path();
    fs::create_directory(dir);
    fs::current_path(dir);
    // GenerateSchet works on the record at reg.dist, so the list's own cursor is the loop
    // variable; it is null at the end.
    for (reg.dist = reg.fdist; reg.dist != nullptr; reg.dist = reg.dist->next) GenerateSchet(program);
    fs::current_path(home);
    DeleteSpisok(reg);
    reg.maxRec = 0;
  }
};

TEST_F(Receipts, EachIsWhatF5WritesForThatTenantFromAFreshSequence) {
  std::vector<TenantRecord> records;
  for (int i = 1; i <= 5; ++i) records.push_back(Entered(Numbered(i)));
  // Two of the five are unusual: this one has a last name longer than the eight characters a file
  // name keeps, giving Петровск.txt, and an amount of "-5"; the other has a slash in its name,
  // which becomes a_b.txt.
  records[1] = Entered({"Петровский", "Пётр", "Петрович", "пр. Ленина, 302-50", false, true, true, "", "30", "-5"});
  records[3] = Entered({"a/b", "", "", "", false, false, false, "", "", ""});
  WriteFile("reg.dat", RegisterOf(records));
  // F5 takes five numbers here, yet the command below starts at 686 again: the fixture's register
  // and reg.dat have separate sequences, which is why whole files can be compared, numbers
  // included.
  PressF5OnEach(records, "f5");

  fs::create_directory("out");
  const Result run = Tool({"receipts", "reg.dat", "-d", "out"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "5 receipts written to out\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator("f5")) names.push_back(e.path().filename().string());
  // Guards the loop below, which would pass without comparing anything if F5 had written no files.
  ASSERT_EQ(names.size(), 5u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile("out/" + name), ReadFile("f5/" + name));
  }
  // 18 bytes are the whole first line: 2 tabs, 14 bytes of text at one byte per character in code
  // page 866, and CR LF.
  EXPECT_EQ(ReadFile("out/Фамилия1.txt").substr(0, 18), "\t\t" + Cp866("Квитанция #686") + "\r\n");
  EXPECT_EQ(ReadFile("out/Петровск.txt").substr(0, 18), "\t\t" + Cp866("Квитанция #257") + "\r\n");
  EXPECT_TRUE(fs::exists("out/a_b.txt"));
}

// The first line of a receipt in the folder.
std::string FirstLine(const std::string& path) {
  const std::string text = ReadFile(path);
  // Without a CR LF find gives npos, and the whole text is returned.
  return text.substr(0, text.find("\r\n"));
}

// Leaves out the CR LF, to match what FirstLine returns.
std::string NumberLine(const char* number) { return "\t\t" + Cp866("Квитанция #") + number; }

TEST_F(Receipts, OnlyTakesNumbersForTheReceiptsItWrites) {
  std::vector<TenantRecord> records;
  for (int i = 1; i <= 3; ++i) records.push_back(Entered(Numbered(i)));
  WriteFile("reg.dat", RegisterOf(records));
  // The names are given in reverse, but numbers follow the register's order: Фамилия2 gets 686 and
  // Фамилия3 gets 257.
  const Result run = Tool({"receipts", "reg.dat", "--only", "Фамилия3", "Фамилия2"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "2 receipts written to .\n");
  EXPECT_FALSE(fs::exists("Фамилия1.txt"));
  EXPECT_EQ(FirstLine("Фамилия2.txt"), NumberLine("686"));
  EXPECT_EQ(FirstLine("Фамилия3.txt"), NumberLine("257"));

  // A name that matches nobody takes no number, so the full run below starts with the third of the
  // sequence, 21784.
  const Result miss = Tool({"receipts", "reg.dat", "--only", "Никто"});
  EXPECT_EQ(miss.status, 1);
  EXPECT_EQ(miss.err, "tenants-file: reg.dat: no tenant has the last name Никто\n");
  EXPECT_EQ(miss.out, "0 receipts written to .\n");

  // the whole list next: the sequence goes on after the two, with no number skipped
  ASSERT_EQ(Tool({"receipts", "reg.dat"}).status, 0);
  EXPECT_EQ(FirstLine("Фамилия1.txt"), NumberLine("21784"));
  EXPECT_EQ(FirstLine("Фамилия2.txt"), NumberLine("2162"));
  EXPECT_EQ(FirstLine("Фамилия3.txt"), NumberLine("23121"));
}

TEST_F(Receipts, BothProgramsTakeFromOneSequencePerRegister) {
  WriteFile("reg.dat", RegisterOf(std::vector<Tenant>{Numbered(1), Numbered(2)}));
  ASSERT_EQ(Tool({"receipts", "reg.dat"}).status, 0);
  EXPECT_EQ(FirstLine("Фамилия1.txt"), NumberLine("686"));
  EXPECT_EQ(FirstLine("Фамилия2.txt"), NumberLine("257"));

  // F5 on the register read from that file takes the next number
  ASSERT_TRUE(AppendRecord(reg));
  static_cast<TenantRecord&>(*reg.dist) = Entered(Numbered(1));
  // The file name in the register selects the sequence. The command took 686 and 257 for reg.dat,
  // so F5 gets the third number.
  std::strcpy(reg.fname, "reg.dat");
  GenerateSchet(program);
  EXPECT_EQ(FirstLine("Фамилия1.txt"), NumberLine("21784"));
  // and a register without a file has a sequence of its own, as standard input has
  std::strcpy(reg.fname, "nofiles");
  GenerateSchet(program);
  EXPECT_EQ(FirstLine("Фамилия1.txt"), NumberLine("686"));
  DeleteSpisok(reg);
  reg.maxRec = 0;

  fs::create_directory("sub");
  // The path is resolved before the sequence is looked up, so this continues reg.dat's with the
  // fourth and fifth numbers.
  ASSERT_EQ(Tool({"receipts", "sub/../reg.dat", "-d", "sub"}).status, 0) << "the same file by another name";
  EXPECT_EQ(FirstLine("sub/Фамилия1.txt"), NumberLine("2162"));
  EXPECT_EQ(FirstLine("sub/Фамилия2.txt"), NumberLine("23121"));
  // Standard input shares the sequence of the register without a file: F5 took 686 from it above,
  // so the one receipt written here gets 257.
  const Result piped = Tool({"receipts", "-", "-d", "sub", "--only", "Фамилия2"}, ReadFile("reg.dat"));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(FirstLine("sub/Фамилия2.txt"), NumberLine("257"));
}

// The fsyncs of the named-file writer in this process, and the one of them made to fail.
int fsyncs = 0, failingFsync = 0;

// Called with the name of each system call about to be made. Zero lets it go ahead, and an errno
// value makes it fail with that error. The count is raised before the comparison, so the first
// fsync is number 1 and a failingFsync of 0 never matches.
int CountFsyncs(const char* call, const sys::Attempt&) {
  if (std::strcmp(call, "fsync") != 0 && std::strcmp(call, "fsync-folder") != 0) return 0;
  return ++fsyncs == failingFsync ? EIO : 0;
}

TEST_F(Receipts, EachFileIsSyncedOnceAndTheFolderOnceBeforeTheyAreSaidToBeWritten) {
  std::vector<Tenant> tenants;
  for (int i = 1; i <= 20; ++i) tenants.push_back(Numbered(i));
  WriteFile("reg.dat", RegisterOf(tenants));
  fs::create_directory("out");
  sys::SetFault(CountFsyncs);
  fsyncs = failingFsync = 0;
  // InProcess instead of Tool, because the hook and its counters exist only in this process.
  const Result run = InProcess({"receipts", "reg.dat", "-d", "out"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "20 receipts written to out\n");
  // the numbers' reservation (its file and folder), each receipt, then the folder
  EXPECT_EQ(fsyncs, 2 + 20 + 1);

  // a folder that cannot be synced: no receipt is said to be written
  fsyncs = 0;
  // The 23rd fsync is the last one, that of the output folder, after all 20 receipts have been
  // written and synced.
  failingFsync = 2 + 20 + 1;
  const Result unsynced = InProcess({"receipts", "reg.dat", "-d", "out"});
  // Removed before the expectations, so that the hook does not stay on for later tests.
  sys::SetFault(nullptr);
  EXPECT_EQ(unsynced.status, 1);
  EXPECT_EQ(unsynced.out, "");
  EXPECT_EQ(unsynced.err,
            "tenants-file: out: cannot be synced (Input/output error): the receipts in it may not survive a power "
            "cut\n");
}

TEST_F(Receipts, CollidingNamesAreKeptApartAsF5KeepsThemAndToldUnlessReplaceIsAsked) {
  // All three last names give Ивановск once cut to eight characters, so every tenant asks for the
  // same file name.
  std::vector<TenantRecord> records = {
      Entered({"Ивановский", "Иван", "", "", false, false, false, "", "", ""}),
      Entered({"Ивановска", "Анна", "", "", false, false, false, "", "", ""}),
      Entered({"Ивановск", "Олег", "", "", false, false, false, "", "", ""}),
  };
  WriteFile("reg.dat", RegisterOf(records));
  const Result run = Tool({"receipts", "reg.dat"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "tenants-file: Ивановск.txt: also tenant 1's receipt; tenant 2 (Ивановска) gets Ивановск.2.txt\n"
            "tenants-file: Ивановск.txt: also tenant 1's receipt; tenant 3 (Ивановск) gets Ивановск.3.txt\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"reg.dat", "Ивановск.2.txt", "Ивановск.3.txt", "Ивановск.txt"}));
  PressF5OnEach(records, "f5");
  for (const char* name : {"Ивановск.txt", "Ивановск.2.txt", "Ивановск.3.txt"})
    EXPECT_EQ(ReadFile(name), ReadFile(std::string("f5/") + name)) << name << ": as F5 wrote it";

  // a second run over the same folder, its own or F5's, replaces each tenant's own receipt
  const Result rerun = Tool({"receipts", "reg.dat"});
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  // The same messages again show that each tenant was given the same name as before, although the
  // files already existed.
  EXPECT_EQ(rerun.err, run.err);
  const Result intoF5 = Tool({"receipts", "reg.dat", "-d", "f5"});
  EXPECT_EQ(intoF5.status, 0) << intoF5.err;
  EXPECT_EQ(intoF5.out, "3 receipts written to f5\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"f5", "reg.dat", "Ивановск.2.txt", "Ивановск.3.txt", "Ивановск.txt"}));
  // Still three files: F5's receipts were recognised as the tenants' own and written over, not
  // joined by further ones.
  EXPECT_EQ(std::distance(fs::directory_iterator("f5"), fs::directory_iterator()), 3);
  EXPECT_NE(ReadFile("Ивановск.2.txt").find(Cp866("Анна")), std::string::npos);

  fs::create_directory("r");
  // With --replace all three go to one name in turn; the count says 3 though a single file
  // remains.
  const Result replaced = Tool({"receipts", "reg.dat", "-d", "r", "--replace"});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.err, "");
  EXPECT_EQ(replaced.out, "3 receipts written to r\n");
  const std::string last = ReadFile("r/Ивановск.txt"), f5 = ReadFile("f5/Ивановск.3.txt");
  // Compared from the first CR on, because the receipts come from different runs and their number
  // lines differ.
  EXPECT_EQ(last.substr(last.find('\r')), f5.substr(f5.find('\r'))) << "the last one stays";
  EXPECT_FALSE(fs::exists("r/Ивановск.2.txt"));
}

TEST_F(Receipts, AFileThatIsNotTheTenantsReceiptIsKept) {
  const std::vector<TenantRecord> records = {Entered(Numbered(1)), Entered(Numbered(2))};
  WriteFile("reg.dat", RegisterOf(records));
  WriteFile("Фамилия1.txt", "notes");
  // Begins as a receipt does but names somebody else, so the heading alone must not be enough for
  // the file to be replaced.
  const std::string other = "\t\t" + Cp866("Квитанция #1") + "\r\n" + Cp866("ФИО квартиросъемщика: кто-то");
  WriteFile("Фамилия2.txt", other);
  const Result run = Tool({"receipts", "reg.dat"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The suffix is the next free count starting at 2, not the tenant's number: tenant 1 gets
  // Фамилия1.2.txt.
  EXPECT_EQ(run.err,
            "tenants-file: Фамилия1.txt: another file, kept; tenant 1 (Фамилия1) gets Фамилия1.2.txt\n"
            "tenants-file: Фамилия2.txt: another file, kept; tenant 2 (Фамилия2) gets Фамилия2.2.txt\n");
  EXPECT_EQ(ReadFile("Фамилия1.txt"), "notes");
  EXPECT_EQ(ReadFile("Фамилия1.2.txt").substr(0, 18), "\t\t" + Cp866("Квитанция #686") + "\r\n");
  EXPECT_EQ(ReadFile("Фамилия2.txt"), other);
  EXPECT_NE(ReadFile("Фамилия2.2.txt").find(Cp866("Квитанция #257")), std::string::npos);
}

TEST_F(Receipts, AReceiptNeverReplacesTheRegisterAndAFailureTakesNoNumber) {
  // a register named as a tenant's receipt
  std::vector<TenantRecord> records = {Entered(Numbered(1)), Entered(Numbered(2))};
  const std::string reg = RegisterOf(records);
  WriteFile("Фамилия1.txt", reg);
  const Result run = Tool({"receipts", "Фамилия1.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "tenants-file: Фамилия1.txt: the register file itself; tenant 1 (Фамилия1) gets Фамилия1.2.txt\n");
  EXPECT_EQ(ReadFile("Фамилия1.txt"), reg);
  EXPECT_EQ(run.out, "2 receipts written to .\n");

  // asked to replace, it still writes no receipt over the register
  fs::remove("Фамилия2.txt");
  // With --replace no other name is tried, so tenant 1's receipt is refused and the exit status is
  // 1, while tenant 2's is still written.
  const Result replacing = Tool({"receipts", "Фамилия1.txt", "--replace"});
  EXPECT_EQ(replacing.status, 1);
  EXPECT_EQ(replacing.err, "tenants-file: Фамилия1.txt: is the register file itself; no receipt written there\n");
  EXPECT_EQ(ReadFile("Фамилия1.txt"), reg);
  EXPECT_EQ(replacing.out, "1 receipt written to .\n");
  // The first run took 686 and 257. Had the refused receipt used up 21784, this one would show
  // 2162.
  EXPECT_EQ(FirstLine("Фамилия2.txt"), NumberLine("21784")) << "the receipt not written took no number";
}

TEST_F(Receipts, WithoutAPlaceForTheNumbersNoReceiptIsWritten) {
  WriteFile("reg.dat", RegisterOf(std::vector<Tenant>{Numbered(1), Numbered(2)}));
  fs::create_directories(state + "/tenants");
  // A plain file stands where the folder of sequence files belongs, so opening anything below it
  // fails with "Not a directory".
  WriteFile(state + "/tenants/receipt-numbers", "not a folder");
  const Result run = Tool({"receipts", "reg.dat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tenants-file: " + ReceiptSequenceFile(state + "/tenants/receipt-numbers", ResolvedPath("reg.dat")) +
                         ": no receipt number could be taken: Not a directory\n");
  EXPECT_EQ(run.out, "0 receipts written to .\n");
  EXPECT_FALSE(fs::exists("Фамилия1.txt"));
}

TEST_F(Receipts, ADirectoryThatIsNotThereIsAnError) {
  WriteFile("reg.dat", RegisterOf(std::vector<Tenant>{Numbered(1)}));
  const Result run = Tool({"receipts", "reg.dat", "-d", "nowhere"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tenants-file: nowhere: No such file or directory\n");
  // The folder is checked before any receipt is tried, so not even a count is printed, unlike the
  // "0 receipts" of the locked folder below.
  EXPECT_EQ(run.out, "");
  // Root is not held back by permission bits, so the locked folder would not refuse it.
  if (geteuid() != 0) {
    fs::create_directory("locked");
    // 0555 lets the folder be entered and listed but no file be created, so the error names the
    // first receipt and not the folder.
    chmod("locked", 0555);
    const Result locked = Tool({"receipts", "reg.dat", "-d", "locked"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err, "tenants-file: locked/Фамилия1.txt: Permission denied\n");
    EXPECT_EQ(locked.out, "0 receipts written to locked\n");
    chmod("locked", 0755);
  }
}

}  // namespace
