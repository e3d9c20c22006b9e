// Our changes applied to another program's register: deletes found by data bytes, the
// nearest of several twins, adds appended; a log folded into changes; two registers
// compared as multisets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "register/changes.h"

namespace {

// A tenant image whose data bytes are made from `tag`; `links` goes into the link words,
// which carry no meaning.
RecordImage Tenant(char tag, std::uint8_t links = 0) {
  RecordImage image{};
  for (std::size_t i = 0; i < kDataBytes; ++i) image[i] = static_cast<std::uint8_t>(tag + i % 3);
  for (std::size_t i = kDataBytes; i < kRecordSize; ++i) image[i] = links;
  return image;
}

std::vector<RecordImage> Register(const std::string& tags) {
  std::vector<RecordImage> r;
  for (char t : tags) r.push_back(Tenant(t));
  return r;
}

// The tags of a register, for a readable failure.
std::string Tags(const std::vector<RecordImage>& r) {
  std::string tags;
  for (const RecordImage& image : r) tags += static_cast<char>(image[0]);
  return tags;
}

Change Add(char tag) { return {Change::Kind::kAdd, -1, Tenant(tag)}; }
Change Delete(char tag, int place) { return {Change::Kind::kDelete, place, Tenant(tag)}; }
Change DeleteAdded(int add) { return {Change::Kind::kDeleteAdded, add, Tenant('?')}; }

TEST(ApplyChanges, RemovesWhatWeDeletedAndAppendsWhatWeAddedInOrder) {
  struct Case {
    const char* theirs;
    Changes ours;
    const char* result;
    std::size_t added, removed, missed;
  };
  const Case cases[] = {
      {"ABCD", {}, "ABCD", 0, 0, 0},
      {"ABCD", {Delete('B', 1), Add('X'), Add('Y')}, "ACDXY", 2, 1, 0},
      // the other program appended and deleted around ours
      {"BCDEF", {Delete('A', 0), Delete('D', 3), Add('X')}, "BCEFX", 1, 1, 1},
      // both deleted the same tenant: ours finds nothing, nothing else goes
      {"ACD", {Delete('B', 1)}, "ACD", 0, 0, 1},
      {"", {Delete('A', 0), Add('A')}, "A", 1, 0, 1},
      // an add the same as a tenant there is a second one
      {"A", {Add('A')}, "AA", 1, 0, 0},
      // a delete takes one occurrence only
      {"AAA", {Delete('A', 1)}, "AA", 0, 1, 0},
      {"AAA", {Delete('A', 0), Delete('A', 1), Delete('A', 2), Delete('A', 3)}, "", 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theirs);
    std::vector<RecordImage> r = Register(c.theirs);
    const ApplyCounts counts = ApplyChanges(r, c.ours);
    EXPECT_EQ(Tags(r), c.result);
    EXPECT_EQ(counts.added, c.added);
    EXPECT_EQ(counts.removed, c.removed);
    EXPECT_EQ(counts.missed, c.missed);
  }
}

TEST(ApplyChanges, MatchesByTheDataBytesNotTheLinkWords) {
  std::vector<RecordImage> r = {Tenant('A', 0x55), Tenant('B', 0xAA)};
  const ApplyCounts counts = ApplyChanges(r, {Delete('A', 0)});
  EXPECT_EQ(counts.removed, 1u);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], Tenant('B', 0xAA)) << "the tenants kept are kept as they were";
  RecordImage otherName = Tenant('B');
  otherName[12] ^= 1;  // a byte behind a name's NUL is data too
  EXPECT_EQ(ApplyChanges(r, {{Change::Kind::kDelete, 0, otherName}}).missed, 1u);
}

TEST(FindDeleted, TakesTheTwinNearestItsBasePlaceTheEarlierOnATie) {
  struct Case {
    const char* theirs;
    Changes ours;
    std::vector<std::int32_t> found;
  };
  const Case cases[] = {
      {"AxAxxA", {Delete('A', 5)}, {5}},
      {"AxAxxA", {Delete('A', 3)}, {2}},
      {"AxAxxA", {Delete('A', 4)}, {5}},
      {"AxxA", {Delete('A', 9)}, {3}},  // past the end: the last one
      {"xAxA", {Delete('A', 2)}, {1}},  // a tie: the earlier
      // twins deleted one after the other take one each, nearest first
      {"AAxAA", {Delete('A', 3), Delete('A', 4)}, {3, 4}},
      {"AAxAA", {Delete('A', 0), Delete('x', 2), Delete('A', 1)}, {0, 2, 1}},
      // two appended in front: each delete still takes the nearest free twin
      {"yyAAA", {Delete('A', 0), Delete('A', 2)}, {2, 3}},
      {"xyz", {Add('A'), Delete('A', 0)}, {-1}},  // adds are passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theirs);
    EXPECT_EQ(FindDeleted(Register(c.theirs), c.ours), c.found);
  }
}

TEST(ApplyChanges, ManyTwinsOnALargeRegister) {
  // every tenant the same: each delete takes the one at its own place
  std::vector<RecordImage> r(32767, Tenant('A'));
  Changes ours;
  for (int place = 0; place < 32767; place += 2) ours.push_back(Delete('A', place));
  const std::vector<std::int32_t> found = FindDeleted(r, ours);
  ASSERT_EQ(found.size(), ours.size());
  for (std::size_t i = 0; i < found.size(); ++i) ASSERT_EQ(found[i], ours[i].basePlace);
  EXPECT_EQ(ApplyChanges(r, ours).removed, 16384u);
  EXPECT_EQ(r.size(), 16383u);
}

TEST(FoldChanges, AnAddDeletedAgainIsGoneAndDeletesComeFirstInBaseOrder) {
  const Changes log = {Add('X'), Delete('C', 5), Add('Y'), DeleteAdded(0), Delete('A', 1), Add('Z')};
  const Changes ours = FoldChanges(log);
  ASSERT_EQ(ours.size(), 4u);
  EXPECT_EQ(ours[0].kind, Change::Kind::kDelete);
  EXPECT_EQ(ours[0].basePlace, 1);
  EXPECT_EQ(ours[1].basePlace, 5);
  EXPECT_EQ(ours[2].image, Tenant('Y'));
  EXPECT_EQ(ours[2].basePlace, -1);
  EXPECT_EQ(ours[3].image, Tenant('Z'));
}

TEST(FoldChanges, ChangesThatCancelOutFoldToNothing) {
  EXPECT_TRUE(FoldChanges({}).empty());
  EXPECT_TRUE(FoldChanges({Add('X'), Add('Y'), DeleteAdded(1), DeleteAdded(0)}).empty());
  // a take-back naming no add, or one already taken back, is dropped
  EXPECT_EQ(FoldChanges({Add('X'), DeleteAdded(3), DeleteAdded(-1)}).size(), 1u);
  EXPECT_TRUE(FoldChanges({Add('X'), DeleteAdded(0), DeleteAdded(0)}).empty());
}

TEST(CountDifference, CountsTenantsAsMultisetsByTheirData) {
  struct Case {
    const char* from;
    const char* to;
    std::size_t added, removed;
  };
  const Case cases[] = {
      {"ABC", "ABC", 0, 0}, {"ABC", "CBA", 0, 0},   {"ABC", "ABCDE", 2, 0},
      {"ABC", "B", 0, 2},   {"AAB", "ABB", 1, 1},   {"", "AA", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const Difference d = CountDifference(Register(c.from), Register(c.to));
    EXPECT_EQ(d.added, c.added);
    EXPECT_EQ(d.removed, c.removed);
    // the same file after our deletes of its first tenant and of one we never had, and our
    // add: its kept tenants and the one removed count as the file did
    std::vector<RecordImage> applied = Register(c.to), removed;
    const ApplyCounts counts =
        ApplyChanges(applied, {Delete(c.to[0] == '\0' ? 'Z' : c.to[0], 0), Delete('Y', 1), Add('X')}, &removed);
    EXPECT_EQ(removed.size(), counts.removed);
    EXPECT_EQ(Tags(removed), std::string(c.to).substr(0, counts.removed));
    const Difference again = CountDifference(Register(c.from), applied, applied.size() - counts.added, removed);
    EXPECT_EQ(again.added, c.added);
    EXPECT_EQ(again.removed, c.removed);
  }
}

// Registers of many tenants, nearly all of them different, as another program's correction
// of every tenant leaves them: the multisets are counted exactly, twins and all.
TEST(CountDifference, ARegisterOfManyTenantsEachCorrected) {
  std::vector<RecordImage> from, to;
  for (int n = 0; n < 20000; ++n) {
    RecordImage image{};
    image[0] = static_cast<std::uint8_t>(n);
    image[1] = static_cast<std::uint8_t>(n >> 8);
    from.push_back(image);
    image[40] = 'X';  // corrected
    to.push_back(image);
  }
  to.push_back(from[5]);   // one of ours left as it was
  to.push_back(from[5]);   // twice
  from.push_back(from[9]);  // a twin in ours
  const Difference d = CountDifference(from, to);
  EXPECT_EQ(d.added, 20000u + 1);
  EXPECT_EQ(d.removed, 20001u - 1);
}

}  // namespace

namespace {

Change Correct(char from, char to, int place) { return {Change::Kind::kCorrect, place, Tenant(to), Tenant(from)}; }
Change CorrectAdded(int add, char from, char to) { return {Change::Kind::kCorrectAdded, add, Tenant(to), Tenant(from)}; }
Change Restore(char tag, int place) { return {Change::Kind::kRestore, place, Tenant(tag)}; }

// The corrections of a log fold with the rest: one tenant's several from its base bytes, a
// delete in place of the correction before it and a restore bringing it back, an added
// tenant's into its add.
TEST(FoldChanges, CorrectionsFoldWithTheDeletesAndAddsAroundThem) {
  struct Case {
    const char* what;
    Changes log;
    Changes folded;
  };
  const Case cases[] = {
      {"one", {Correct('B', 'X', 1)}, {Correct('B', 'X', 1)}},
      {"corrected twice: one from the base", {Correct('B', 'X', 1), Correct('X', 'Y', 1)}, {Correct('B', 'Y', 1)}},
      {"corrected back: nothing", {Correct('B', 'X', 1), Correct('X', 'B', 1)}, {}},
      {"then deleted: the delete of its base bytes", {Correct('B', 'X', 1), {Change::Kind::kDelete, 1, Tenant('X')}},
       {Delete('B', 1)}},
      {"deleted and brought back: corrected still",
       {Correct('B', 'X', 1), Delete('B', 1), Restore('B', 1)}, {Correct('B', 'X', 1)}},
      {"brought back by its bytes now", {Correct('B', 'X', 1), Delete('B', 1), Restore('X', 1)},
       {Correct('B', 'X', 1)}},
      {"in the order of the base places, before the adds",
       {Add('Q'), Correct('D', 'X', 3), Delete('A', 0), Correct('B', 'Y', 1)},
       {Delete('A', 0), Correct('B', 'Y', 1), Correct('D', 'X', 3), Add('Q')}},
      {"an add corrected", {Add('Q'), Add('R'), CorrectAdded(1, 'R', 'S')}, {Add('Q'), Add('S')}},
      {"an add corrected and deleted", {Add('Q'), CorrectAdded(0, 'Q', 'S'), DeleteAdded(0)}, {}},
      {"naming no add", {Add('Q'), CorrectAdded(4, 'Q', 'S'), CorrectAdded(-1, 'Q', 'S')}, {Add('Q')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Changes folded = FoldChanges(c.log);
    ASSERT_EQ(folded.size(), c.folded.size());
    for (std::size_t i = 0; i < folded.size(); ++i) {
      EXPECT_EQ(folded[i].kind, c.folded[i].kind) << i;
      EXPECT_EQ(folded[i].basePlace, c.folded[i].basePlace) << i;
      EXPECT_EQ(Tags({folded[i].image}), Tags({c.folded[i].image})) << i;
      if (folded[i].kind == Change::Kind::kCorrect) {
        EXPECT_EQ(Tags({folded[i].before}), Tags({c.folded[i].before})) << i;
      }
    }
  }
}

// By bytes alone, a correction finds its tenant by its bytes before, after the deletes had
// their pick; one that finds none is appended as we left it.
TEST(ApplyChanges, ACorrectionFindsItsTenantByItsBytesBefore) {
  std::vector<RecordImage> r = Register("ABAC");
  const ApplyCounts counts = ApplyChanges(r, {Delete('A', 0), Correct('A', 'X', 2), Correct('Z', 'Y', 3), Add('Q')});
  EXPECT_EQ(Tags(r), "BXCYQ");
  EXPECT_EQ(counts.removed, 1u);
  EXPECT_EQ(counts.corrected, 1u);
  EXPECT_EQ(counts.correctionsMissed, 1u);
  EXPECT_EQ(counts.added, 1u);
}

}  // namespace
