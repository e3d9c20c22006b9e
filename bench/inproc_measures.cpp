// The program's modules on the console model: opening and saving a full register, and
// typing tenants through the real loop.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "console/keycodes.h"
#include "console/keydecoder.h"
#include "fixture.h"
#include "program/1_screen/io.h"
#include "program/5_loop/main_loop.h"
#include "program/4_commands/merge.h"
#include "register/merge_registers.h"
#include "measures.h"
#include "pty_run.h"
#include "program/3_lists/record.h"
#include "program/4_commands/file_commands.h"
#include "program/3_lists/list_bytes.h"
#include "register/changes.h"
#include "register/record_image.h"
#include "register/register_file.h"
#include "script_device.h"
#include "table.h"
#include "program/2_windows/window.h"

namespace bench {

namespace {

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The desktop as the program shows it before the first key.
void StartScreen() {
  FreshProgram();
  StartUp(program);
}

// The answer to the file-name dialog. It has to be queued with UseKeys before Open is called,
// since Open runs the dialog itself and does not return in between.
std::vector<std::uint16_t> NameAndEnter(const std::string& name) {
  std::vector<std::uint16_t> keys;
  AppendTyped(keys, name);
  keys.push_back(keys::kEnter);
  return keys;
}

// Runs in the benchmark's temporary directory: the register file name holds no path.
class InDir {
 public:
  explicit InDir(const std::string& dir) {
    char here[PATH_MAX];
    // If the current directory cannot be read, "." is kept, and the destructor then leaves the
    // process where it is. When chdir fails the constructor throws; the destructor does not run,
    // and the directory has not changed.
    old_ = getcwd(here, sizeof here) != nullptr ? here : ".";
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
  }
  ~InDir() { (void)!chdir(old_.c_str()); }

 private:
  std::string old_;
};

// Serves both as the timed reference for an open and as the check of what a save left on disk. A
// file that cannot be opened makes the first read fail and gives an empty string, so a comparison
// with the expected bytes fails too.
std::string ReadPlain(const char* path) {
  std::string data;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) data.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  return data;
}

// The reference for a save: a temporary file, fsync, then a rename. It works on plain.tmp and
// plain.dat, so big.dat stays as the program wrote it for the comparison afterwards.
void WritePlain(const std::string& bytes) {
  const int fd = open("plain.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done until everything is
  // written or a call makes no progress.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  fsync(fd);
  close(fd);
  rename("plain.tmp", "plain.dat");
}

void RatioRow(const std::string& measure, double value, double reference,
              const std::string& what, double target = 3) {
  // A reference that is not above zero gives ratio 0 instead of a division. Otherwise 6 ms against
  // 4 ms gives 1.50x, which passes a target of 3 and misses one of 1.2.
  const double ratio = reference > 0 ? value / reference : 0;
  // The target is printed without decimals when it is whole: 3 shows as "<= 3x", 1.2 as "<= 1.2x".
  AddRow({measure, Fixed(value, 2) + " ms", Fixed(reference, 2) + " ms (" + what + ")",
          Fixed(ratio, 2) + "x", "<= " + Fixed(target, target == static_cast<int>(target) ? 0 : 1) + "x",
          PassOrMiss(ratio <= target)});
}

// The keys a user types for tenant n: Insert, the four fields on the row, yes to the three
// services and their tariffs.
void AppendTenant(std::vector<std::uint16_t>& keys, int n) {
  keys.push_back(keys::kInsert);
  for (const std::string& field : {LastName(n), FirstName(n), Patronymic(n), Address(n)}) {
    AppendTyped(keys, field);
    keys.push_back(keys::kEnter);
  }
  for (int i = 0; i < 3; ++i) {
    keys.push_back(keys::Char('Y'));
    keys.push_back(keys::kEnter);
  }
  // The same three tariffs, in the same order, as Tenant stores in gaz, water and light, so typed
  // tenants match the built ones in these fields.
  for (const char* tariff : {"120", "45", "300"}) {
    AppendTyped(keys, tariff);
    keys.push_back(keys::kEnter);
  }
}

// Runs the whole program on `keys` until they run out; returns the milliseconds taken.
double RunKeys(const std::vector<std::uint16_t>& keys) {
  FreshProgram();
  UseKeys(keys, true);
  const Clock::time_point start = Clock::now();
  // The script running out of keys is reported as a ScriptEnded exception, which unwinds
  // tenantsMain; that is the normal end of a run here. The time therefore includes the program's
  // start as well as the keys.
  try {
    tenantsMain(program);
  } catch (const ScriptEnded&) {
  }
  return msSince(start);
}

}  // namespace

// Times a single Open of a file that must already lie in dir. The start screen and the queued keys
// are prepared before the clock starts, and the program is reset after it stops.
double TimeOpen(const std::string& dir, const std::string& name) {
  InDir in(dir);
  StartScreen();
  UseKeys(NameAndEnter(name));
  const Clock::time_point start = Clock::now();
  Open(program);
  const double ms = msSince(start);
  FreshProgram();
  return ms;
}

// Three loops share one register file: opens beside plain reads, then the parts of an open taken
// alone, then saves beside plain writes. Returns the median open time in milliseconds; the other
// results go into the table and the note.
double MeasureOpenAndSave(int tenants, int runs) {
  const std::string dir = MakeTempDir();
  double openMedian = 0;
  {
    InDir in(dir);
    const std::string bytes = RegisterBytes(tenants);
    WriteFile("big.dat", bytes);
    std::vector<double> openMs, readMs, saveMs, writeMs;
    bool loaded = true;
    for (int i = 0; i < runs; ++i) {
      StartScreen();
      UseKeys(NameAndEnter("big.dat"));
      Clock::time_point start = Clock::now();
      Open(program);
      openMs.push_back(msSince(start));
      // Only the count of records is checked here, outside the timed span; one wrong run is enough
      // to put the warning in the note.
      loaded = loaded && reg.maxRec == tenants;
      start = Clock::now();
      const std::string plain = ReadPlain("big.dat");
      readMs.push_back(msSince(start));
      loaded = loaded && plain == bytes;
    }
    // Where the time of an open goes: the line-end translation and the load from memory.
    std::vector<double> translateMs, loadMs;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (int i = 0; i < runs; ++i) {
      Clock::time_point start = Clock::now();
      // LoadRegister below gets the untranslated bytes and so repeats this work itself; timing it
      // alone shows its share of the load.
      const std::string image = FromDosLineEnds(data, bytes.size());
      translateMs.push_back(msSince(start));
      start = Clock::now();
      LoadRegister(reg, data, bytes.size());
      loadMs.push_back(msSince(start));
    }
    // The last register loaded stays and is saved over its file.
    std::vector<double> encodeMs;
    for (int i = 0; i < runs; ++i) {
      Clock::time_point start = Clock::now();
      const std::string encoded = EncodeRegister(reg);
      encodeMs.push_back(msSince(start));
      // Settling stands before both the program's save and the plain write, and outside both
      // timings. Dropping either call would charge one side with the other's pending rename.
      Settle(".");
      start = Clock::now();
      Save(program);
      saveMs.push_back(msSince(start));
      Settle(".");
      start = Clock::now();
      WritePlain(bytes);
      writeMs.push_back(msSince(start));
    }
    // Nothing was edited between load and save, so the file must come back byte for byte. It is
    // read once, after the last save.
    const bool same = ReadPlain("big.dat") == bytes;
    const std::string n = std::to_string(tenants);
    RatioRow("Open a " + n + "-tenant register (dialog, read, load, draw), median", Percentile(openMs, 50),
             Percentile(readMs, 50), "plain read");
    RatioRow("Save a " + n + "-tenant register (encode, write, fsync, rename), median",
             Percentile(saveMs, 50), Percentile(writeMs, 50), "plain write, fsync, rename", 1.2);
    AddNote("Open and Save: the program's own `Open` (file-name dialog fed \"big.dat\" and "
            "Enter, the read, the load, the window and its first rows) and `Save`, in this "
            "process on the console model; medians of " + std::to_string(runs) +
            " runs in a temporary directory under $TMPDIR or /tmp, each beside a plain loop "
            "over the same " + std::to_string(bytes.size()) + " bytes in the same run" +
            (loaded && same ? "." : "; **the register did not load or save whole**.") +
            " Of an open, `LoadRegister` from bytes in memory takes " +
            Fixed(Percentile(loadMs, 50), 2) + " ms, of which the line-end translation "
            "`FromDosLineEnds` alone " + Fixed(Percentile(translateMs, 50), 2) +
            " ms. A save streams the register into the writer, 256 KiB a piece, hashing it as it "
            "goes; the register encoded whole into memory (`EncodeRegister`, as a save once did) "
            "takes " + Fixed(Percentile(encodeMs, 50), 2) + " ms. Each save and each plain write "
            "starts after the file system is settled (syncfs), so that neither is counted the "
            "other's unsynced rename.");
    // Kept in a variable outside the block, because the block must end first: InDir's destructor
    // leaves the directory before RemoveDir deletes it.
    openMedian = Percentile(openMs, 50);
    FreshProgram();
  }
  RemoveDir(dir);
  return openMedian;
}

// Our changes on the register just opened: `count` tenants deleted, one at each `every`th
// place, and as many added, numbered from `firstNew`.
void MakeOurChanges(int count, int every, int firstNew) {
  CVarsel* r = reg.fdist;
  for (int k = 0; k < count && r != nullptr; ++k) {
    // The first deletion takes the head of the list. Later ones start at the successor of the
    // deleted record, so every - 1 steps reach the next place: with 300, indexes 0, 300, 600,
    // which are tenants 1, 301, 601.
    for (int i = 0; i < (k == 0 ? 0 : every - 1) && r != nullptr; ++i) r = r->next;
    if (r == nullptr) break;
    // The successor is read before the unlinking, since r must not be followed once it has left
    // the list.
    CVarsel* next = r->next;
    // UnlinkRecord is given no record, so the one to remove is made current first. row is a
    // throwaway that nothing here reads afterwards.
    reg.dist = r;
    int row = 1;
    UnlinkRecord(reg, row);
    r = next;
  }
  for (int k = 0; k < count; ++k) {
    // When the register takes no more records the additions stop early; the callers' count and
    // byte comparisons would then show it.
    if (!AppendRecord(reg)) break;
    // Assigning through the TenantRecord base copies the tenant's data only and leaves what
    // CVarsel adds to it as AppendRecord set it up.
    static_cast<TenantRecord&>(*reg.dist) = Tenant(firstNew + k);
  }
  // Puts the current record and its number back to the first row together, since the loops above
  // left dist elsewhere.
  reg.dist = reg.fdist;
  reg.curRec = 1;
}

// The merge's and the refresh's registers: ours the register less every 300th tenant from
// the first, and 100 new; theirs less every 300th from the 150th, and 100 new of its own.
// Both keep the full count.
constexpr int kChanges = 100, kEvery = 300;
// Tenant numbers in file order, not records. merged is the model of the right result: their order,
// without the tenants we deleted, followed by our additions.
struct BothChanged {
  std::vector<int> base, theirs, merged;
};
// Our deletions fall on 1, 301, ... 29701 and theirs on 150, 450, ... 29850, so the two never
// meet. All 100 of theirs exist only from 29850 tenants up; and tenants must stay below 40001, or
// the numbers would run into the added ones, 40001 to 40100 and 50001 to 50100.
BothChanged bothChanged(int tenants) {
  BothChanged b;
  for (int n = 1; n <= tenants; ++n) b.base.push_back(n);
  for (int n = 1; n <= tenants; ++n)
    if (n < 150 || (n - 150) % kEvery != 0 || (n - 150) / kEvery >= kChanges) b.theirs.push_back(n);
  for (int k = 0; k < kChanges; ++k) b.theirs.push_back(50001 + k);
  for (int n : b.theirs)
    if (n > tenants || (n - 1) % kEvery != 0 || (n - 1) / kEvery >= kChanges) b.merged.push_back(n);
  for (int k = 0; k < kChanges; ++k) b.merged.push_back(40001 + k);
  return b;
}

// The program's Open of big.dat holding `baseBytes`, our changes made, and another
// program's save of `theirBytes` renamed over it.
void OursAndTheirs(const std::string& baseBytes, const std::string& theirBytes) {
  // The order matters: the program must open the base and change it in memory before the other
  // file replaces it, so that the next Save or refresh finds a file different from the one opened.
  // The rename swaps the whole file in one step.
  WriteFile("big.dat", baseBytes);
  StartScreen();
  UseKeys(NameAndEnter("big.dat"));
  Open(program);
  MakeOurChanges(kChanges, kEvery, 40001);
  WriteFile("big.new", theirBytes);
  std::rename("big.new", "big.dat");
}

// Measures the merge inside Save, then MergeRegisters alone on images in memory, then a merge
// where their file differs in every record. Each result is compared with a model built
// independently of the merge. Returns the median of the first in milliseconds.
double MeasureMerge(int tenants, int runs) {
  const std::string dir = MakeTempDir();
  double mergeMedian = 0;
  {
    InDir in(dir);
    const BothChanged both = bothChanged(tenants);
    const std::vector<int>& base = both.base;
    const std::vector<int>& theirs = both.theirs;
    const std::vector<int>& merged = both.merged;
    const std::string baseBytes = RegisterBytesOf(base), theirBytes = RegisterBytesOf(theirs);
    const std::string mergedBytes = RegisterBytesOf(merged);
    std::vector<double> mergeMs, saveMs, applyMs;
    bool right = true;
    for (int i = 0; i < runs; ++i) {
      OursAndTheirs(baseBytes, theirBytes);
      UseKeys({keys::kEsc});  // the merge's box
      Clock::time_point start = Clock::now();
      // This Save finds the other program's file in place of the opened one, so it takes the
      // merging path; the one after it finds its own file and gives the reference.
      Save(program);
      mergeMs.push_back(msSince(start));
      right = right && ReadPlain("big.dat") == mergedBytes && reg.maxRec == static_cast<int>(merged.size());
      // the same register saved again, nothing changed elsewhere: a plain save
      start = Clock::now();
      Save(program);
      saveMs.push_back(msSince(start));
    }
    // the merge alone, on the tenants' images in memory
    std::vector<RecordImage> baseImages, theirImages;
    for (int n : base) baseImages.push_back(ImageOf(Tenant(n)));
    for (int n : theirs) theirImages.push_back(ImageOf(Tenant(n)));
    Changes ours;
    // The same edits as MakeOurChanges, written as a change list. A deletion holds the zero-based
    // place in the base and the image found there: k = 2 gives index 600, tenant 601. An addition
    // has no place and carries -1.
    for (int k = 0; k < kChanges; ++k) ours.push_back({Change::Kind::kDelete, k * kEvery, baseImages[static_cast<std::size_t>(k * kEvery)]});
    for (int k = 0; k < kChanges; ++k) ours.push_back({Change::Kind::kAdd, -1, ImageOf(Tenant(40001 + k))});
    for (int i = 0; i < runs; ++i) {
      const Clock::time_point start = Clock::now();
      const MergeResult m = MergeRegisters(baseImages, theirImages, ours);
      applyMs.push_back(msSince(start));
      // Both sides deleted 100 different tenants, so each side's deletions count in full and none
      // may be reported as already deleted.
      right = right && m.counts.theyAdded == kChanges && m.counts.theyDeleted == kChanges &&
              m.counts.deleted == kChanges && m.counts.alreadyDeleted == 0;
    }
    // the other program corrected every tenant (an edited export imported with --force):
    // each is paired with ours by its names, and our deletes take theirs out
    std::string correctedBytes, correctedMerged;
    {
      // it also removed the last 100, so that our adds fit
      const int kept = tenants - kChanges;
      std::string image(2, '\0'), mergedImage(2, '\0');
      image[0] = static_cast<char>(kept & 0xFF);
      image[1] = static_cast<char>((kept >> 8) & 0xFF);
      std::uint8_t bytes[kRecordSize];
      for (int n = 1; n <= kept; ++n) {
        TenantRecord r = Tenant(n);
        // One changed byte of the address makes every record differ from the base, while the names
        // stay equal and can still be used to pair the tenants.
        r.zAddr[0] = 'X';
        EncodeRecord(r, bytes);
        image.append(reinterpret_cast<const char*>(bytes), kRecordSize);
      }
      int mergedCount = 0;
      for (int n = 1; n <= kept; ++n) {
        if ((n - 1) % kEvery == 0 && (n - 1) / kEvery < kChanges) continue;  // deleted here
        mergedImage.append(image, 2 + static_cast<std::size_t>(n - 1) * kRecordSize, kRecordSize);
        ++mergedCount;
      }
      // Our additions are counted before the header is written and appended after it. Their
      // addresses keep the original first letter, since the other program never had them.
      mergedCount += kChanges;
      mergedImage[0] = static_cast<char>(mergedCount & 0xFF);
      mergedImage[1] = static_cast<char>((mergedCount >> 8) & 0xFF);
      for (int k = 0; k < kChanges; ++k) {
        EncodeRecord(Tenant(40001 + k), bytes);
        mergedImage.append(reinterpret_cast<const char*>(bytes), kRecordSize);
      }
      correctedBytes = ToDosLineEnds(image);
      correctedMerged = ToDosLineEnds(mergedImage);
    }
    std::vector<double> correctedMs, correctedSaveMs;
    // The steps of OursAndTheirs with the corrected file as theirs. The Esc for the box must be
    // queued after Open has used up the file name and before Save starts.
    for (int i = 0; i < runs; ++i) {
      WriteFile("big.dat", baseBytes);
      StartScreen();
      UseKeys(NameAndEnter("big.dat"));
      Open(program);
      MakeOurChanges(kChanges, kEvery, 40001);
      WriteFile("big.new", correctedBytes);
      std::rename("big.new", "big.dat");
      UseKeys({keys::kEsc});
      Clock::time_point start = Clock::now();
      Save(program);
      correctedMs.push_back(msSince(start));
      right = right && ReadPlain("big.dat") == correctedMerged;
      start = Clock::now();
      Save(program);
      correctedSaveMs.push_back(msSince(start));
    }
    const std::string n = std::to_string(tenants);
    RatioRow("Merge of two " + n + "-tenant registers at F2 (check, read, merge, write, fsync, rename, show), median",
             Percentile(mergeMs, 50), Percentile(saveMs, 50), "the program's save, nothing changed elsewhere", 1.5);
    RatioRow("Merge at F2 over another program's correction of every tenant, median", Percentile(correctedMs, 50),
             Percentile(correctedSaveMs, 50), "the program's save, nothing changed elsewhere", 1.5);
    AddNote("Merge: the program's `Open` of a " + n + "-tenant register, then 100 of its tenants deleted "
            "(one every 300) and 100 added; meanwhile another program's save of the same register less "
            "100 others and with 100 of its own is renamed over it; `Save` (its box closed by an Esc from "
            "the script) checks the file, hashes it, reads it, merges, writes, syncs and renames, makes the "
            "list of the result and draws it. The reference is the `Save` that follows, of the same register with the "
            "file as noted. The correction: the other program's file holds every tenant with another "
            "address, as an edited export imported with --force leaves it, and the last 100 removed; each "
            "is paired with ours by its names and our deletes take theirs out. Medians of " + std::to_string(runs) + " runs" +
            (right ? "" : "; **the merged file was not the model's**") + ". Of a merge, the pairing "
            "of the tenants and the laying of our changes over theirs (`MergeRegisters`), on the images in "
            "memory, take " + Fixed(Percentile(applyMs, 50), 2) + " ms.");
    mergeMedian = Percentile(mergeMs, 50);
    FreshProgram();
  }
  RemoveDir(dir);
  return mergeMedian;
}

// Each run refreshes over a changed file, saves the outcome, then opens the file in a reset
// program for the reference. The Save is not timed; it brings the file up to our changes, so the
// reference opens as many tenants as the refresh showed.
void MeasureRefresh(int tenants, int runs) {
  const std::string dir = MakeTempDir();
  {
    InDir in(dir);
    const BothChanged both = bothChanged(tenants);
    const std::vector<int>& base = both.base;
    const std::vector<int>& theirs = both.theirs;
    const std::vector<int>& shown = both.merged;
    const std::string baseBytes = RegisterBytesOf(base), theirBytes = RegisterBytesOf(theirs);
    std::vector<double> refreshMs, openMs;
    bool right = true;
    for (int i = 0; i < runs; ++i) {
      OursAndTheirs(baseBytes, theirBytes);
      Clock::time_point start = Clock::now();
      // The call stands left of && so that it still runs after an earlier failure; the other way
      // round, later runs would time nothing.
      right = RefreshFromTheirs(program, "big.dat") && right;
      refreshMs.push_back(msSince(start));
      // A refresh must leave the file on disk as theirs, show the merged number of tenants and
      // keep our changes marked as unsaved.
      right = right && ReadPlain("big.dat") == theirBytes && reg.maxRec == static_cast<int>(shown.size()) &&
              reg.unsaved;
      UseKeys({keys::kEsc});  // F2's box, which tells what the window showed
      Save(program);                 // and the journal goes with our changes saved
      // the reference: a plain read of their file and the window drawn, as an Open makes them
      StartScreen();
      UseKeys(NameAndEnter("big.dat"));
      start = Clock::now();
      Open(program);
      openMs.push_back(msSince(start));
    }
    const std::string n = std::to_string(tenants);
    RatioRow("Another program's save of a " + n + "-tenant register shown at the desktop, ours laid over it, median",
             Percentile(refreshMs, 50), Percentile(openMs, 50), "the program's Open of their file", 2.0);
    AddNote("Shown save: as for the merge, the program's `Open` of a " + n + "-tenant register, 100 of its "
            "tenants deleted and 100 added, and another program's save less 100 others and with 100 of its own "
            "renamed over it; `RefreshFromTheirs` checks the file, reads it under the writers' lock, lays our "
            "changes over it, makes and draws the list and writes the journal anew. The wait for a burst of "
            "saves to end (150 ms without a word from the kernel) comes before it and is not counted. The "
            "reference is `Open` of their file in a fresh program: read, noted, drawn. Medians of " +
            std::to_string(runs) + " runs" + (right ? "" : "; **the window was not the model's**") + ".");
    FreshProgram();
  }
  RemoveDir(dir);
}

// Compares the rate of typing real tenants with that of the same number of keys that do nothing,
// both through the whole program. Returns keys per second at the median run.
double MeasureTyping(int tenants, int runs) {
  std::vector<std::uint16_t> keys;
  for (int n = 1; n <= tenants; ++n) AppendTenant(keys, n);
  // The reference: as many keys that raise no command (small d), each a loop pass and an
  // idle pass that write the row-24 line.
  const std::vector<std::uint16_t> nothing(keys.size(), keys::Char('d'));
  std::vector<double> typedMs, nothingMs;
  int typed = tenants;
  for (int i = 0; i < runs; ++i) {
    typedMs.push_back(RunKeys(keys));
    // The smallest count over the runs is kept, so a single run that added too few tenants shows
    // in the row's label.
    typed = std::min(typed, reg.maxRec);
    nothingMs.push_back(RunKeys(nothing));
  }
  FreshProgram();
  const double ms = Percentile(typedMs, 50), idleMs = Percentile(nothingMs, 50);
  // Milliseconds are turned into seconds first: 20000 keys in 500 ms make 40000 keys/s.
  const double rate = double(keys.size()) / (ms / 1000.0);
  const double idleRate = double(keys.size()) / (idleMs / 1000.0);
  AddRow({"Typing " + std::to_string(tenants) + " tenants (" + std::to_string(keys.size()) +
              " keys) in process" + (typed == tenants ? "" : ": only " + std::to_string(typed) + " added"),
          Fixed(rate, 0) + " keys/s", Fixed(idleRate, 0) + " keys/s (keys raising no command)",
          Fixed(rate / idleRate, 2) + "x", "-", "-"});
  return rate;
}

// The key decoder alone on what a terminal sends for `tenants` typed tenants (Insert as
// ESC [ 2 ~, Cyrillic in UTF-8, Enter as CR), fed in 4 KiB pieces as the tty gives them.
void MeasureKeyDecoder(int tenants, int runs) {
  std::string bytes;
  for (int n = 1; n <= tenants; ++n) {
    bytes += "\x1b[2~";
    for (const std::string& field : {LastName(n), FirstName(n), Patronymic(n), Address(n)}) bytes += field + "\r";
    bytes += "Y\rY\rY\r120\r45\r300\r";
  }
  // Pieces are cut by length alone, so a cut can fall inside an escape sequence or a two-byte
  // Cyrillic letter. One decoder is therefore fed all the pieces of a run and has to carry the
  // unfinished part over.
  constexpr std::size_t kPiece = 4096;
  std::vector<console::InputEvent> events;
  std::vector<double> ms;
  // Ten times the usual runs, each with a new decoder so that no state passes between them.
  for (int i = 0; i < runs * 10; ++i) {
    keys::KeyDecoder decoder;
    events.clear();
    // One slot a byte is reserved before the clock starts, to keep the vector's growth out of the
    // timing.
    events.reserve(bytes.size());
    const Clock::time_point start = Clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
      decoder.feed(std::string_view(bytes).substr(at, kPiece), events);
    ms.push_back(msSince(start));
  }
  const double median = Percentile(ms, 50);
  // The number of events is that of the last run. The rate is in millions of bytes: 2000000 bytes
  // in 10 ms give 200.0 MB/s. There is no reference to compare with, hence the dashes.
  AddRow({"Key decoder on " + std::to_string(tenants) + " typed tenants (" + std::to_string(bytes.size()) +
              " bytes, " + std::to_string(events.size()) + " keys, in this process), median",
          Fixed(bytes.size() / (median / 1000.0) / 1e6, 1) + " MB/s", "-", "-", "-", "-"});
}

}  // namespace bench
