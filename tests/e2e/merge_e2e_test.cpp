// Two clerks on one register, through the real program in two terminals: each adds and
// deletes tenants, each saves, in turn and at the same moment in either order, and the file
// is checked byte for byte against a model of what the merge must make; then a random
// session of both against the same model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "register/register_file.h"
#include "register/tenant_record.h"
#include "register_files.h"
#include "vt.h"
#include "files.h"

using vt::screenHas;
using vt::Session;
namespace fs = std::filesystem;

namespace {

const std::string kInsert = "\x1b[2~", kDelete = "\x1b[3~", kF2 = "\x1bOQ", kF3 = "\x1bOR";
const std::string kHome = "\x1bOH", kDown = "\x1bOB";
const std::string kEsc = "\x1b\x1b";  // Esc at once, without waiting for the Esc delay
const std::string kMerged = "Файл изменён другой программой после открытия:";
const std::string kTheySaved = "Другая программа записала реестр: +";

using Names = std::vector<std::string>;

using files::ReadFile;
using files::InodeOf;


// The register file of tenants typed with these last names and nothing else (Enter for
// the other texts, N for every service), as the program's entry builds each record.
std::string fileOf(const Names& names) {
  std::vector<TenantRecord> records;
  for (const std::string& name : names) {
    TenantRecord r = BlankRecord();
    PutText(r.zLastName, name);
    AddTariffsToSum(r);
    records.push_back(r);
  }
  return EncodeRegister(records);
}

std::string screenText(const Session& s) {
  std::string text;
  for (int row = 1; row <= s.rows(); ++row) text += s.rowText(row) + "\n";
  return text;
}

bool contains(const Names& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The merge as the model has it, names being unique: the file less our deletes, plus our
// adds in order.
struct Outcome {
  Names result;
  std::size_t added = 0, removed = 0, missed = 0;  // theirs since our base; ours not found
};
Outcome merged(const Names& file, const Names& base, const Names& list) {
  Outcome o;
  for (const std::string& n : file) {
    if (!contains(base, n)) ++o.added;
    if (contains(base, n) && !contains(list, n)) continue;  // we deleted it
    o.result.push_back(n);
  }
  for (const std::string& n : base) {
    if (!contains(file, n)) ++o.removed;
    if (!contains(file, n) && !contains(list, n)) ++o.missed;
  }
  for (const std::string& n : list)
    if (!contains(base, n)) o.result.push_back(n);
  return o;
}

// One clerk: the program in its terminal, the base it last read or wrote or was shown, its
// list, and what the window showed of the other's saves since its own last save.
struct Clerk {
  explicit Clerk(const std::string& dir) : s(optionsFor(dir)) {}
  static vt::Options optionsFor(const std::string& dir) {
    vt::Options o;
    o.dir = dir;
    o.env.emplace_back("XDG_STATE_HOME", dir + "/state");
    return o;
  }
  Session s;
  Names base, list;
  Names last;  // the register as its last read or save left it
  std::size_t shownAdded = 0, shownRemoved = 0, shownMissed = 0;
  bool shown() const { return shownAdded + shownRemoved + shownMissed > 0; }
  void saved(const Names& result) {
    base = list = last = result;
    shownAdded = shownRemoved = shownMissed = 0;
  }
  // What the other program did since our last read or save to make `file`: the box tells
  // that as it stands, however many of its saves the window showed between.
  void since(const Names& file, std::size_t& added, std::size_t& removed) const {
    added = removed = 0;
    for (const std::string& n : file) added += contains(last, n) ? 0 : 1;
    for (const std::string& n : last) removed += contains(file, n) ? 0 : 1;
  }
};

// Everything the clerk's list holds, and nothing it does not, is on screen.
bool showsList(const Session& s, const Names& list, const Names& gone = {}) {
  for (const std::string& n : list)
    if (!screenHas(s, n)) return false;
  for (const std::string& n : gone)
    if (!contains(list, n) && screenHas(s, n)) return false;
  return !s.cursorVisible();
}

class TwoClerks : public ::testing::Test {
 protected:

  // Both programs started on a register of `names`, opened in each.
  void start(const Names& names) {
    std::ofstream(path_, std::ios::binary) << fileOf(names);
    a_ = std::make_unique<Clerk>(dir_);
    b_ = std::make_unique<Clerk>(dir_);
    for (Clerk* c : {a_.get(), b_.get()}) {
      ASSERT_TRUE(c->s.waitFor([&] { return vt::started(c->s); }));
      c->s.send(kF3);
      ASSERT_TRUE(c->s.waitFor([&] { return vt::cursorAt(c->s, 30, 9); }));
      c->s.send("reg.dat\r");
      if (c == b_.get()) {  // the other program has it open: the notice, then the register
        ASSERT_TRUE(c->s.waitFor([&] { return screenHas(c->s, "Работать можно обоим"); }));
        c->s.send(kEsc);
      }
      ASSERT_TRUE(c->s.waitFor([&] { return !screenHas(c->s, "Работать можно обоим") && showsList(c->s, names); }));
      c->base = c->list = c->last = names;
    }
  }

  void add(Clerk& c, const std::string& name) {
    c.s.send(kInsert + name + "\r\r\r\rn\rn\rn\r");
    c.list.push_back(name);
    ASSERT_TRUE(c.s.waitFor([&] { return showsList(c.s, c.list); })) << name;
  }

  void remove(Clerk& c, const std::string& name) {
    const auto at = std::find(c.list.begin(), c.list.end(), name);
    ASSERT_NE(at, c.list.end());
    std::string keys = kHome;
    for (auto i = c.list.begin(); i != at; ++i) keys += kDown;
    c.s.send(keys + kDelete);
    c.list.erase(at);
    ASSERT_TRUE(c.s.waitFor([&] { return showsList(c.s, c.list, {name}); })) << name;
  }

  // What F2 of `c` makes of the file `file`, and what it tells: the merge since its base,
  // with what the window showed before it.
  Outcome saveOf(const Clerk& c, const Names& file) const {
    Outcome o = file == c.base ? Outcome{c.list, 0, 0, 0} : merged(file, c.base, c.list);
    c.since(file, o.added, o.removed);
    o.missed += c.shownMissed;
    return o;
  }
  bool merges(const Clerk& c, const Names& file) const { return file != c.base || c.shown(); }

  // The other program's save shows in `c`'s window with no key: the register its F2 would
  // write, and the note on row 24.
  void refreshed(Clerk& c) {
    const Names file = file_();
    if (file == c.base) return;
    const Outcome o = merged(file, c.base, c.list);
    c.since(file, c.shownAdded, c.shownRemoved);
    c.shownMissed += o.missed;
    c.base = file;
    c.list = o.result;
    ASSERT_TRUE(c.s.waitFor([&] { return showsList(c.s, c.list) && screenHas(c.s, kTheySaved); }))
        << screenText(c.s);
  }
  Clerk& other(const Clerk& c) { return &c == a_.get() ? *b_ : *a_; }

  // The box of a merge with these figures is on screen; Esc closes it and the window then
  // shows the result.
  void closeMergeBox(Clerk& c, const Outcome& o, const Names* after = nullptr) {
    const std::string theirs =
        "она добавила жильцов: " + std::to_string(o.added) + ", удалила: " + std::to_string(o.removed);
    const std::string ours = "удалённых нами уже не было в файле: " + std::to_string(o.missed);
    ASSERT_TRUE(c.s.waitFor([&] { return screenHas(c.s, kMerged) && screenHas(c.s, theirs) && screenHas(c.s, ours); }))
        << theirs << " / " << ours << "\n" << c.s.rowText(11) << "\n" << c.s.rowText(12) << "\n" << c.s.rowText(13);
    c.s.send(kEsc);
    ASSERT_TRUE(c.s.waitFor([&] { return !screenHas(c.s, kMerged) && showsList(c.s, after ? *after : o.result); }))
        << screenText(c.s);
  }

  // F2 in `c`, waited for and checked against the model.
  void save(Clerk& c) {
    const Outcome o = saveOf(c, file_());
    const bool merging = merges(c, file_());
    const ino_t before = InodeOf(path_);
    c.s.send(kF2);
    if (merging) {
      ASSERT_NO_FATAL_FAILURE(closeMergeBox(c, o));
    } else {
      ASSERT_TRUE(c.s.waitUntil([&] { return InodeOf(path_) != before; }));
      c.s.settle(100);
      EXPECT_FALSE(screenHas(c.s, kMerged));
    }
    ASSERT_EQ(ReadFile(path_), fileOf(o.result)) << "after F2 in " << (&c == a_.get() ? "A" : "B");
    c.saved(o.result);
    ASSERT_NO_FATAL_FAILURE(refreshed(other(c)));
  }

  // One order of two saves: what each one's F2 makes and whether it merges.
  struct Order {
    Clerk* first;
    Clerk* second;
    Outcome firstSave, secondSave;
    bool firstMerges, secondMerges;
  };
  Order orderOf(Clerk& first, Clerk& second, const Names& file) const {
    Order o{&first, &second, saveOf(first, file), {}, merges(first, file), false};
    o.secondSave = saveOf(second, o.firstSave.result);
    o.secondMerges = merges(second, o.firstSave.result);
    return o;
  }
  // The screens and the file are as this order leaves them: its last write made, and a
  // merge box (with its figures) exactly where it merged.
  bool shows(const Order& o) const {
    auto boxAsExpected = [](const Clerk& c, bool merges, const Outcome& out) {
      if (!merges) return !screenHas(c.s, kMerged);
      return screenHas(c.s, kMerged) &&
             screenHas(c.s, "она добавила жильцов: " + std::to_string(out.added) + ", удалила: " +
                                std::to_string(out.removed)) &&
             screenHas(c.s, "удалённых нами уже не было в файле: " + std::to_string(out.missed));
    };
    return ReadFile(path_) == fileOf(o.secondSave.result) && boxAsExpected(*o.first, o.firstMerges, o.firstSave) &&
           boxAsExpected(*o.second, o.secondMerges, o.secondSave);
  }

  // F2 in both at once, `a`'s key sent first: either may take the lock first, and the file
  // and the boxes must be what that order makes.
  void saveTogether(Clerk& a, Clerk& b) {
    const Names file = file_();
    const Order ab = orderOf(a, b, file), ba = orderOf(b, a, file);
    a.s.send(kF2);
    b.s.send(kF2);
    const Order* seen = nullptr;
    auto settled = [&] {
      a.s.settle(20, 50);
      b.s.settle(20, 50);
      seen = shows(ab) ? &ab : shows(ba) ? &ba : nullptr;
      return seen != nullptr;
    };
    ASSERT_TRUE(a.s.waitUntil(settled)) << ReadFile(path_).size();
    // nothing more comes: the order seen is the one the two saves took
    a.s.settle();
    b.s.settle();
    ASSERT_TRUE(settled());
    for (auto [c, merges, out] : {std::tuple{seen->first, seen->firstMerges, seen->firstSave},
                                  std::tuple{seen->second, seen->secondMerges, seen->secondSave}}) {
      // the first to save sees the second's save once its box is closed
      if (merges) {
        ASSERT_NO_FATAL_FAILURE(closeMergeBox(*c, out, c == seen->first ? &seen->secondSave.result : nullptr));
      }
      c->saved(out.result);
    }
    ASSERT_NO_FATAL_FAILURE(refreshed(*seen->first));
  }

  // The file as the model reads it back: the names of its tenants, given it holds only
  // tenants the model made.
  Names file_() const { return LastNamesIn(path_); }

  files::TempDir temp_{files::TempDir::kFolder, "merge"};
  const std::string dir_ = temp_.path(), path_ = dir_ + "/reg.dat";
  std::unique_ptr<Clerk> a_, b_;
};

// A deletes b2 and adds a1 and a2, B deletes b2 and b4 and adds c1; then they save in an
// order. Whoever saves second merges: b2 is gone for both, so one of its deletes finds
// nothing.
TEST_F(TwoClerks, SavingInTurnAndAtOnceInEveryOrderMergesBoth) {
  for (const std::string order : {"AB", "BA", "A+B", "B+A"}) {
    SCOPED_TRACE(order);
    ASSERT_NO_FATAL_FAILURE(start({"b1", "b2", "b3", "b4"}));
    Clerk& a = *a_;
    Clerk& b = *b_;
    ASSERT_NO_FATAL_FAILURE(remove(a, "b2"));
    ASSERT_NO_FATAL_FAILURE(add(a, "a1"));
    ASSERT_NO_FATAL_FAILURE(add(a, "a2"));
    ASSERT_NO_FATAL_FAILURE(remove(b, "b2"));
    ASSERT_NO_FATAL_FAILURE(remove(b, "b4"));
    ASSERT_NO_FATAL_FAILURE(add(b, "c1"));
    if (order == "AB") {
      ASSERT_NO_FATAL_FAILURE(save(a));
      ASSERT_NO_FATAL_FAILURE(save(b));
      EXPECT_EQ(ReadFile(path_), fileOf({"b1", "b3", "a1", "a2", "c1"}));
    } else if (order == "BA") {
      ASSERT_NO_FATAL_FAILURE(save(b));
      ASSERT_NO_FATAL_FAILURE(save(a));
      EXPECT_EQ(ReadFile(path_), fileOf({"b1", "b3", "c1", "a1", "a2"}));
    } else {
      ASSERT_NO_FATAL_FAILURE(order == "A+B" ? saveTogether(a, b) : saveTogether(b, a));
    }
    // each goes on from the merged register: one more change each, saved in turn
    ASSERT_NO_FATAL_FAILURE(remove(a, "b1"));
    ASSERT_NO_FATAL_FAILURE(add(b, "c2"));
    ASSERT_NO_FATAL_FAILURE(save(b));
    ASSERT_NO_FATAL_FAILURE(save(a));
    EXPECT_EQ(a.list, file_());
    EXPECT_FALSE(contains(a.list, "b1"));
    EXPECT_TRUE(contains(a.list, "c2"));
    EXPECT_FALSE(fs::exists(dir_ + "/reg.sav")) << "no copy";
    a_.reset();
    b_.reset();
  }
}

// Random adds, deletes and saves of two programs, each checked against the model as it is
// made; at the end both save and show the same register as the file.
TEST_F(TwoClerks, ARandomSessionOfTwoKeepsEveryTenantOnceAgainstTheModel) {
  const char* seedText = std::getenv("TENANTS_MERGE_SEED");
  const std::uint64_t seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 0) : 0x5eed18u;
  SCOPED_TRACE("TENANTS_MERGE_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);
  ASSERT_NO_FATAL_FAILURE(start({"s1", "s2", "s3"}));
  int made = 0;
  for (int step = 0; step < 40; ++step) {
    Clerk& c = random() % 2 == 0 ? *a_ : *b_;
    const int action = static_cast<int>(random() % 10);
    SCOPED_TRACE("step " + std::to_string(step));
    if (action < 4 && c.list.size() < 10) {
      char name[16];
      std::snprintf(name, sizeof name, "%c%02d", &c == a_.get() ? 'a' : 'b', ++made);
      ASSERT_NO_FATAL_FAILURE(add(c, name));
    } else if (action < 7 && !c.list.empty()) {
      ASSERT_NO_FATAL_FAILURE(remove(c, c.list[random() % c.list.size()]));
    } else if (action < 9) {
      ASSERT_NO_FATAL_FAILURE(save(c));
    } else {
      ASSERT_NO_FATAL_FAILURE(random() % 2 == 0 ? saveTogether(*a_, *b_) : saveTogether(*b_, *a_));
    }
  }
  ASSERT_NO_FATAL_FAILURE(save(*a_));
  ASSERT_NO_FATAL_FAILURE(save(*b_));
  ASSERT_NO_FATAL_FAILURE(save(*a_));
  EXPECT_EQ(a_->list, b_->list);
  EXPECT_EQ(a_->list, file_());
  Names sorted = file_();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "no tenant twice";
}

}  // namespace
