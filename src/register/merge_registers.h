// merge_registers.h: our changes laid over a register another program saved since our
// base, knowing the base: the base's tenants paired with theirs (so a tenant they
// corrected is known as that tenant, not as one deleted and one added), both sides'
// changes joined, and what happened counted for the box that tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "register/changes.h"

// The base's tenants and theirs paired. Tenants whose data bytes are equal anchor, in order
// on both sides: a walk along both takes the equal tenants it meets and, where they differ,
// looks a few ahead for them to agree again; where they do not, the rest anchors as a
// longest common run. Between two anchors, a run of base tenants and a run of theirs: of
// the same length and every pair at one place keeping its names (last name, first name,
// patronymic) or a non-blank address, they pair by position (every tariff raised);
// otherwise by names, as many as stand in one order, each tenant used once, and between
// two so paired, runs of one length by position where a pair keeps its names or address
// (a name corrected). A base tenant paired with different bytes was corrected by them, one
// unpaired deleted by them, one of theirs unpaired added. Pairs are in order on both sides.
struct Pairing {
  std::vector<std::int32_t> theirsOf;  // for each base tenant, its place in theirs; -1: deleted
  std::vector<std::int32_t> baseOf;    // for each of theirs, its base place; -1: added
};
Pairing PairTenants(const std::vector<RecordImage>& base, const std::vector<RecordImage>& theirs);

// Why a tenant is named in the box.
enum class ConflictKind : std::uint8_t {
  kBothCorrected,       // both corrected one field differently: ours kept, the later save
  kCorrectedTheyDeleted,  // we corrected a tenant they deleted: ours kept, at its place
  kDeletedTheyCorrected,  // we deleted a tenant they corrected: deleted
};

struct MergeCounts {
  // what the other program did since our base
  std::size_t theyAdded = 0, theyDeleted = 0, theyCorrected = 0;
  // ours as applied: adds appended, deletes that removed a tenant, corrections that changed
  // theirs (one that leaves what they made already is none), and our deletes of tenants
  // they had deleted (gone once)
  std::size_t added = 0, deleted = 0, corrected = 0, alreadyDeleted = 0;
  std::size_t conflicts = 0;                  // every one, by kind in the list below
  static constexpr std::size_t kNamed = 5;
  struct Named {
    ConflictKind kind;
    std::string name;  // last name, first name and patronymic, CP866, one blank between
  };
  std::vector<Named> named;  // the first kNamed conflicts, in the result's order
};

struct MergeResult {
  std::vector<RecordImage> tenants;  // the register to write; may exceed kMaxTenants
  // For each tenant of the result, its place in theirs, or -1 - n for the n-th add of
  // `restated` (ours, or a tenant we corrected that they deleted)
  std::vector<std::int32_t> origins;
  // For each base tenant, its place in the result; -1 where it is gone (a window's current
  // tenant of the base is found so, whoever corrected it)
  std::vector<std::int32_t> resultOfBase;
  // Our changes against their file as the base: deletes and corrections by their places
  // there, then the adds; laid over their file by MergeRegisters they give `tenants`
  // again, but for the tenants kept at their places, which as adds come at the end.
  Changes restated;
  MergeCounts counts;
};

// Lays `ours` (a list as FoldChanges leaves it, places in `base`) over `theirs`:
//   we \ they | left alone     | corrected                 | deleted
//   left alone| as it is       | theirs                    | gone
//   corrected | ours           | both, field by field; a   | ours kept at its place,
//             |                | field both changed: ours  | a conflict
//             |                | (a conflict)              |
//   deleted   | gone           | gone, a conflict          | gone once (alreadyDeleted)
// The fields are the names, the address and each service (its answer with its tariff); a
// tenant made of both sides' fields has its letters and monthly sum computed again. The
// result is their file in its order with these changes, then our adds in order. A change
// of ours whose place the base does not hold with its bytes is looked for by them, the
// nearest to its place.
MergeResult MergeRegisters(const std::vector<RecordImage>& base, const std::vector<RecordImage>& theirs,
                           const Changes& ours);
// The same, with their tenants handed over (what is left of them is not to be read): the
// result is made in their room where it can be, so that a full register's merge takes no
// new 3 MB to fault in and copies none of theirs it keeps at their places; room reserved
// there for our adds is used.
MergeResult MergeRegisters(const std::vector<RecordImage>& base, std::vector<RecordImage>&& theirs,
                           const Changes& ours);

// A tenant's names as the box names it: last name, first name and patronymic up to their
// NULs, those not empty joined by one blank.
std::string TenantName(const RecordImage& image);
