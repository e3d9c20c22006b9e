// The three-way merge of a register: the base's tenants paired with another program's, and
// our changes laid over theirs.
#include "register/merge_registers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "register/record_image.h"

// the hash inlined: a key of a few dozen bytes costs less than the call into the library
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

TenantRecord recordOf(const RecordImage& image) {
  TenantRecord r;
  DecodeRecord(image.data(), r);
  return r;
}

// A text field of an image up to its NUL (or whole, where it has none).
std::string_view fieldOf(const RecordImage& image, std::size_t offset, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(image.data()) + offset;
  return {text, strnlen(text, size)};
}

// The names as one key: the three texts, each up to its NUL, the rest of its field zeros.
using NamesKey = std::array<char, sizeof TenantRecord::zLastName + sizeof TenantRecord::zFirstName +
                                      sizeof TenantRecord::zName>;
// The length of a text of `size` bytes (at most 16) up to its NUL, read as two words: the
// lowest byte of a word that is zero shows as the lowest of its high bits set.
std::size_t textLength(const std::uint8_t* text, std::size_t size) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t w[2];
  std::memcpy(w, text, sizeof w);
  for (std::size_t h = 0; h < 2; ++h) {
    const std::uint64_t zero = (w[h] - 0x0101010101010101ull) & ~w[h] & 0x8080808080808080ull;
    if (zero != 0) return std::min(size, 8 * h + static_cast<std::size_t>(__builtin_ctzll(zero)) / 8);
  }
  return size;
#else
  return strnlen(reinterpret_cast<const char*>(text), size);
#endif
}

NamesKey namesOf(const RecordImage& image) {
  constexpr std::size_t kField = sizeof TenantRecord::zLastName;
  static_assert(sizeof TenantRecord::zFirstName == kField && sizeof TenantRecord::zName == kField &&
                    offsetof(TenantRecord, zName) + 16 <= kRecordSize,
                "three names of one size, each readable as 16 bytes");
  NamesKey key{};
  std::size_t at = 0;
  for (const std::size_t offset :
       {offsetof(TenantRecord, zLastName), offsetof(TenantRecord, zFirstName), offsetof(TenantRecord, zName)}) {
    // the field's bytes before its NUL, the rest cleared: no branch for each byte
    const std::uint8_t* text = image.data() + offset;
    const std::size_t length = textLength(text, kField);
    for (std::size_t k = 0; k < kField; ++k) key[at + k] = static_cast<char>(k < length ? text[k] : 0);
    at += kField;
  }
  return key;
}

// Two tenants' names alike: mostly their three fields are equal byte for byte, what lies
// past the NULs too, and need no key made.
bool sameNames(const RecordImage& a, const RecordImage& b) {
  constexpr std::size_t kNames = std::tuple_size<NamesKey>::value;
  static_assert(offsetof(TenantRecord, zLastName) == 0 &&
                    offsetof(TenantRecord, zName) + sizeof TenantRecord::zName == kNames,
                "the three names side by side at the start");
  return std::memcmp(a.data(), b.data(), kNames) == 0 || namesOf(a) == namesOf(b);
}

std::string_view addressOf(const RecordImage& image) {
  return fieldOf(image, offsetof(TenantRecord, zAddr), sizeof TenantRecord::zAddr);
}

// Whether two tenants at one place of equal runs are one tenant corrected: they keep their
// names, or an address that says something.
bool kinOf(const RecordImage& a, const RecordImage& b) {
  if (sameNames(a, b)) return true;
  const std::string_view address = addressOf(a);
  return address.find_first_not_of(' ') != std::string_view::npos && address == addressOf(b);
}

// How far apart in rank two twins may lie and still be tried as a pair: all of them for a
// few twins, the nearest in rank for many (a register of blank tenants), so the pairs tried
// stay a few for each tenant.
constexpr std::size_t kTwinWindow = 16;

// The data bytes of two images equal.
bool sameData(const RecordImage& a, const RecordImage& b) { return std::memcmp(a.data(), b.data(), kDataBytes) == 0; }

// The longest run of pairs of equal keys in order on both sides, among the pairs tried
// (Hunt and Szymanski's longest common subsequence over them), of `na` keys of one side and
// `nb` of the other. A key is known by its hash (`hashA`, `hashB`, each made once) and
// told equal by `sameAB` (a key of each side) and `sameBB` (two of the second). The keys of
// the second side are put in groups of equal ones in a table of open addressing, each
// group's places side by side in one array, so a register's worth of them costs no
// allocation each.
template <class HashA, class HashB, class SameAB, class SameBB>
std::vector<std::pair<std::int32_t, std::int32_t>> inOrder(std::size_t na, std::size_t nb, HashA hashA, HashB hashB,
                                                            SameAB sameAB, SameBB sameBB) {
  struct Slot {
    std::uint32_t tag;   // the hash's high word
    std::int32_t group;  // -1: free
  };
  std::size_t size = 16;
  while (size < 2 * nb) size *= 2;
  const std::size_t mask = size - 1;
  std::vector<Slot> slots(size, Slot{0, -1});
  std::vector<std::int32_t> first;  // of each group, its first place in the second side
  first.reserve(nb);
  std::vector<std::int32_t> groups(nb);
  // the hashes first, so that each slot can be fetched a few keys before it is probed
  constexpr std::size_t kAhead = 8;
  std::vector<std::uint64_t> hashes(std::max(na, nb));
  for (std::size_t t = 0; t < nb; ++t) hashes[t] = hashB(t);
  for (std::size_t t = 0; t < nb; ++t) {
    if (t + kAhead < nb) __builtin_prefetch(&slots[static_cast<std::size_t>(hashes[t + kAhead]) & mask]);
    const std::uint64_t h = hashes[t];
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask) {
      Slot& slot = slots[at];
      if (slot.group < 0) {
        slot = {tag, static_cast<std::int32_t>(first.size())};
        first.push_back(static_cast<std::int32_t>(t));
        groups[t] = slot.group;
        break;
      }
      if (slot.tag == tag && sameBB(static_cast<std::size_t>(first[static_cast<std::size_t>(slot.group)]), t)) {
        groups[t] = slot.group;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < na; ++i) hashes[i] = hashA(i);
  const auto groupOf = [&](std::size_t i) {
    if (i + kAhead < na) __builtin_prefetch(&slots[static_cast<std::size_t>(hashes[i + kAhead]) & mask]);
    const std::uint64_t h = hashes[i];
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots[at];
      if (slot.group < 0) return std::int32_t{-1};
      if (slot.tag == tag && sameAB(i, static_cast<std::size_t>(first[static_cast<std::size_t>(slot.group)])))
        return slot.group;
    }
  };
  std::vector<std::int32_t> start(first.size() + 1, 0);
  for (const std::int32_t g : groups) ++start[static_cast<std::size_t>(g) + 1];
  for (std::size_t g = 0; g < first.size(); ++g) start[g + 1] += start[g];
  std::vector<std::int32_t> places(nb);
  {
    std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t t = 0; t < nb; ++t)
      places[static_cast<std::size_t>(fill[static_cast<std::size_t>(groups[t])]++)] = static_cast<std::int32_t>(t);
  }
  std::vector<std::int32_t> ranks(first.size(), 0);
  struct Link {
    std::int32_t a, b, before;  // `before`: the link this one follows, -1 for none
  };
  std::vector<Link> links;
  links.reserve(na);
  std::vector<std::int32_t> tails;      // the least place in `b` that ends a chain of each length
  std::vector<std::int32_t> tailLinks;  // and its link
  for (std::size_t i = 0; i < na; ++i) {
    const std::int32_t g = groupOf(i);
    if (g < 0) continue;
    const auto from = static_cast<std::size_t>(start[static_cast<std::size_t>(g)]);
    const std::size_t count = static_cast<std::size_t>(start[static_cast<std::size_t>(g) + 1]) - from;
    const auto rank = static_cast<std::size_t>(ranks[static_cast<std::size_t>(g)]++);
    const std::size_t low = rank > kTwinWindow ? rank - kTwinWindow : 0;
    const std::size_t high = std::min(count, rank + kTwinWindow + 1);
    // the later places first, so that one tenant never follows itself in a chain
    for (std::size_t k = high; k-- > low;) {
      const std::int32_t t = places[from + k];
      // mostly the pairs come in order on both sides, and each lengthens the longest chain
      const std::size_t length =
          tails.empty() || t > tails.back()
              ? tails.size()
              : static_cast<std::size_t>(std::lower_bound(tails.begin(), tails.end(), t) - tails.begin());
      links.push_back({static_cast<std::int32_t>(i), t, length == 0 ? -1 : tailLinks[length - 1]});
      const auto link = static_cast<std::int32_t>(links.size() - 1);
      if (length == tails.size()) {
        tails.push_back(t);
        tailLinks.push_back(link);
      } else {
        tails[length] = t;
        tailLinks[length] = link;
      }
    }
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs(tails.size());
  std::size_t k = tails.size();
  for (std::int32_t l = tails.empty() ? -1 : tailLinks.back(); l >= 0; l = links[static_cast<std::size_t>(l)].before)
    pairs[--k] = {links[static_cast<std::size_t>(l)].a, links[static_cast<std::size_t>(l)].b};
  return pairs;
}

void pairRun(const std::vector<RecordImage>& base, const std::vector<RecordImage>& theirs, std::int32_t b0,
             std::int32_t b1, std::int32_t t0, std::int32_t t1, Pairing& p) {
  const auto pair = [&p](std::int32_t b, std::int32_t t) {
    p.theirsOf[static_cast<std::size_t>(b)] = t;
    p.baseOf[static_cast<std::size_t>(t)] = b;
  };
  const auto kin = [&](std::int32_t b, std::int32_t t) {
    return kinOf(base[static_cast<std::size_t>(b)], theirs[static_cast<std::size_t>(t)]);
  };
  if (b0 >= b1 || t0 >= t1) return;
  if (b1 - b0 == t1 - t0) {
    bool all = true;
    for (std::int32_t k = 0; all && k < b1 - b0; ++k) all = kin(b0 + k, t0 + k);
    if (all) {
      for (std::int32_t k = 0; k < b1 - b0; ++k) pair(b0 + k, t0 + k);
      return;
    }
  }
  // by names, in order, as many as can be; between two so paired, runs of one length by
  // position where the tenants are kin (a name corrected, the address kept)
  const auto hashOf = [](const RecordImage& image) {
    const NamesKey key = namesOf(image);
    return XXH3_64bits(key.data(), key.size());
  };
  const auto baseAt = [&](std::size_t i) -> const RecordImage& { return base[static_cast<std::size_t>(b0) + i]; };
  const auto theirsAt = [&](std::size_t i) -> const RecordImage& { return theirs[static_cast<std::size_t>(t0) + i]; };
  std::vector<std::pair<std::int32_t, std::int32_t>> named = inOrder(
      static_cast<std::size_t>(b1 - b0), static_cast<std::size_t>(t1 - t0),
      [&](std::size_t i) { return hashOf(baseAt(i)); }, [&](std::size_t t) { return hashOf(theirsAt(t)); },
      [&](std::size_t i, std::size_t t) { return sameNames(baseAt(i), theirsAt(t)); },
      [&](std::size_t t, std::size_t u) { return sameNames(theirsAt(t), theirsAt(u)); });
  named.push_back({b1 - b0, t1 - t0});
  std::int32_t fromB = b0, fromT = t0;
  for (const auto& [nb, nt] : named) {
    const std::int32_t toB = b0 + nb, toT = t0 + nt;
    if (toB - fromB == toT - fromT)
      for (std::int32_t k = 0; k < toB - fromB; ++k)
        if (kin(fromB + k, fromT + k)) pair(fromB + k, fromT + k);
    if (toB < b1) pair(toB, toT);
    fromB = toB + 1;
    fromT = toT + 1;
  }
}

// How far ahead the walk along both registers looks for them to agree again.
constexpr std::size_t kResync = 8;

// The anchors. Another program's file is mostly the base in order with a few tenants
// left out, put in or corrected, so a walk along both pairs the equal tenants it meets and,
// where they differ, looks a few tenants ahead on either side or both for them to agree
// again; where they do not, the rest is paired as a longest common run (inOrder).
// Each anchor is handed to `anchor` as it is found, in order, with no list of them kept.
template <class Anchor>
void anchorsOf(const std::vector<RecordImage>& base, const std::vector<RecordImage>& theirs, Anchor anchor) {
  const std::size_t nb = base.size(), nt = theirs.size();
  const auto same = [&](std::size_t b, std::size_t t) { return sameData(base[b], theirs[t]); };
  std::size_t i = 0, j = 0;
  while (i < nb && j < nt) {
    if (same(i, j)) {
      anchor(static_cast<std::int32_t>(i++), static_cast<std::int32_t>(j++));
      continue;
    }
    bool again = false;
    for (std::size_t d = 1; d <= kResync && !again; ++d) {
      if (i + d < nb && same(i + d, j)) {
        i += d;
        again = true;
      } else if (j + d < nt && same(i, j + d)) {
        j += d;
        again = true;
      } else if (i + d < nb && j + d < nt && same(i + d, j + d)) {
        i += d;
        j += d;
        again = true;
      }
    }
    if (again) continue;
    const auto dataHash = [](const RecordImage& image) { return XXH3_64bits(image.data(), kDataBytes); };
    for (const auto& [ab, at] :
         inOrder(nb - i, nt - j, [&](std::size_t b) { return dataHash(base[i + b]); },
                 [&](std::size_t t) { return dataHash(theirs[j + t]); },
                 [&](std::size_t b, std::size_t t) { return sameData(base[i + b], theirs[j + t]); },
                 [&](std::size_t t, std::size_t u) { return sameData(theirs[j + t], theirs[j + u]); }))
      anchor(ab + static_cast<std::int32_t>(i), at + static_cast<std::int32_t>(j));
    break;
  }
}

}  // namespace

Pairing PairTenants(const std::vector<RecordImage>& base, const std::vector<RecordImage>& theirs) {
  Pairing p;
  p.theirsOf.assign(base.size(), -1);
  p.baseOf.assign(theirs.size(), -1);
  std::int32_t b = 0, t = 0;
  anchorsOf(base, theirs, [&](std::int32_t ab, std::int32_t at) {
    // most anchors follow the one before on both sides, with no run between to pair
    if (ab != b || at != t) pairRun(base, theirs, b, ab, t, at, p);
    p.theirsOf[static_cast<std::size_t>(ab)] = at;
    p.baseOf[static_cast<std::size_t>(at)] = ab;
    b = ab + 1;
    t = at + 1;
  });
  pairRun(base, theirs, b, static_cast<std::int32_t>(base.size()), t, static_cast<std::int32_t>(theirs.size()), p);
  return p;
}

std::string TenantName(const RecordImage& image) {
  const TenantRecord r = recordOf(image);
  std::string name;
  for (const std::string& part : {FieldText(r.zLastName), FieldText(r.zFirstName), FieldText(r.zName)}) {
    if (part.empty()) continue;
    if (!name.empty()) name += ' ';
    name += part;
  }
  return name;
}

namespace {

// The fields a correction changes one by one: the names, the address, and each service
// with its tariff.
constexpr int kUnits = 7;

bool sameUnit(const TenantRecord& a, const TenantRecord& b, int unit) {
  switch (unit) {
    case 0: return FieldText(a.zLastName) == FieldText(b.zLastName);
    case 1: return FieldText(a.zFirstName) == FieldText(b.zFirstName);
    case 2: return FieldText(a.zName) == FieldText(b.zName);
    case 3: return FieldText(a.zAddr) == FieldText(b.zAddr);
    case 4: return (a.zUsl.gaz != FALSE) == (b.zUsl.gaz != FALSE) && FieldText(a.zTar.gaz) == FieldText(b.zTar.gaz);
    case 5:
      return (a.zUsl.water != FALSE) == (b.zUsl.water != FALSE) && FieldText(a.zTar.water) == FieldText(b.zTar.water);
    default:
      return (a.zUsl.light != FALSE) == (b.zUsl.light != FALSE) && FieldText(a.zTar.light) == FieldText(b.zTar.light);
  }
}

void copyUnit(TenantRecord& to, const TenantRecord& from, int unit) {
  switch (unit) {
    case 0: std::memcpy(to.zLastName, from.zLastName, sizeof to.zLastName); break;
    case 1: std::memcpy(to.zFirstName, from.zFirstName, sizeof to.zFirstName); break;
    case 2: std::memcpy(to.zName, from.zName, sizeof to.zName); break;
    case 3: std::memcpy(to.zAddr, from.zAddr, sizeof to.zAddr); break;
    case 4:
      to.zUsl.gaz = from.zUsl.gaz;
      std::memcpy(to.zTar.gaz, from.zTar.gaz, sizeof to.zTar.gaz);
      break;
    case 5:
      to.zUsl.water = from.zUsl.water;
      std::memcpy(to.zTar.water, from.zTar.water, sizeof to.zTar.water);
      break;
    default:
      to.zUsl.light = from.zUsl.light;
      std::memcpy(to.zTar.light, from.zTar.light, sizeof to.zTar.light);
      break;
  }
}

// Their correction and ours of one base tenant, field by field: a field only one changed
// takes that change, one both changed alike takes it, one both changed differently takes
// ours (`conflict` set). Where every field comes from one side, its bytes are taken whole.
RecordImage joined(const RecordImage& baseImage, const RecordImage& theirsImage, const RecordImage& oursImage,
                   bool& conflict) {
  const TenantRecord base = recordOf(baseImage), theirs = recordOf(theirsImage), ours = recordOf(oursImage);
  TenantRecord r = ours;
  bool fromTheirs = false, fromOurs = false;
  conflict = false;
  for (int u = 0; u < kUnits; ++u) {
    if (sameUnit(ours, theirs, u)) continue;
    if (!sameUnit(base, ours, u)) {
      fromOurs = true;
      conflict = conflict || !sameUnit(base, theirs, u);
    } else {
      fromTheirs = true;
      copyUnit(r, theirs, u);
    }
  }
  if (!fromTheirs) return oursImage;
  if (!fromOurs) return theirsImage;
  MakeLettersAndSum(r);
  return ImageOf(r);
}

// The base place of each delete and correction of ours: its own where the base holds its
// bytes there, else the nearest that does and no other change took; -1 when none does.
std::vector<std::int32_t> basePlacesOf(const std::vector<RecordImage>& base, const Changes& ours) {
  std::vector<std::int32_t> places(ours.size(), -1);
  std::vector<bool> taken(base.size(), false);
  std::vector<std::size_t> astray;
  const auto bytesOf = [](const Change& c) -> const RecordImage& {
    return c.kind == Change::Kind::kCorrect ? c.before : c.image;
  };
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const Change& c = ours[i];
    if (c.kind != Change::Kind::kDelete && c.kind != Change::Kind::kCorrect) continue;
    const auto at = static_cast<std::size_t>(c.basePlace);
    if (c.basePlace >= 0 && at < base.size() && !taken[at] && SameTenant(base[at], bytesOf(c))) {
      places[i] = c.basePlace;
      taken[at] = true;
    } else {
      astray.push_back(i);
    }
  }
  for (const std::size_t i : astray) {
    std::int32_t best = -1;
    for (std::size_t b = 0; b < base.size(); ++b)
      if (!taken[b] && SameTenant(base[b], bytesOf(ours[i])) &&
          (best < 0 || std::labs(static_cast<long>(b) - ours[i].basePlace) < std::labs(best - ours[i].basePlace)))
        best = static_cast<std::int32_t>(b);
    places[i] = best;
    if (best >= 0) taken[static_cast<std::size_t>(best)] = true;
  }
  return places;
}

}  // namespace

namespace {

// The merge, its result made in `into` (theirs itself, handed over) where it can be: where
// none of ours stands before a tenant of theirs that it did not stand before, each tenant of
// the result goes at or before its place in theirs, after that place was read.
MergeResult mergeInto(const std::vector<RecordImage>& base, const std::vector<RecordImage>& theirs, const Changes& ours,
                      std::vector<RecordImage>* into) {
  MergeResult out;
  MergeCounts& n = out.counts;
  const Pairing pairing = PairTenants(base, theirs);
  // what we did to each base tenant: nothing, a delete, or a correction to these bytes
  enum class Did : std::uint8_t { kNothing, kDeleted, kCorrected };
  std::vector<Did> did(base.size(), Did::kNothing);
  std::vector<const RecordImage*> now(base.size(), nullptr);
  std::vector<const RecordImage*> kept;  // ours corrected whose base tenant is not to be found
  const std::vector<std::int32_t> places = basePlacesOf(base, ours);
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const Change& c = ours[i];
    if (c.kind != Change::Kind::kDelete && c.kind != Change::Kind::kCorrect) continue;
    if (places[i] < 0) {
      if (c.kind == Change::Kind::kDelete) ++n.alreadyDeleted;
      else kept.push_back(&c.image);
      continue;
    }
    const auto b = static_cast<std::size_t>(places[i]);
    did[b] = c.kind == Change::Kind::kDelete ? Did::kDeleted : Did::kCorrected;
    now[b] = &c.image;
  }
  // The result's size exactly: theirs, less those our deletes take out, with ours corrected
  // that they deleted, and our adds. Reserved no larger, a full register's result fits in
  // the room the free store got back from the register read before, where a few hundred
  // bytes more would have it mapped and faulted in afresh.
  std::size_t size = theirs.size() + kept.size();
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const Change& c = ours[i];
    if (c.kind == Change::Kind::kAdd) ++size;
    if (places[i] < 0) continue;
    const bool paired = pairing.theirsOf[static_cast<std::size_t>(places[i])] >= 0;
    if (c.kind == Change::Kind::kDelete && paired) --size;
    if (c.kind == Change::Kind::kCorrect && !paired) {
      ++size;
      into = nullptr;  // kept at its place among theirs: the result could overtake theirs
    }
  }
  std::size_t at = 0;  // made in `into`: the result's tenants so far
  const auto placed = [&] { return into != nullptr ? at : out.tenants.size(); };
  const auto put = [&](const RecordImage& image) {
    if (into == nullptr) {
      out.tenants.push_back(image);
      return;
    }
    if (&(*into)[at] != &image) (*into)[at] = image;
    ++at;
  };
  const auto conflict = [&n](ConflictKind kind, const RecordImage& image) {
    if (n.conflicts++ < MergeCounts::kNamed) n.named.push_back({kind, TenantName(image)});
  };
  std::size_t nextBase = 0;  // the base tenants up to here are placed, or are not to be
  std::vector<RecordImage> adds;  // restated: the tenants kept at their places, then ours
  const auto keepUpTo = [&](std::size_t end) {
    for (; nextBase < end; ++nextBase) {
      const std::size_t b = nextBase;
      if (pairing.theirsOf[b] >= 0) continue;
      ++n.theyDeleted;
      if (did[b] == Did::kDeleted) ++n.alreadyDeleted;
      if (did[b] != Did::kCorrected) continue;
      conflict(ConflictKind::kCorrectedTheyDeleted, *now[b]);
      out.resultOfBase[b] = static_cast<std::int32_t>(placed());
      put(*now[b]);
      out.origins.push_back(-1 - static_cast<std::int32_t>(adds.size()));
      adds.push_back(*now[b]);
    }
  };
  out.resultOfBase.assign(base.size(), -1);
  if (into == nullptr) out.tenants.reserve(size);
  out.origins.reserve(size);
  for (std::size_t t = 0; t < theirs.size(); ++t) {
    const RecordImage& mine = theirs[t];
    const auto place = static_cast<std::int32_t>(t);
    const std::int32_t paired = pairing.baseOf[t];
    if (paired < 0) {
      ++n.theyAdded;
      put(mine);
      out.origins.push_back(place);
      continue;
    }
    const auto b = static_cast<std::size_t>(paired);
    keepUpTo(b);
    nextBase = b + 1;
    const bool theyCorrected = !sameData(base[b], mine);
    n.theyCorrected += theyCorrected ? 1 : 0;
    if (did[b] == Did::kDeleted) {
      ++n.deleted;
      if (theyCorrected) conflict(ConflictKind::kDeletedTheyCorrected, mine);
      out.restated.push_back({Change::Kind::kDelete, place, mine});
      continue;
    }
    out.resultOfBase[b] = static_cast<std::int32_t>(placed());
    out.origins.push_back(place);
    if (did[b] != Did::kCorrected) {
      put(mine);  // the most of a register: theirs as it is, copied once or not at all
      continue;
    }
    bool both = false;
    const RecordImage result = theyCorrected ? joined(base[b], mine, *now[b], both) : *now[b];
    if (both) conflict(ConflictKind::kBothCorrected, result);
    if (!SameTenant(result, mine)) {
      ++n.corrected;
      out.restated.push_back({Change::Kind::kCorrect, place, result, mine});
    }
    put(result);
  }
  if (into != nullptr) {
    into->resize(at);
    out.tenants = std::move(*into);
    into = nullptr;
  }
  keepUpTo(base.size());
  for (const RecordImage* image : kept) {
    conflict(ConflictKind::kCorrectedTheyDeleted, *image);
    out.tenants.push_back(*image);
    out.origins.push_back(-1 - static_cast<std::int32_t>(adds.size()));
    adds.push_back(*image);
  }
  for (const Change& c : ours)
    if (c.kind == Change::Kind::kAdd) {
      ++n.added;
      out.tenants.push_back(c.image);
      out.origins.push_back(-1 - static_cast<std::int32_t>(adds.size()));
      adds.push_back(c.image);
    }
  for (const RecordImage& image : adds) out.restated.push_back({Change::Kind::kAdd, -1, image});
  return out;
}

}  // namespace

MergeResult MergeRegisters(const std::vector<RecordImage>& base, const std::vector<RecordImage>& theirs,
                           const Changes& ours) {
  return mergeInto(base, theirs, ours, nullptr);
}

MergeResult MergeRegisters(const std::vector<RecordImage>& base, std::vector<RecordImage>&& theirs,
                           const Changes& ours) {
  return mergeInto(base, theirs, ours, &theirs);
}
