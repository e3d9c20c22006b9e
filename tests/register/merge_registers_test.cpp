// The three-way merge: the base's tenants paired with another program's (anchors, runs by
// position, runs by names), each row of what we and they did to one tenant, the counts and
// the conflicts named, our changes restated against their file, and the same results as
// the merge by bytes alone for registers that only gained and lost tenants.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "register/merge_registers.h"
#include "register/record_image.h"

namespace {

// A tenant as the entry makes it: a last name, an address, and gas at a tariff where one
// is given ("-" for none); the letters and the sum computed.
RecordImage Tenant(const std::string& last, const std::string& address = "", const std::string& gas = "-",
                   const std::string& water = "-") {
  TenantRecord r = BlankRecord();
  PutText(r.zLastName, last);
  PutText(r.zAddr, address);
  if (gas != "-") {
    ReceiveService(r, Service::kGas);
    PutText(r.zTar.gaz, gas);
  }
  if (water != "-") {
    ReceiveService(r, Service::kWater);
    PutText(r.zTar.water, water);
  }
  AddTariffsToSum(r);
  return ImageOf(r);
}

// Tenants named by letters of `names`, each with a tariff of `gas` and its letter's
// address; "" for none.
std::vector<RecordImage> Register(const std::string& names, const std::string& gas = "-") {
  std::vector<RecordImage> r;
  for (char c : names) r.push_back(Tenant(std::string(1, c), "", gas));
  return r;
}

// A tenant's fields as text, for a readable failure: the bytes behind the NULs are not
// shown, but the comparison takes them.
std::string Shown(const std::vector<RecordImage>& r) {
  std::string out;
  for (const RecordImage& image : r) {
    TenantRecord t;
    DecodeRecord(image.data(), t);
    out += FieldText(t.zLastName) + "|" + FieldText(t.zAddr) + "|" + FieldText(t.zTar.gaz) + "|" +
           FieldText(t.zTar.water) + "|" + FieldText(t.zUVal) + "|" + std::to_string(t.zMonthInfo) + " ";
  }
  return out;
}

std::string Names(const std::vector<RecordImage>& r) {
  std::string out;
  for (const RecordImage& image : r) {
    TenantRecord t;
    DecodeRecord(image.data(), t);
    out += FieldText(t.zLastName);
  }
  return out;
}

TEST(PairTenants, AnchorsThenRunsByPositionOrByNames) {
  const auto at = [](const std::string& last, const std::string& address) { return Tenant(last, address); };
  struct Case {
    const char* what;
    std::vector<RecordImage> base, theirs;
    std::vector<std::int32_t> theirsOf;
  };
  const Case cases[] = {
      {"nothing changed: every tenant an anchor", Register("ABC"), Register("ABC"), {0, 1, 2}},
      {"appended and deleted around the anchors", Register("ABCD"), Register("ACDE"), {0, -1, 1, 2}},
      {"every tariff raised: no anchor, one run by position", Register("ABCD", "5"), Register("ABCD", "7"),
       {0, 1, 2, 3}},
      {"a run by position of tenants that keep nothing in common is a delete and an add", Register("ABC"),
       Register("AXC"), {0, -1, 2}},
      {"a name corrected: by position, the address kept", {at("A", "Lenina 1"), at("B", "Lenina 2")},
       {at("A", "Lenina 1"), at("Bb", "Lenina 2")}, {0, 1}},
      {"a blank address is nothing kept", {at("A", ""), at("B", "")}, {at("A", ""), at("Bb", "")}, {0, -1}},
      {"runs of other lengths pair by names, in order",
       {Tenant("A"), Tenant("B"), Tenant("C", "", "5"), Tenant("D", "", "5")},
       {Tenant("A"), Tenant("C", "", "7"), Tenant("D", "", "7"), Tenant("E")}, {0, -1, 1, 2}},
      {"by names, each of theirs taken once", Register("BCB", "5"), Register("BB", "7"), {0, -1, 1}},
      {"a run of one length but not by position: by names", Register("ABCD", "5"), Register("BCDA", "7"),
       {-1, 0, 1, 2}},
      {"twins anchor in order: theirs lost the first", Register("ABA"), Register("BA"), {-1, 0, 1}},
      {"twins: the one they deleted between two of them", Register("AAXAA"), Register("AAAA"), {0, 1, -1, 2, 3}},
      {"an empty side", Register("AB"), {}, {-1, -1}},
      {"more put in front than a walk looks ahead: a longest common run", Register("ABCDEFGHIJ"),
       Register("QRSTUVWXYZABCDEFGHIJ"), {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Pairing p = PairTenants(c.base, c.theirs);
    EXPECT_EQ(p.theirsOf, c.theirsOf);
    ASSERT_EQ(p.baseOf.size(), c.theirs.size());
    for (std::size_t t = 0; t < c.theirs.size(); ++t)
      if (p.baseOf[t] >= 0) {
        EXPECT_EQ(p.theirsOf[static_cast<std::size_t>(p.baseOf[t])], static_cast<std::int32_t>(t));
      }
  }
}

Change Delete(const std::vector<RecordImage>& base, int place) { return {Change::Kind::kDelete, place, base[place]}; }
Change Correct(const std::vector<RecordImage>& base, int place, const RecordImage& now) {
  return {Change::Kind::kCorrect, place, now, base[static_cast<std::size_t>(place)]};
}
Change Add(const RecordImage& image) { return {Change::Kind::kAdd, -1, image}; }

// Each row of what we and they did to one tenant, B of A B C.
TEST(MergeRegisters, EachRowOfWhatWeAndTheyDid) {
  const std::vector<RecordImage> base = {Tenant("A", "Mira 1", "5"), Tenant("B", "Mira 2", "5"),
                                         Tenant("C", "Mira 3", "5")};
  const RecordImage ourB = Tenant("B", "Mira 22", "5");     // we corrected the address
  const RecordImage theirB = Tenant("B", "Mira 2", "7");    // they the tariff
  const RecordImage otherB = Tenant("B", "Mira 23", "5");   // they the address, otherwise
  const RecordImage bothB = Tenant("B", "Mira 22", "7");    // both fields, the sum again
  const RecordImage theirA = Tenant("A", "Mira 1", "7");
  struct Case {
    const char* what;
    std::vector<RecordImage> theirs;
    Changes ours;
    std::vector<RecordImage> result;
    MergeCounts counts;  // `named` checked apart
    std::vector<ConflictKind> named;
  };
  const auto counts = [](std::size_t theyAdded, std::size_t theyDeleted, std::size_t theyCorrected, std::size_t added,
                         std::size_t deleted, std::size_t corrected, std::size_t alreadyDeleted, std::size_t conflicts) {
    MergeCounts n;
    n.theyAdded = theyAdded;
    n.theyDeleted = theyDeleted;
    n.theyCorrected = theyCorrected;
    n.added = added;
    n.deleted = deleted;
    n.corrected = corrected;
    n.alreadyDeleted = alreadyDeleted;
    n.conflicts = conflicts;
    return n;
  };
  const Case cases[] = {
      {"we corrected, they left alone", base, {Correct(base, 1, ourB)}, {base[0], ourB, base[2]},
       counts(0, 0, 0, 0, 0, 1, 0, 0), {}},
      {"we left alone, they corrected", {base[0], theirB, base[2]}, {}, {base[0], theirB, base[2]},
       counts(0, 0, 1, 0, 0, 0, 0, 0), {}},
      {"both corrected alike: one", {base[0], ourB, base[2]}, {Correct(base, 1, ourB)}, {base[0], ourB, base[2]},
       counts(0, 0, 1, 0, 0, 0, 0, 0), {}},
      {"both corrected, other fields: both", {base[0], theirB, base[2]}, {Correct(base, 1, ourB)},
       {base[0], bothB, base[2]}, counts(0, 0, 1, 0, 0, 1, 0, 0), {}},
      {"both corrected one field otherwise: ours", {base[0], otherB, base[2]}, {Correct(base, 1, ourB)},
       {base[0], ourB, base[2]}, counts(0, 0, 1, 0, 0, 1, 0, 1), {ConflictKind::kBothCorrected}},
      {"we corrected, they deleted: ours at its place", {base[0], base[2]}, {Correct(base, 1, ourB)},
       {base[0], ourB, base[2]}, counts(0, 1, 0, 0, 0, 0, 0, 1), {ConflictKind::kCorrectedTheyDeleted}},
      {"we deleted, they corrected: deleted", {base[0], theirB, base[2]}, {Delete(base, 1)}, {base[0], base[2]},
       counts(0, 0, 1, 0, 1, 0, 0, 1), {ConflictKind::kDeletedTheyCorrected}},
      {"both deleted: gone once", {base[0], base[2]}, {Delete(base, 1)}, {base[0], base[2]},
       counts(0, 1, 0, 0, 0, 0, 1, 0), {}},
      {"we deleted, they left alone", base, {Delete(base, 1)}, {base[0], base[2]}, counts(0, 0, 0, 0, 1, 0, 0, 0), {}},
      // a tariff raised for every tenant by an import, while we deleted B, corrected C and
      // added D: nothing of theirs is an add or a delete, and our delete is carried out
      {"they raised every tariff", {theirA, theirB, Tenant("C", "Mira 3", "7")},
       {Delete(base, 1), Correct(base, 2, Tenant("C", "Mira 33", "5")), Add(Tenant("D"))},
       {theirA, Tenant("C", "Mira 33", "7"), Tenant("D")}, counts(0, 0, 3, 1, 1, 1, 0, 1),
       {ConflictKind::kDeletedTheyCorrected}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MergeResult m = MergeRegisters(base, c.theirs, c.ours);
    EXPECT_TRUE(m.tenants == c.result) << Shown(m.tenants) << "\n" << Shown(c.result);
    const MergeCounts& n = m.counts;
    EXPECT_EQ(n.theyAdded, c.counts.theyAdded);
    EXPECT_EQ(n.theyDeleted, c.counts.theyDeleted);
    EXPECT_EQ(n.theyCorrected, c.counts.theyCorrected);
    EXPECT_EQ(n.added, c.counts.added);
    EXPECT_EQ(n.deleted, c.counts.deleted);
    EXPECT_EQ(n.corrected, c.counts.corrected);
    EXPECT_EQ(n.alreadyDeleted, c.counts.alreadyDeleted);
    EXPECT_EQ(n.conflicts, c.counts.conflicts);
    ASSERT_EQ(n.named.size(), c.named.size());
    for (std::size_t i = 0; i < c.named.size(); ++i) {
      EXPECT_EQ(n.named[i].kind, c.named[i]);
      EXPECT_EQ(n.named[i].name, "B");
    }
    // our changes restated against their file give the result again from it, but for a
    // tenant kept at its place, which comes as an add at the end
    const MergeResult again = MergeRegisters(c.theirs, c.theirs, m.restated);
    if (c.named.empty() || c.named[0] != ConflictKind::kCorrectedTheyDeleted) {
      EXPECT_TRUE(again.tenants == m.tenants) << Shown(again.tenants);
    } else {
      EXPECT_TRUE(again.tenants == (std::vector<RecordImage>{base[0], base[2], ourB})) << Shown(again.tenants);
    }
    EXPECT_EQ(again.counts.conflicts, 0u);
    // each base tenant's place in the result, the same tenant by its names, or -1 where
    // it is gone
    ASSERT_EQ(m.resultOfBase.size(), base.size());
    for (std::size_t b = 0; b < base.size(); ++b) {
      const std::int32_t r = m.resultOfBase[b];
      const std::string names = Names({base[b]});
      if (r >= 0) {
        EXPECT_EQ(Names({m.tenants[static_cast<std::size_t>(r)]}), names) << b;
      } else {
        EXPECT_EQ(Names(m.tenants).find(names), std::string::npos) << b;
      }
    }
    // each tenant's origin: its place in theirs, or its add
    ASSERT_EQ(m.origins.size(), m.tenants.size());
    for (std::size_t i = 0; i < m.tenants.size(); ++i)
      if (m.origins[i] >= 0 && !SameTenant(m.tenants[i], c.theirs[static_cast<std::size_t>(m.origins[i])])) {
        EXPECT_TRUE(std::any_of(m.restated.begin(), m.restated.end(), [&](const Change& r) {
          return r.kind == Change::Kind::kCorrect && r.basePlace == m.origins[i] && r.image == m.tenants[i];
        })) << i;
      }
  }
}

// A tenant both sides made of two sides' fields has its letters and sum of what it holds:
// gas from theirs, water from ours.
TEST(MergeRegisters, ATenantOfBothSidesFieldsHasItsLettersAndSumAgain) {
  const std::vector<RecordImage> base = {Tenant("A", "", "5")};
  const RecordImage theirs = Tenant("A", "", "7");
  const RecordImage ours = Tenant("A", "", "5", "3");
  const MergeResult m = MergeRegisters(base, {theirs}, {Correct(base, 0, ours)});
  ASSERT_EQ(m.tenants.size(), 1u);
  EXPECT_TRUE(m.tenants[0] == Tenant("A", "", "7", "3")) << Shown(m.tenants);
  TenantRecord r;
  DecodeRecord(m.tenants[0].data(), r);
  EXPECT_EQ(r.zMonthInfo, 10);
  EXPECT_EQ(FieldText(r.zUVal), "GW");
}

TEST(MergeRegisters, FiveConflictsAreNamedAndTheRestCounted) {
  const std::vector<RecordImage> base = Register("ABCDEFG", "5");
  Changes ours;
  for (int i = 0; i < 7; ++i) ours.push_back(Delete(base, i));
  const MergeResult m = MergeRegisters(base, Register("ABCDEFG", "7"), ours);
  EXPECT_TRUE(m.tenants.empty());
  EXPECT_EQ(m.counts.conflicts, 7u);
  ASSERT_EQ(m.counts.named.size(), MergeCounts::kNamed);
  std::string named;
  for (const MergeCounts::Named& n : m.counts.named) named += n.name;
  EXPECT_EQ(named, "ABCDE");
}

// A change of ours whose place the base does not hold with its bytes is found by them.
TEST(MergeRegisters, AChangeAstrayOfItsPlaceIsFoundByItsBytes) {
  const std::vector<RecordImage> base = Register("ABC");
  const Changes ours = {{Change::Kind::kDelete, 0, base[2]}, {Change::Kind::kDelete, 7, Tenant("Z")}};
  const MergeResult m = MergeRegisters(base, base, ours);
  EXPECT_EQ(Names(m.tenants), "AB");
  EXPECT_EQ(m.counts.deleted, 1u);
  EXPECT_EQ(m.counts.alreadyDeleted, 1u) << "the tenant that is nowhere is gone already";
}

// Registers that only gained and lost tenants of their own names merge as the merge by
// bytes does (ApplyChanges, CountDifference): the same tenants in the same order, the same
// counts, over many random sessions of both sides.
TEST(MergeRegisters, AddsAndDeletesAloneMergeAsByBytes) {
  std::mt19937 random(26);
  int next = 0;
  const auto fresh = [&next] { return Tenant("T" + std::to_string(next++)); };
  for (int session = 0; session < 300; ++session) {
    SCOPED_TRACE(session);
    std::vector<RecordImage> base;
    const int size = static_cast<int>(random() % 12);
    for (int i = 0; i < size; ++i) base.push_back(fresh());
    std::vector<RecordImage> theirs;
    for (const RecordImage& t : base)
      if (random() % 3 != 0) theirs.push_back(t);
    for (int i = static_cast<int>(random() % 3); i > 0; --i) theirs.push_back(fresh());
    Changes ours;
    for (int i = 0; i < size; ++i)
      if (random() % 3 == 0) ours.push_back(Delete(base, i));
    for (int i = static_cast<int>(random() % 3); i > 0; --i) ours.push_back(Add(fresh()));
    const MergeResult m = MergeRegisters(base, theirs, ours);
    std::vector<RecordImage> byBytes = theirs, removed;
    const ApplyCounts applied = ApplyChanges(byBytes, ours, &removed);
    const Difference d = CountDifference(base, byBytes, byBytes.size() - applied.added, removed);
    EXPECT_EQ(Names(m.tenants), Names(byBytes));
    EXPECT_EQ(m.counts.theyAdded, d.added);
    EXPECT_EQ(m.counts.theyDeleted, d.removed);
    EXPECT_EQ(m.counts.theyCorrected, 0u);
    EXPECT_EQ(m.counts.alreadyDeleted, applied.missed);
    EXPECT_EQ(m.counts.deleted, applied.removed);
    EXPECT_EQ(m.counts.added, applied.added);
    EXPECT_EQ(m.counts.conflicts, 0u);
  }
}

// A full register of twins, every one alike, pairs in a few tries each, not in all pairs.
TEST(MergeRegisters, AFullRegisterOfTwinsPairsInOrder) {
  const std::vector<RecordImage> base(32767, Tenant("A"));
  std::vector<RecordImage> theirs(base.begin() + 1, base.end());
  const Pairing p = PairTenants(base, theirs);
  EXPECT_EQ(std::count(p.theirsOf.begin(), p.theirsOf.end(), -1), 1);
  EXPECT_EQ(std::count(p.baseOf.begin(), p.baseOf.end(), -1), 0);
}

// Their tenants handed over, the result made in their room, merge as a copy of them does:
// sessions where both sides add, delete and correct, ours corrected that they deleted
// among them (which stands before their tenants and so is made apart).
TEST(MergeRegisters, TheirTenantsHandedOverMergeAsACopyOfThem) {
  std::mt19937 random(30);
  int next = 0;
  const auto fresh = [&next] {
    ++next;
    return Tenant("T" + std::to_string(next), "Mira " + std::to_string(next), "7");
  };
  const auto corrected = [](const RecordImage& image, const std::string& gas) {
    TenantRecord r;
    DecodeRecord(image.data(), r);
    PutText(r.zTar.gaz, gas);
    AddTariffsToSum(r);
    return ImageOf(r);
  };
  for (int session = 0; session < 400; ++session) {
    SCOPED_TRACE(session);
    std::vector<RecordImage> base;
    const int size = static_cast<int>(random() % 12);
    for (int i = 0; i < size; ++i) base.push_back(fresh());
    std::vector<RecordImage> theirs;
    for (const RecordImage& t : base) {
      if (random() % 5 == 0) theirs.push_back(fresh());
      const unsigned fate = random() % 4;
      if (fate == 0) continue;
      theirs.push_back(fate == 1 ? corrected(t, "9") : t);
    }
    Changes ours;
    for (int i = 0; i < size; ++i) {
      const unsigned fate = random() % 4;
      if (fate == 0) ours.push_back(Delete(base, i));
      if (fate == 1) ours.push_back(Correct(base, i, corrected(base[static_cast<std::size_t>(i)], "8")));
    }
    for (int i = static_cast<int>(random() % 3); i > 0; --i) ours.push_back(Add(fresh()));
    const MergeResult copied = MergeRegisters(base, theirs, ours);
    std::vector<RecordImage> handed = theirs;
    handed.reserve(theirs.size() + random() % 3);
    const MergeResult m = MergeRegisters(base, std::move(handed), ours);
    EXPECT_TRUE(m.tenants == copied.tenants) << Shown(m.tenants) << "\n" << Shown(copied.tenants);
    EXPECT_EQ(m.origins, copied.origins);
    EXPECT_EQ(m.resultOfBase, copied.resultOfBase);
    ASSERT_EQ(m.restated.size(), copied.restated.size());
    for (std::size_t i = 0; i < m.restated.size(); ++i) {
      EXPECT_EQ(m.restated[i].kind, copied.restated[i].kind);
      EXPECT_EQ(m.restated[i].basePlace, copied.restated[i].basePlace);
      EXPECT_TRUE(m.restated[i].image == copied.restated[i].image);
      EXPECT_TRUE(m.restated[i].before == copied.restated[i].before);
    }
    const MergeCounts &n = m.counts, &c = copied.counts;
    EXPECT_EQ(std::vector<std::size_t>({n.theyAdded, n.theyDeleted, n.theyCorrected, n.added, n.deleted, n.corrected,
                                        n.alreadyDeleted, n.conflicts}),
              std::vector<std::size_t>({c.theyAdded, c.theyDeleted, c.theyCorrected, c.added, c.deleted, c.corrected,
                                        c.alreadyDeleted, c.conflicts}));
    ASSERT_EQ(n.named.size(), c.named.size());
    for (std::size_t i = 0; i < n.named.size(); ++i) {
      EXPECT_EQ(n.named[i].kind, c.named[i].kind);
      EXPECT_EQ(n.named[i].name, c.named[i].name);
    }
  }
}

}  // namespace
