// The register file: its bytes, the file-name dialog, open, save, save as, close, the
// emergency save, failed saves and hostile files.
#include "program/4_commands/file_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program/1_screen/common.h"
#include "console/console.h"
#include "files.h"
#include "program/4_commands/keep_unsaved.h"
#include "base/cp866.h"
#include "register/register_file.h"
#include "program/3_lists/list_bytes.h"
#include "program/3_lists/row24.h"
#include "harness.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/record.h"
#include "register/record_image.h"
#include "register_files.h"

using namespace harness;
using files::Entries;
using files::InodeOf;
namespace fs = std::filesystem;
using files::ReadFile;
using files::WriteFile;

namespace {

// Each letter stands for one screen attribute byte, so an expected picture can give its colours as
// strings with one letter per cell. The dialog picture uses w, t, k, f, s and d; the list rows use
// c for the highlighted row and n for the others. The test of the warning box passes a legend of
// its own.
const Legend kLegend = {{'w', 0x7F}, {'t', 0x70}, {'k', 0x7C}, {'f', 0x1F}, {'s', 0x08},
                        {'d', 0x71}, {'n', 0x53}, {'c', 0x0B}, {'m', 0x5F}};

using files::Bytes;

// The text is turned into CP866 first, where a Cyrillic letter is one byte, so sizes count
// characters: "Жилец1" takes 6 bytes of 13. strncpy pads a short text with NULs up to size - 1 but
// leaves the last byte of the field alone, so the field must have been cleared beforehand for a
// full-length text to end in a NUL.
void SetText(char* field, std::size_t size, const std::string& utf8) {
  std::strncpy(field, cp866::fromUtf8(utf8).c_str(), size - 1);
}

// Appends a cleared tenant named "Жилец<i>" with gas at a tariff of i.
void AddTenant(int i) {
  // Everything below writes through reg.dist, which must be the new record by then. A failed
  // assertion leaves only this helper, not the calling test, which goes on with fewer tenants.
  ASSERT_TRUE(AppendRecord(reg));
  ClearRecordData(reg);
  SetText(reg.dist->zLastName, 13, "Жилец" + std::to_string(i));
  SetText(reg.dist->zFirstName, 13, "Иван");
  SetText(reg.dist->zName, 13, "Петрович");
  SetText(reg.dist->zAddr, 25, "ул. Мира " + std::to_string(i));
  reg.dist->zUsl.gaz = TRUE;
  SetText(reg.dist->zTar.gaz, 5, std::to_string(i));
  SetText(reg.dist->zUVal, 5, "G");
  // The month sum follows the tenant's number, so tenant 10 stores the bytes 0A 00 and any list of
  // ten or more tenants has a line feed inside a record.
  reg.dist->zMonthInfo = static_cast<std::int16_t>(i);
}

void AddTenants(int n) {
  for (int i = 1; i <= n; ++i) AddTenant(i);
}

// The image of the current list, untranslated: the count and the records.
std::string ListImage() {
  // EncodeRegister gives the bytes as they go to disk, with line ends translated. Undoing that
  // leaves 2 + 96 * n bytes, in which offsets are fixed and two lists can be compared whatever
  // bytes their fields hold.
  const std::string file = EncodeRegister(reg);
  return FromDosLineEnds(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
}

// A register file of `n` tenants as the program writes it, built without the program's list.
std::string RegisterFile(int n, const std::string& linkWords = std::string(4, '\0')) {
  // The count is two bytes, low byte first: 20 tenants give 14 00.
  std::string image = Bytes({n & 0xFF, (n >> 8) & 0xFF});
  for (int i = 1; i <= n; ++i) {
    CVarsel r{};
    std::memset(&r, 0, sizeof r);
    SetText(r.zLastName, 13, "Т" + std::to_string(i));
    SetText(r.zAddr, 25, "дом " + std::to_string(i));
    std::uint8_t rec[kRecordSize];
    EncodeRecord(r, rec);
    // Only the first 92 bytes come from the encoder. The last four of the 96 are the link words,
    // which the caller may fill with anything; they must be exactly four bytes, or every later
    // record would be shifted.
    image.append(reinterpret_cast<const char*>(rec), 92);
    image += linkWords;
  }
  // The translation runs over the whole image, count and link words included, so a file of 10
  // tenants begins 0D 0A 00 and not 0A 00.
  return ToDosLineEnds(image);
}

// The tests work on the shared reg and program and on relative file names. Several compare
// Entries() with a complete list, so a file left behind by another test would make them fail.
class RegFile : public harness::InTempDir {};

// Runs the program on `keys` followed by quit.
void RunThenQuit(Script script) {
  // The quit key comes after the test's last step, so the checks inside a script see the running
  // program, while the assertions after this call see what quitting left on disk.
  script.add(keys::Alt('x'));
  RunProgram(std::move(script));
}

// ---------------------------------------------------------------- bytes on disk

TEST_F(RegFile, OneTenantIsTheCountAndTheImage98Bytes) {
  AddTenant(1);
  std::strcpy(reg.fname, "one.dat");
  Save(program);
  const std::string file = ReadFile("one.dat");
  // 98 is 2 bytes of count and 96 of record. In the record the three names start at 0, 13 and 26,
  // the address at 39, three two-byte flags at 64, the tariffs and zUVal at 70, the month sum at
  // 90 and the link words at 92. The offsets checked below are these plus 2.
  ASSERT_EQ(file.size(), 98u);
  EXPECT_EQ(file.substr(0, 2), Bytes({1, 0}));
  EXPECT_EQ(file.substr(2, 7), cp866::fromUtf8("Жилец1") + '\0');
  EXPECT_EQ(file.substr(2 + 64, 6), Bytes({1, 0, 0, 0, 0, 0})) << "gas TRUE, water and light FALSE";
  EXPECT_EQ(file.substr(2 + 90, 6), Bytes({1, 0, 0, 0, 0, 0})) << "the sum, then link words 0";
  EXPECT_EQ(file, ListImage());
}

// The count and the bytes it must have at the very start of the file, after line ends are
// translated.
struct CountCase {
  int tenants;
  std::string countBytes;
};

// 10 is a line feed and gains a carriage return, 13 is a carriage return and stays alone, and 26
// is the byte that DOS text files use as their end mark, so a reader that honoured it would stop
// at the count.
TEST_F(RegFile, CountsThatLookLikeLineEndsRoundTrip) {
  for (const CountCase& c :
       {CountCase{10, Bytes({0x0D, 0x0A, 0x00})}, CountCase{13, Bytes({0x0D, 0x00})},
        CountCase{26, Bytes({0x1A, 0x00})}}) {
    SCOPED_TRACE(c.tenants);
    FreshProgram();
    AddTenants(c.tenants);
    const std::string image = ListImage();
    std::strcpy(reg.fname, "reg.dat");
    Save(program);
    const std::string file = ReadFile("reg.dat");
    EXPECT_EQ(file.substr(0, c.countBytes.size()), c.countBytes);
    // Each line feed of the image costs one more byte on disk, wherever it stands. With 10 tenants
    // the image is 962 bytes and has two of them, in the count and in the month sum of tenant 10,
    // so the file is 964 bytes.
    EXPECT_EQ(file.size(), image.size() + static_cast<std::size_t>(
                                              std::count(image.begin(), image.end(), '\n')));
    // The list is dropped before the file is opened again, so the tenants compared below can only
    // have come from the disk.
    Close(program);
    RunThenQuit(Script(keys::F(3), Typed("reg.dat"), keys::kEnter, Check([&] {
                         EXPECT_EQ(reg.maxRec, c.tenants);
                         EXPECT_EQ(ListImage(), image);
                       })));
  }
}

TEST_F(RegFile, LineEndBytesInTextsIntegersAndLinkWordsRoundTrip) {
  AddTenant(1);
  // memcpy with explicit lengths puts the control bytes in as they are, including a carriage
  // return and line feed pair that is data. For such a pair to come back whole, its line feed must
  // gain a carriage return of its own on disk, of which reading then drops one.
  std::memcpy(reg.dist->zLastName, "\n\r\x1a\r\n\n\x1a\r\r\n\0", 11);
  std::memcpy(reg.dist->zAddr, "\r\n\r\r\n\n\x1a", 7);
  std::memcpy(reg.dist->zTar.light, "\r\r\n\x1a", 5);
  // Stored low byte first, this flag becomes 0D 0A, and the month sum on the next line becomes 0A
  // 1A, so numbers as well as texts pass through the translation.
  reg.dist->zUsl.water = static_cast<BOOL>(0x0A0D);
  reg.dist->zMonthInfo = 0x1A0A;
  AddTenant(2);
  const std::string image = ListImage();
  std::strcpy(reg.fname, "crlf.dat");
  Save(program);
  const std::string file = ReadFile("crlf.dat");
  EXPECT_EQ(file, ToDosLineEnds(image));
  EXPECT_GT(file.size(), image.size());
  // The load goes into the list that still holds the two tenants and must replace them, not add to
  // them.
  EXPECT_TRUE(LoadRegister(reg, reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  EXPECT_EQ(ListImage(), image);

  // link words holding the same bytes are read past and the links rebuilt
  const std::string linked = RegisterFile(3, Bytes({0x0D, 0x0A, 0x1A, 0x0A}));
  EXPECT_TRUE(LoadRegister(reg, reinterpret_cast<const std::uint8_t*>(linked.data()), linked.size()));
  ASSERT_EQ(reg.maxRec, 3);
  EXPECT_EQ(reg.fdist->prev, nullptr);
  EXPECT_EQ(reg.fdist->next->next->next, nullptr);
  EXPECT_EQ(reg.fdist->next->next->prev, reg.fdist->next);
  // The list read from odd link words encodes to the same image as one with zero link words, so
  // the stored ones have no effect. Each temporary string lives to the end of the whole
  // expression, which keeps the data() pointer good during the call.
  EXPECT_EQ(ListImage(),
            FromDosLineEnds(reinterpret_cast<const std::uint8_t*>(RegisterFile(3).data()),
                            RegisterFile(3).size()));
}

// The file is read a chunk at a time: a line end split between two chunks, a carriage
// return at a chunk's end that turns out not to end a line, and a file ending in one.
TEST_F(RegFile, ChunkBordersAnywhereGiveTheSameRegister) {
  // link words are read past, so a file may end in a carriage return
  std::string file = RegisterFile(3, Bytes({0x0A, 0x0D, 0x1A, 0x0D}));
  // The last link word byte is 0D, so the file ends in a carriage return with no byte after it to
  // tell whether a line feed follows.
  ASSERT_EQ(file.back(), '\r');
  // the first last name becomes LF, a lone CR, LF, "ab", LF: six image bytes for six
  file.replace(2, 6, "\r\n\r\r\nab\r\n");
  // Loading the file in one piece gives the reference that every chunk size below must match.
  ASSERT_TRUE(LoadRegister(reg, reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  const std::string image = ListImage();
  // Chunks of 1 separate every carriage return from its line feed. Chunks of 3 cut the file
  // between offsets 2 and 3, right inside the first pair put in above. The reader has to remember
  // a carriage return from one feed to the next.
  for (std::size_t chunk = 1; chunk <= 9; ++chunk) {
    SCOPED_TRACE(chunk);
    // Each round builds a new reader on the same reg, which still holds the three tenants of the
    // round before; a count of 3 afterwards shows that they were replaced.
    RegisterReader reader(reg);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    for (std::size_t at = 0; at < file.size(); at += chunk)
      reader.feed(bytes + at, std::min(chunk, file.size() - at));
    // finish comes after the last chunk, as only then is it known that nothing follows a trailing
    // carriage return.
    EXPECT_TRUE(reader.finish());
    EXPECT_EQ(reg.maxRec, 3);
    EXPECT_EQ(ListImage(), image);
    EXPECT_EQ(reg.dist, reg.fdist);
  }
  EXPECT_EQ(reg.fdist->zLastName[0], '\n');
  EXPECT_EQ(reg.fdist->zLastName[1], '\r');
  EXPECT_EQ(reg.fdist->zLastName[2], '\n');
}

// Reading stops once the count is satisfied and the first 98 bytes, which tell whether the
// file is a register at all, are seen: what follows is never needed.
TEST_F(RegFile, ReadingStopsOnceTheCountIsSatisfied) {
  // Two tenants make 194 bytes, so one feed covers both conditions for stopping: the count and the
  // first 98 bytes.
  const std::string file = RegisterFile(2);
  RegisterReader reader(reg);
  reader.feed(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  EXPECT_FALSE(reader.wantsMore());
  EXPECT_TRUE(reader.finish());
  EXPECT_EQ(reg.maxRec, 2);
  RegisterReader empty(reg);
  empty.feed(reinterpret_cast<const std::uint8_t*>("\0\0"), 2);
  EXPECT_TRUE(empty.wantsMore()) << "a count of 0, and the head not yet seen";
  // 2 bytes of count and these 95 make 97, one short of the head. The single byte fed after them
  // is the 98th and ends the reading, although the count of 0 was satisfied from the start.
  const std::string rest(95, 'x');
  empty.feed(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
  EXPECT_TRUE(empty.wantsMore());
  empty.feed(reinterpret_cast<const std::uint8_t*>("x"), 1);
  EXPECT_FALSE(empty.wantsMore()) << "a count of 0 and the head: nothing more is needed";
  EXPECT_TRUE(empty.finish());
  // The two tenants of the first reader are gone: a register with a count of 0 empties the list.
  EXPECT_EQ(reg.maxRec, 0);
}

// ---------------------------------------------------------------- Save and Save As

TEST_F(RegFile, EmptyRegisterSavesNothingAndShowsNoDialog) {
  // "nofiles" is what reg.fname holds while no file is open. Both rounds must end alike, so F2 has
  // to look at the empty list before it looks at the name; otherwise the first round would ask for
  // one.
  for (const char* name : {"nofiles", "x.dat"}) {
    SCOPED_TRACE(name);
    FreshProgram();
    std::vector<std::uint8_t> before;
    RunThenQuit(Script(Check([&] {
                         std::strcpy(reg.fname, name);
                         before = Snapshot();
                       }),
                       keys::F(2), Check([&] {
                         EXPECT_EQ(DiffSnapshot(before), "");
                         EXPECT_STREQ(reg.fname, name);
                       })));
    EXPECT_TRUE(Entries().empty());
  }
}

// With no name to fall back on, neither an empty Enter nor Esc gets out of the dialog; only a
// typed name does. The tenant is added before the program starts and is still in the list when F2
// is pressed.
TEST_F(RegFile, SaveWithoutANameAsksUntilOneIsTyped) {
  AddTenant(1);
  auto dialogShown = [] { EXPECT_EQ(RowText(7, 15, 27), "╔═Open a file"); };
  RunThenQuit(Script(keys::F(2), Check(dialogShown), keys::kEnter, Check(dialogShown), keys::kEsc,
                     Check(dialogShown), Typed("first.dat"), keys::kEnter, Check([] {
                       EXPECT_STREQ(reg.fname, "first.dat");
                       EXPECT_EQ(ReadFile("first.dat").size(), 98u);
                       EXPECT_NE(RowText(7, 15, 27), "╔═Open a file");
                     })));
}

// With no tenants there is nothing to write, yet the typed name is taken, so Save As can set the
// name of a register before its first tenant exists.
TEST_F(RegFile, SaveAsOnAnEmptyRegisterRenamesAndWritesNothing) {
  RunThenQuit(Script(keys::Ctrl('d'), Typed("new.dat"), keys::kEnter, Check([] {
                       EXPECT_STREQ(reg.fname, "new.dat");
                       EXPECT_TRUE(Entries().empty());
                     })));
}

TEST_F(RegFile, SaveLeavesTheCurrentRecordOnItsRowAndTheScreenAsItWas) {
  WriteFile("twenty.dat", RegisterFile(20));
  std::vector<std::uint8_t> before;
  CVarsel* current = nullptr;
  Script script(keys::F(3), Typed("twenty.dat"), keys::kEnter);
  for (int i = 0; i < 15; ++i) script.add(keys::kDown);
  ino_t inode = 0;
  script.add(Check([&] {
    before = Snapshot();
    current = reg.dist;
    // Taken before the save for comparison. The new file exists beside the old one until it is
    // renamed over it, so the two cannot share an inode number, and an unchanged number would mean
    // the old file was written in place.
    inode = InodeOf("twenty.dat");
  }));
  script.add(keys::F(2));
  script.add(Check([&] {
    EXPECT_EQ(DiffSnapshot(before, 24), "") << "only row 24 tells the save";
    EXPECT_EQ(Row24Note(), "Записано: twenty.dat, 20 квартиросъёмщиков");
    EXPECT_EQ(reg.dist, current);
    // curRec is a row of the window, not the number of a record: fifteen Downs from row 1 end at
    // 13, the last of the thirteen rows, while reg.dist goes on down the list.
    EXPECT_EQ(reg.curRec, 13);
    EXPECT_NE(InodeOf("twenty.dat"), inode) << "written anew";
    EXPECT_EQ(ReadFile("twenty.dat"), RegisterFile(20));
  }));
  RunThenQuit(std::move(script));
}

// Every save renames a new file over the old one, whose descriptor (the lock) is closed
// apart from the save: none of them stays open, and the file's lock is on the new file.
TEST_F(RegFile, EverySaveLetsTheReplacedFileGo) {
  // Linux adds " (deleted)" to the target of a /proc/self/fd link when the open file has lost its
  // name, which is what a rename over it does. Counting such links finds descriptors of replaced
  // registers that are still open.
  const auto replacedHeld = [] {
    int held = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      // A descriptor may be closed between the listing and this call. With an error_code, that
      // gives an empty path, which does not match, instead of an exception.
      std::error_code error;
      const std::string target = fs::read_symlink(e.path(), error).string();
      if (target.find("reg.dat (deleted)") != std::string::npos) ++held;
    }
    return held;
  };
  WriteFile("reg.dat", RegisterFile(20));
  Script script(keys::F(3), Typed("reg.dat"), keys::kEnter);
  for (int i = 0; i < 30; ++i) script.add(keys::F(2));
  script.add(Check([&] {
    // The closing happens apart from the save, so the check polls every millisecond up to 1000
    // times and goes on as soon as none is left.
    for (int wait = 0; wait < 1000 && replacedHeld() > 0; ++wait) usleep(1000);
    EXPECT_EQ(replacedHeld(), 0) << "a replaced register still open after a second";
    // the lock is on the file at the name: another process sees it held (before this one
    // reads the file, as closing any descriptor of it gives the lock up)
    const pid_t child = fork();
    // fcntl locks belong to a process: F_GETLK does not report the caller's own, and a forked
    // child does not inherit them. Only another process can therefore see whether the program
    // holds one.
    if (child == 0) {
      const int fd = open("reg.dat", O_RDONLY | O_CLOEXEC);
      struct flock probe {};
      probe.l_type = F_WRLCK;
      probe.l_whence = SEEK_SET;
      // F_GETLK changes l_type to F_UNLCK when the lock could be placed, and describes the
      // conflicting lock otherwise, so F_WRLCK here means a write lock is held by the parent. Zero
      // l_start and l_len cover the whole file. _exit leaves without running the exit handlers
      // copied from the test process.
      _exit(fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_WRLCK ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reg.dat is not locked";
    EXPECT_EQ(ReadFile("reg.dat"), RegisterFile(20));
  }));
  RunThenQuit(std::move(script));
}

TEST_F(RegFile, SaveKeepsPermissionsAndFollowsASymbolicLink) {
  AddTenant(1);
  WriteFile("kept.dat", "old");
  // A save puts a new file in place of the old one, so the old mode has to be carried over;
  // without that the file would get the mode any new file gets.
  ASSERT_EQ(chmod("kept.dat", 0640), 0);
  std::strcpy(reg.fname, "kept.dat");
  Save(program);
  struct stat st {};
  ASSERT_EQ(stat("kept.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile("kept.dat").size(), 98u);

  // 0666 without the bits of 027 is 0640. The mask holds for the whole process, so it is put back
  // right after the save.
  const mode_t mask = umask(027);
  std::strcpy(reg.fname, "fresh.dat");
  Save(program);
  umask(mask);
  ASSERT_EQ(stat("fresh.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "a new file gets 0666 less the umask";

  // Renaming over the link itself would turn link.dat into a regular file and leave the real
  // register old. The save has to find the link's target and replace that.
  fs::create_directory("real");
  WriteFile("real/reg.dat", "old");
  fs::create_symlink("real/reg.dat", "link.dat");
  std::strcpy(reg.fname, "link.dat");
  Save(program);
  EXPECT_TRUE(fs::is_symlink("link.dat"));
  EXPECT_EQ(ReadFile("real/reg.dat").size(), 98u);
  // The complete list also shows that no helper file of the three saves stays behind.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"fresh.dat", "kept.dat", "link.dat", "real"}));
}

// A FIFO typed as the name gets the register and stays a FIFO; the program keeps no end of
// it open afterwards (no lock is held on it), so its reader sees the end.
TEST_F(RegFile, SaveToAFifoWritesIntoItAndLetsItsReaderFinish) {
  ASSERT_EQ(mkfifo("reg.pipe", 0600), 0);
  // The read end is opened before the save because a FIFO cannot be opened for writing without a
  // reader: the open would block, or fail if non-blocking. O_NONBLOCK lets this end open with no
  // writer yet. The 98 bytes fit into the pipe's buffer, so Save can finish before anything is
  // read.
  const int reader = ::open("reg.pipe", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  AddTenant(1);
  std::strcpy(reg.fname, "reg.pipe");
  Save(program);
  std::string got;
  bool ended = false;
  // read returns 0 only when no write end is open any more. If the program kept one, poll would
  // time out after two seconds with ended still false.
  for (pollfd p{reader, POLLIN, 0}; poll(&p, 1, 2000) > 0;) {
    char buf[256];
    const ssize_t n = ::read(reader, buf, sizeof buf);
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(reader);
  EXPECT_EQ(got.size(), 98u);
  EXPECT_TRUE(ended) << "the program still holds the FIFO open";
  struct stat st {};
  // A save that renamed a new file over the name would leave a regular file here, so a FIFO has to
  // be written into directly. That still counts as a save: the unsaved mark is cleared.
  ASSERT_EQ(lstat("reg.pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(reg.unsaved);
}

// ---------------------------------------------------------------- the dialog and Open

TEST_F(RegFile, DialogPictureAndExactRestore) {
  std::vector<std::uint8_t> before;
  // Box-drawing characters take several bytes in UTF-8, and the std::string fill constructor
  // repeats a single byte, so these pieces are repeated as strings.
  auto rep = [](const std::string& piece, int n) {
    std::string out;
    while (n-- > 0) out += piece;
    return out;
  };
  const std::string blankRow = "║" + std::string(34, ' ') + "║░░";
  const std::string blankAttr = std::string(36, 'w') + "ss";
  RunThenQuit(
      Script(Check([&] { before = Snapshot(); }), keys::Ctrl('d'), Check([&] {
               // The box is 36 cells wide from column 15, with a shadow two cells wide on its
               // right and one row deep below. The shadow starts one row down and one column in,
               // so the top right pair and the bottom left cell keep the desktop's colour d. In
               // the third row 3 + 10 + 2 cells come before the input field, which puts it at
               // column 30.
               EXPECT_SCREEN(15, 7,
                             {"╔═Open a file" + rep("═", 22) + "╗░░", blankRow,
                              "║ File name:   " + std::string(19, ' ') + " ║░░", blankRow,
                              "╚" + rep("═", 34) + "╝░░", "░" + rep("░", 37)},
                             {std::string(36, 'w') + "dd", blankAttr,
                              "wwk" + std::string(10, 't') + "ww" + std::string(19, 'f') + "wwss",
                              blankAttr, blankAttr, "d" + std::string(37, 's')},
                             kLegend);
               EXPECT_TRUE(console::cursorState().visible);
             }),
             Typed("ab"), Check([] {
               EXPECT_EQ(RowText(9, 30, 33), " ab ") << "the typed name shows from column 31";
               EXPECT_EQ(console::cellAt(31, 9).attr, 0x1F);
             }),
             keys::kEnter, Check([&] {
               // Save As on an empty register writes nothing, so any difference left on the screen
               // would come from the dialog itself.
               EXPECT_EQ(DiffSnapshot(before), "");
               EXPECT_STREQ(reg.fname, "ab");
             })));
}

TEST_F(RegFile, OpenOfTwentyRecordsDrawsThirteenRowsAndHighlightsTheFirst) {
  // stored link words play no part
  WriteFile("twenty.dat", RegisterFile(20, Bytes({0xFF, 0x7F, 0x12, 0x34})));
  RunThenQuit(Script(
      keys::F(3), Typed("twenty.dat"), keys::kEnter, Check([] {
        EXPECT_EQ(reg.maxRec, 20);
        EXPECT_EQ(reg.curRec, 1);
        EXPECT_EQ(reg.dist, reg.fdist);
        EXPECT_STREQ(reg.fname, "twenty.dat");
        EXPECT_EQ(RowText(4, 6, 35), "Информация о квартиросъемщиках");
        std::vector<std::string> text, attrs;
        for (int i = 1; i <= 13; ++i) {
          const std::string name = "Т" + std::to_string(i);
          // "Т" is two bytes in UTF-8 but one cell, so size() - 1 is the width of the name. Each
          // name takes 13 cells and a gap, 14 in all, and the address starts 42 cells into the
          // row.
          text.push_back(name + std::string(14 - (name.size() - 1), ' ') +
                         std::string(13 + 1, ' ') + std::string(14, ' ') + "дом " +
                         std::to_string(i));
          attrs.push_back(std::string(48 + 4 + std::to_string(i).size(), i == 1 ? 'c' : 'n'));
        }
        EXPECT_SCREEN(6, 7, text, attrs, kLegend);
        EXPECT_EQ(RowText(20, 4, 4), "╚") << "row 14 of the list is not drawn over the frame";
      })));
}

TEST_F(RegFile, EnterInTheOpenDialogReloadsTheCurrentFile) {
  WriteFile("reg.dat", RegisterFile(2));
  RunThenQuit(Script(keys::F(3), Typed("reg.dat"), keys::kEnter, Check([] {
                       EXPECT_EQ(reg.maxRec, 2);
                       // The file changes on disk while the register is open. F3 followed by a
                       // bare Enter takes the name already in use, and 3 tenants in place of 2
                       // show that the file was read again.
                       WriteFile("reg.dat", RegisterFile(3));
                     }),
                     keys::F(3), keys::kEnter, Check([] {
                       EXPECT_EQ(reg.maxRec, 3);
                       EXPECT_STREQ(reg.fname, "reg.dat");
                     })));
}

// Five tenants are loaded first, so the failed open has to discard a real list: the window goes,
// the pointers and counters are cleared and the name returns to "nofiles".
TEST_F(RegFile, OpenOfAMissingFileClosesTheRegister) {
  WriteFile("reg.dat", RegisterFile(5));
  std::vector<std::uint8_t> desktop;
  RunThenQuit(Script(Check([&] { desktop = Snapshot(); }), keys::F(3), Typed("reg.dat"),
                     keys::kEnter, Check([] { EXPECT_EQ(reg.maxRec, 5); }), keys::F(3),
                     Typed("gone.dat"), keys::kEnter, Check([&] {
                       EXPECT_EQ(DiffSnapshot(desktop), "");
                       EXPECT_STREQ(reg.fname, "nofiles");
                       EXPECT_EQ(reg.fdist, nullptr);
                       EXPECT_EQ(reg.dist, nullptr);
                       EXPECT_EQ(reg.maxRec, 0);
                       EXPECT_EQ(reg.curRec, 0);
                     })));
}

TEST_F(RegFile, CloseGivesTheDesktopBackAndForgetsTheName) {
  WriteFile("reg.dat", RegisterFile(5));
  std::vector<std::uint8_t> desktop;
  RunThenQuit(Script(Check([&] { desktop = Snapshot(); }), keys::F(3), Typed("reg.dat"),
                     keys::kEnter, keys::AltF(3), Check([&] {
                       EXPECT_EQ(DiffSnapshot(desktop), "");
                       EXPECT_STREQ(reg.fname, "nofiles");
                       EXPECT_EQ(reg.maxRec, 0);
                       EXPECT_EQ(reg.fdist, nullptr);
                     })));
}

// Finds a warning box by its colour alone, whatever its text or place. It relies on nothing else
// on the screen using that attribute.
bool AnyRedCell() {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      if (console::cellAt(col, row).attr == kMessageBox) return true;
  return false;
}

struct Hostile {
  // More than a label: the loop compares it with "directory" to make a folder in place of a file.
  const char* what;
  std::string bytes;
  int records;            // -1: the file is missing and the register is closed
  bool printable = true;  // texts without control bytes, which the console acts on
  const char* box = "";   // a line of the warning box that Esc closes
};


// Each round starts a fresh program, puts the case on disk as bad.dat and opens it, closes the box
// if one is expected, then compares the count and the linked list with the expected number.
TEST_F(RegFile, HostileFilesLoadWhatTheyHoldAndNothingElse) {
  // A negative count is taken as 0, and a count larger than the file holds gives the whole records
  // only: 2 + 192 + 50 bytes load as 2. In the control byte case the last of 40 carriage returns
  // pairs with the first line feed, so 97 bytes become the 96 of one record. "missing" must stay
  // ahead of the cases that write bad.dat, as that file is not removed between rounds.
  const std::vector<Hostile> cases = {
      {"missing", "", -1},
      {"directory", "", -1},
      {"empty", "", 0},
      {"one byte", Bytes({5}), 0},
      {"count 0 with a record behind", Bytes({0, 0}) + RegisterFile(1).substr(2), 0, true, "1 вместо 0"},
      {"count -1", Bytes({0xFF, 0xFF}) + RegisterFile(1).substr(2), 0, true, "1 вместо 0"},
      {"count 32767 and no record", Bytes({0xFF, 0x7F}), 0},
      {"count 3, two and a half records", RegisterFile(3).substr(0, 2 + 96 * 2 + 50), 2},
      {"every byte value in every field", AllByteValues(), 3, false},
      {"lone CR, LF and SUB",
       Bytes({1, 0}) + std::string(40, '\r') + std::string(41, '\n') + std::string(16, '\x1a'), 1,
       false},
      {"trailing bytes", RegisterFile(2) + "\r\n\x1a trailing", 2},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    FreshProgram();
    if (std::string(c.what) == "directory")
      fs::create_directory("bad.dat");  // a folder is not a register: the register is closed
    else if (c.records >= 0)
      WriteFile("bad.dat", c.bytes);
    // Stays empty for cases without a box, so its steps add nothing to the script below. Where a
    // box is expected, Esc has to close it before the window under it is checked.
    Script box;
    if (*c.box != '\0')
      box = Script(Check([&] { EXPECT_NE(ScreenText().find(c.box), std::string::npos) << ScreenText(); }),
                   keys::kEsc);
    RunThenQuit(Script(keys::F(3), Typed("bad.dat"), keys::kEnter, box.steps, Check([&] {
                         if (c.records < 0) {
                           EXPECT_STREQ(reg.fname, "nofiles");
                           std::string shade;
                           for (int i = 0; i < 30; ++i) shade += "░";
                           EXPECT_EQ(RowText(4, 6, 35), shade) << "the desktop is back";
                           EXPECT_EQ(console::cellAt(6, 4).attr, 0x71);
                           return;
                         }
                         EXPECT_EQ(reg.maxRec, c.records);
                         int n = 0;
                         // The list is walked by its links, as maxRec alone would not show a chain
                         // that is cut short or too long.
                         for (CVarsel* r = reg.fdist; r != nullptr; r = r->next) ++n;
                         EXPECT_EQ(n, c.records);
                         // a row is 66 cells whatever the fields hold: nothing spills past column
                         // 71
                         if (c.printable) {
                           EXPECT_EQ(RowText(4, 6, 35), "Информация о квартиросъемщиках")
                               << "the window is drawn";
                           // The first row is highlighted only if there is a record to stand on;
                           // an empty register shows the plain window colour there.
                           EXPECT_EQ(console::cellAt(6, 7).attr, c.records > 0 ? 0x0B : 0x5F);
                           for (int row = 7; row <= 19; ++row)
                             EXPECT_EQ(console::cellAt(72, row).attr, 0x5F) << row;
                         }
                       })));
    // A folder left here would keep the next round from writing a file of the same name; a plain
    // file is simply written over.
    if (fs::is_directory("bad.dat")) fs::remove("bad.dat");
  }
}

// ---------------------------------------------------------------- damaged registers

// A count of 5 before 13 records: the 5 are loaded as ever, a box says how many the file
// holds, Esc gives back the screen of a sound 5-tenant register, and F2 writes the 5.
TEST_F(RegFile, MoreWholeTenantsThanTheCountAreToldAndEscGivesTheScreenBack) {
  WriteFile("reg.dat", RegisterFile(5));
  std::vector<std::uint8_t> sound;
  // The first run opens a sound file under the same name and keeps its screen as the reference for
  // the damaged one.
  RunThenQuit(Script(keys::F(3), Typed("reg.dat"), keys::kEnter, Check([&] { sound = Snapshot(); })));

  FreshProgram();
  std::string damaged = RegisterFile(13);
  // 13 is stored as 0D 00 with nothing added, so byte 0 is the low byte of the count. With 10
  // tenants the file would begin with the added carriage return, and this would overwrite that
  // instead.
  damaged[0] = 5;
  WriteFile("reg.dat", damaged);
  RunThenQuit(Script(
      keys::F(3), Typed("reg.dat"), keys::kEnter, Check([] {
        EXPECT_SCREEN(15, 10,
                      {"╔═Внимание" + Repeat("═", 41) + "╗",
                       "║" + std::string(50, ' ') + "║",
                       "║  В файле больше квартиросъемщиков, чем указано:  ║",
                       "║" + std::string(19, ' ') + "13 вместо 5" + std::string(20, ' ') + "║",
                       "║" + std::string(50, ' ') + "║",
                       "╚" + Repeat("═", 50) + "╝"},
                      std::vector<std::string>(6, std::string(52, 'r')), {{'r', 0x4F}});
        // The box is 52 cells wide from column 15 and six rows high from row 10, so its shadow
        // begins at column 67 on the right and lies on row 16 below, starting one column in.
        for (int row = 11; row <= 16; ++row) EXPECT_EQ(console::cellAt(67, row).attr, 0x08) << row;
        EXPECT_EQ(console::cellAt(16, 16).attr, 0x08) << "the shadow under the box";
        EXPECT_EQ(reg.maxRec, 5) << "the register is loaded before the box shows";
      }),
      keys::kEnter, Check([] { EXPECT_TRUE(AnyRedCell()) << "only Esc closes the box"; }), keys::kEsc,
      Check([&] {
        EXPECT_EQ(DiffSnapshot(sound), "");
        EXPECT_EQ(reg.dist, reg.fdist);
        EXPECT_EQ(reg.curRec, 1);
      }),
      keys::F(2)));
  EXPECT_EQ(ReadFile("reg.dat"), RegisterFile(5)) << "F2 writes the tenants that were loaded";
}

// A CSV opened by mistake, by F3 and from the command line: whatever it loads, a box says
// that it is no register; Esc closes it and leaves the loaded window.
TEST_F(RegFile, AFileThatIsNotARegisterIsToldOnOpen) {
  // Read as a register, the first two letters "la" are the bytes 6C 61, a count of 24940. The file
  // is longer than the 98 bytes needed to judge it, so the box does not depend on how many records
  // load.
  std::string csv = "last_name,first_name,patronymic,address,gas,water,light,gas_tariff,water_tariff,"
                    "light_tariff,services,monthly_sum\r\n";
  for (int i = 1; i <= 5; ++i) csv += "Ivanov" + std::to_string(i) + ",Ivan,Ivanovich,Mira 1,Y,N,N,120,,,G,120\r\n";
  WriteFile("reg.csv", csv);
  const auto told = [] {
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("║  Это не файл реестра:  ║"), std::string::npos) << screen;
    EXPECT_NE(screen.find("║        reg.csv         ║"), std::string::npos) << screen;
    EXPECT_TRUE(AnyRedCell());
  };
  // Closing the box does not close the file: the window and the name stay as after any open.
  const auto closed = [] {
    EXPECT_FALSE(AnyRedCell());
    EXPECT_EQ(RowText(4, 6, 35), "Информация о квартиросъемщиках");
    EXPECT_STREQ(reg.fname, "reg.csv");
  };
  RunThenQuit(Script(keys::F(3), Typed("reg.csv"), keys::kEnter, Check(told), keys::kEsc, Check(closed)));
  FreshProgram();
  // RunProgram is called directly here because the file name goes to it as the command line
  // argument, so the quit key is given by hand.
  RunProgram(Script(Check(told), keys::kEsc, Check(closed), keys::Alt('x')), "reg.csv");

  FreshProgram();
  // Two whole records and 40 bytes of a third. The partial record is not loaded, and the file
  // still passes as a register, so no box appears.
  WriteFile("reg.dat", RegisterFile(3).substr(0, 2 + 96 * 2 + 40));
  RunThenQuit(Script(keys::F(3), Typed("reg.dat"), keys::kEnter, Check([] {
                       EXPECT_FALSE(AnyRedCell()) << "a register cut short loses nothing more when saved";
                       EXPECT_EQ(reg.maxRec, 2);
                     })));
}

// The register row shows 24 characters of an address without a NUL, so that every row is the
// same 66 cells and column 72 stays blank; the card and the receipt show the whole field.
TEST_F(RegFile, TextWithoutANulShowsItsOwnBytesAndIsWrittenBackUnchanged) {
  std::string image = Bytes({1, 0});
  std::string rec(96, '\0');
  for (int i = 0; i < 13; ++i) rec[static_cast<std::size_t>(i)] = 'A';
  for (int i = 13; i < 26; ++i) rec[static_cast<std::size_t>(i)] = 'B';
  for (int i = 26; i < 39; ++i) rec[static_cast<std::size_t>(i)] = 'C';
  for (int i = 39; i < 64; ++i) rec[static_cast<std::size_t>(i)] = 'D';
  // The 28 bytes from 64 to 91 cover the flags, tariffs, zUVal and month sum, so the flags are
  // neither 0 nor 1 and must still be written back as they were read. None of the bytes used is a
  // line feed, which is why the file can be compared with the untranslated image at the end.
  for (int i = 64; i < 92; ++i) rec[static_cast<std::size_t>(i)] = 'E';
  WriteFile("full.dat", image + rec);
  RunThenQuit(Script(keys::F(3), Typed("full.dat"), keys::kEnter, Check([] {
                       // 13 + 1 + 13 + 1 + 13 + 1 + 24 is 66 cells, from column 6 to 71; column 72
                       // is blank and 73 is the frame. Without a limit on each field, a name with
                       // no NUL would run on into the next one.
                       EXPECT_EQ(RowText(7, 6, 73),
                                 std::string(13, 'A') + " " + std::string(13, 'B') + " " +
                                     std::string(13, 'C') + " " + std::string(24, 'D') + " ║");
                       EXPECT_EQ(console::cellAt(71, 7).attr, 0x0B);
                       EXPECT_EQ(console::cellAt(72, 7), (console::Cell{0x20, 0x5F}));
                       WriteFile("full.dat.bak", ReadFile("full.dat"));
                       std::rename("full.dat.bak", "full.dat");  // the same bytes, a new inode
                     }),
                     keys::F(4), Check([] {
                       EXPECT_EQ(RowText(8, 38, 63), std::string(25, 'D') + " ") << "the card";
                     }),
                     keys::kEsc, keys::F(5), Check([] {
                       // The receipt takes its file name from the first eight characters of the
                       // last name, here eight of the thirteen letters.
                       const std::string receipt = ReadFile("AAAAAAAA.txt");
                       EXPECT_NE(receipt.find(std::string(25, 'D') + "\r\n"), std::string::npos)
                           << receipt;
                       std::remove("AAAAAAAA.txt");
                     }),
                     keys::F(2), Check([&] {
                       std::string expected = image + rec;
                       EXPECT_EQ(ReadFile("full.dat"), expected);
                     })));
}

// ---------------------------------------------------------------- the emergency save

TEST_F(RegFile, EmergencySaveKeepsUnsavedTenantsOnceNeverOverwritesAndSaysWhere) {
  // The result is the line to tell the user, and an empty one means that no copy was made.
  EXPECT_EQ(EmergencySave(reg), "") << "an empty register";
  EXPECT_TRUE(Entries().empty());

  AddTenants(2);
  const std::string image = EncodeRegister(reg);
  EXPECT_EQ(EmergencySave(reg), "tenants: unsaved tenants were kept in tenants.sav");
  EXPECT_EQ(ReadFile("tenants.sav"), image);
  EXPECT_EQ(EmergencySave(reg), "tenants: unsaved tenants were kept in tenants.sav")
      << "kept once: the same tenants are not written again";
  EXPECT_EQ(Entries(), std::vector<std::string>{"tenants.sav"});

  // named from the file last read; never over an existing file
  FreshProgram();
  WriteFile("Иванов.dat", RegisterFile(1));
  WriteFile("Иванов.sav", "keep");
  // With .sav and .s01 both taken, the copy must go on to .s02.
  WriteFile("Иванов.s01", "keep too");
  std::string line;
  RunThenQuit(Script(keys::F(3), Typed("Иванов.dat"), keys::kEnter, Check([&] {
                       // Tenants just read from a file are already on disk. Only the tenant added
                       // next makes the register unsaved, and the copy then holds the whole list,
                       // the one read and the one added.
                       EXPECT_EQ(EmergencySave(reg), "") << "nothing unsaved";
                       AddTenant(7);
                       line = EmergencySave(reg);
                     })));
  EXPECT_EQ(line, "tenants: unsaved tenants were kept in Иванов.s02");
  EXPECT_EQ(ReadFile("Иванов.sav"), "keep");
  EXPECT_EQ(ReadFile("Иванов.s01"), "keep too");
  EXPECT_EQ(ReadFile("Иванов.s02").size(), 2u + 2 * 96);

  // a register only its owner may read gives a copy only its owner may read
  FreshProgram();
  WriteFile("own.dat", RegisterFile(1));
  ASSERT_EQ(chmod("own.dat", 0600), 0);
  // Nothing here calls EmergencySave: the tenant is added just before the quit key, and own.sav
  // comes from the program ending with unsaved tenants.
  RunThenQuit(Script(keys::F(3), Typed("own.dat"), keys::kEnter, Check([] { AddTenant(2); })));
  struct stat st {};
  ASSERT_EQ(stat("own.sav", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// ---------------------------------------------------------------- a file that is no register

// A CSV opened by mistake is told to be no register; no save writes over it, whatever name
// leads to it (the file, not its spelling, counts), merge or not. F2 asks for another name,
// row 24 saying why; a name left as it was saves nothing and a box says so once.
TEST_F(RegFile, AFileOpenFoundNoRegisterIsNeverWrittenOver) {
  const std::string csv =
      "last_name,first_name,patronymic,address,gas,water,light,gas_tariff,water_tariff,light_tariff\r\n"
      "Petrov,Ivan,,Lenina 5,Y,N,N,100,,\r\n";
  struct Case {
    const char* how;
    std::vector<Step> save;  // the keys that save and end the name box
    bool changed;            // the file was written in place since it was read (a merge)
  };
  // The first Enter offers the name and is refused, so the dialog appears again. The final key,
  // Enter or Esc, then leaves that name as it was, which is what brings up the failure box.
  auto saveAs = [](const std::string& name, std::uint16_t end) {
    std::vector<Step> keys = {Key(keys::Ctrl('d'))};
    for (const Step& k : Typed(name)) keys.push_back(k);
    keys.push_back(Key(keys::kEnter));
    keys.push_back(Check([] { EXPECT_EQ(RowText(7, 15, 27), "╔═Open a file") << "asked for a name again"; }));
    keys.push_back(Key(end));
    return keys;
  };
  const std::vector<Case> cases = {
      {"F2, Enter", {Key(keys::F(2)), Key(keys::kEnter)}, false},
      {"F2, Esc", {Key(keys::F(2)), Key(keys::kEsc)}, false},
      {"Save As the same name", saveAs("reg.csv", keys::kEnter), false},
      {"Save As another spelling", saveAs("./reg.csv", keys::kEsc), false},
      {"Save As a link to it", saveAs("link.csv", keys::kEnter), false},
      {"F2 after it changed", {Key(keys::F(2)), Key(keys::kEnter)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Clears what the round before left, reg.dat among it, so the complete list of entries can be
    // checked again. Entries() has returned its list before the first removal, so removing files
    // does not disturb the loop.
    for (const std::string& name : Entries()) std::filesystem::remove(name);
    WriteFile("reg.csv", csv);
    std::filesystem::create_symlink("reg.csv", "link.csv");
    // Filled in by a check while the program runs and read by later ones. The checks hold it by
    // reference, so the script must be run inside this loop body.
    int loaded = -1;
    Script script(keys::F(3), Typed("reg.csv"), keys::kEnter,
                  Check([&] { EXPECT_NE(ScreenText().find("Это не файл реестра:"), std::string::npos); }),
                  keys::kEsc, Check([&] {
                    loaded = reg.maxRec;
                    // Appending keeps the same inode but changes the content, as another program
                    // writing in place would. The temporary stream closes at the end of the
                    // statement, so the new line is on disk before the save key comes.
                    if (c.changed) std::ofstream("reg.csv", std::ios::app) << "Ким,,,,N,N,N,,,\r\n";
                  }));
    script.add(c.save.front());
    // Only the F2 cases have exactly two steps; a list built by saveAs is longer. F2 goes straight
    // to the dialog, so its title and the reason on row 24 can be checked between the two keys.
    if (c.save.size() == 2)
      script.add(Check([] {
        EXPECT_EQ(RowText(7, 15, 27), "╔═Open a file") << "F2 asks for a name as Save As does";
        EXPECT_EQ(Row24Note(), "reg.csv не файл реестра: введите другое имя для записи");
      }));
    script.add(std::vector<Step>(c.save.begin() + 1, c.save.end()));
    script.add(Check([] {
      const std::string screen = ScreenText();
      EXPECT_NE(screen.find("Не удалось сохранить реестр в файл"), std::string::npos) << screen;
      EXPECT_NE(screen.find("Это не файл реестра: он не перезаписывается"), std::string::npos) << screen;
    }));
    script.add(keys::kEsc);
    script.add(Check([&] {
      EXPECT_EQ(ScreenText().find("Не удалось сохранить"), std::string::npos) << "told once";
      EXPECT_NE(RowText(7, 15, 27), "╔═Open a file");
      EXPECT_EQ(reg.maxRec, loaded) << "the register read from it stays";
      // In the changed case the appended line must still be there, with nothing merged into the
      // file.
      EXPECT_EQ(ReadFile("reg.csv"), c.changed ? csv + "Ким,,,,N,N,N,,,\r\n" : csv);
      EXPECT_EQ(Entries(), (std::vector<std::string>{".reg.csv.tenants.lock", "link.csv", "reg.csv"}))
          << "nothing written but the lock of the open register";
    }));
    // another name saves the register there
    script.add(keys::F(2));
    script.add(Typed("reg.dat"));
    script.add(keys::kEnter);
    script.add(Check([&] {
      // The count told is the one noted right after opening, so the refused attempts lost no
      // tenants.
      EXPECT_EQ(Row24Note(), "Записано: reg.dat, " + cp866::toUtf8(TenantsCounted(loaded)));
      EXPECT_EQ(ReadFile("reg.csv"), c.changed ? csv + "Ким,,,,N,N,N,,,\r\n" : csv);
    }));
    RunThenQuit(std::move(script));
  }
}

}  // namespace
