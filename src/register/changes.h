// changes.h: what one program changed in a register since its base (the file as it last
// read or wrote it): tenants added, deleted and corrected, and the routine that applies
// such changes to a register's tenants by their bytes alone (MergeRegisters, in
// merge_registers.h, applies them knowing the base too).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "register/tenant_fields.h"
#include "register/tenant_record.h"

// A tenant's 96-byte image (EncodeRecord), link words 0.
using RecordImage = std::array<std::uint8_t, kRecordSize>;

// The data bytes of an image: all of it but the link words, which carry no meaning. Two
// tenants are the same tenant in another program's file when these are equal.
constexpr std::size_t kDataBytes = kLinkWordsOffset;

// The data bytes of an image as a key, and a hash of them (XXH3, which takes a register's
// 32,767 images in a small part of the time the standard library's string hash does).
std::string_view DataOf(const RecordImage& image);
struct DataHash {
  std::size_t operator()(std::string_view data) const;
};

struct Change {
  enum class Kind : std::uint8_t {
    kAdd,     // a tenant added since the base: `basePlace` -1
    kDelete,  // a tenant of the base deleted: `basePlace` is its place (0-based) there
    // In a log of changes as they were made (a journal), a tenant added since the base and
    // deleted again: `basePlace` is the number of that add among the log's adds (0-based,
    // counting every add). Our changes as a list never hold one: the add is simply gone.
    kDeleteAdded,
    // In a log, a delete of a base tenant taken back: the tenant is in the list again, at
    // `basePlace` of the base, with its bytes as they were. It cancels the latest delete of
    // that place and those bytes; our changes as a list never hold one either.
    kRestore,
    // A tenant of the base corrected: `basePlace` is its place there, `before` its bytes as
    // the base has them, `image` its bytes now. Several corrections of one tenant fold into
    // one from its base bytes.
    kCorrect,
    // In a log, a tenant added since the base and corrected: `basePlace` is the number of
    // its add, as for kDeleteAdded, `before` what it held, `image` what it holds now. Our
    // changes as a list never hold one: the add holds the bytes now.
    kCorrectAdded,
  };
  Kind kind;
  std::int32_t basePlace;
  RecordImage image;
  RecordImage before{};  // kCorrect, kCorrectAdded: the tenant's bytes before
};
using Changes = std::vector<Change>;

// The image a record is written as.
RecordImage ImageOf(const TenantRecord& r);

bool SameTenant(const RecordImage& a, const RecordImage& b);

// For each delete of `ours`, in order, the place in `tenants` of the tenant it removes, or
// -1 when no tenant there has its data bytes (another program removed it too). Of several
// with those bytes, a delete takes the one nearest its base place not taken by an earlier
// delete, the earlier of two at the same distance: where the other program only appended
// or removed a few tenants, that is the very tenant we deleted. Adds are passed over.
std::vector<std::int32_t> FindDeleted(const std::vector<RecordImage>& tenants, const Changes& ours);

// The place of the tenant among the first `end` of `tenants` whose data bytes are those of
// `image`, the one nearest `near` (the earlier on a tie); -1 when there is none.
std::int32_t FindNearest(const std::vector<RecordImage>& tenants, std::size_t end, const RecordImage& image,
                         std::int32_t near);

struct ApplyCounts {
  std::size_t added = 0;    // our adds appended
  std::size_t removed = 0;  // our deletes that removed a tenant
  std::size_t missed = 0;   // our deletes that found nothing to remove
  std::size_t corrected = 0;         // our corrections that found their tenant's bytes before
  std::size_t correctionsMissed = 0;  // those that did not: the tenant appended as we left it
};

// Applies `ours` to the tenants of a register (images in file order): the tenant each
// delete finds (FindDeleted) is removed, each correction's tenant (found as a delete finds
// its tenant, by the bytes before, among those the deletes left) takes its bytes now, then
// the corrected tenants not found and our adds are appended in order. The result may hold
// more than kMaxTenants: the caller refuses it. With `removed`, the tenants the deletes
// removed are appended there.
ApplyCounts ApplyChanges(std::vector<RecordImage>& tenants, const Changes& ours,
                         std::vector<RecordImage>* removed = nullptr);

// A log of changes as they were made, folded into our changes as a list: each
// kDeleteAdded takes back its add and each kCorrectAdded gives it its bytes now, each
// kRestore takes back the delete it names (a tenant corrected before its delete comes back
// corrected), a delete of a corrected tenant takes the place of its correction, and the
// corrections of one tenant are one from its base bytes (none when it holds them again).
// The deletes and corrections come first in the order of their base places, then the adds
// still standing in the order they were made. A log whose changes cancel out folds to
// nothing. A kDeleteAdded or kCorrectAdded naming no add, or an add already taken back, is
// dropped.
Changes FoldChanges(const Changes& log);

// How the tenants `to` differ from `from`, by data bytes and as multisets: how many of
// `to` have no counterpart in `from` (added) and how many of `from` none in `to` (removed).
struct Difference {
  std::size_t added = 0;
  std::size_t removed = 0;
};
Difference CountDifference(const std::vector<RecordImage>& from, const std::vector<RecordImage>& to);
// The same with `to` the first `toEnd` of `to` and the tenants of `alsoTo` besides: another
// program's file after ApplyChanges took our deletes out and put our adds after it is its
// first `toEnd` and the tenants removed.
Difference CountDifference(const std::vector<RecordImage>& from, const std::vector<RecordImage>& to, std::size_t toEnd,
                           const std::vector<RecordImage>& alsoTo);
