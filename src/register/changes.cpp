// Our changes to a register, and the routine that applies them to another program's file.
#include "register/changes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "base/byte_hash.h"
#include "register/record_image.h"

std::string_view DataOf(const RecordImage& image) {
  return {reinterpret_cast<const char*>(image.data()), kDataBytes};
}

std::size_t DataHash::operator()(std::string_view data) const {
  return static_cast<std::size_t>(HashOf(data.data(), data.size()));
}

RecordImage ImageOf(const TenantRecord& r) {
  RecordImage image;
  EncodeRecord(r, image.data());
  return image;
}

bool SameTenant(const RecordImage& a, const RecordImage& b) {
  return std::memcmp(a.data(), b.data(), kDataBytes) == 0;
}

namespace {

// A few words of a tenant's data bytes mixed into one: cheap to make for every tenant of a
// register, and equal for equal tenants. Only a filter: equal marks say nothing more.
std::uint64_t markOf(const RecordImage& image) {
  std::uint64_t w[4];
  static_assert(kDataBytes >= 72 + 8, "the words lie in the data bytes");
  std::memcpy(&w[0], image.data(), 8);
  std::memcpy(&w[1], image.data() + 24, 8);
  std::memcpy(&w[2], image.data() + 40, 8);
  std::memcpy(&w[3], image.data() + 72, 8);
  const auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  return (w[0] ^ rotl(w[1], 17) ^ rotl(w[2], 31) ^ rotl(w[3], 47)) * 0x9E3779B97F4A7C15ull;
}

// The marks of some tenants as bits: a tenant whose bit is clear is none of them.
class MarkFilter {
 public:
  explicit MarkFilter(std::size_t tenants) {
    while ((std::size_t{1} << shift_) < 64 * tenants + 1024) ++shift_;
    bits_.assign((std::size_t{1} << shift_) / 64, 0);
  }
  void add(const RecordImage& image) {
    const std::size_t b = bitOf(image);
    bits_[b / 64] |= std::uint64_t{1} << (b % 64);
  }
  bool mayHold(const RecordImage& image) const {
    const std::size_t b = bitOf(image);
    return ((bits_[b / 64] >> (b % 64)) & 1) != 0;
  }

 private:
  std::size_t bitOf(const RecordImage& image) const { return static_cast<std::size_t>(markOf(image) >> (64 - shift_)); }
  int shift_ = 1;
  std::vector<std::uint64_t> bits_;
};

}  // namespace

// Only the tenants whose bytes some delete looks for are indexed, so a few deletes on a
// large register cost a pass of a bit filter (a few words of each tenant) and the hash
// lookups of the tenants it lets through.
std::vector<std::int32_t> FindDeleted(const std::vector<RecordImage>& tenants, const Changes& ours) {
  std::unordered_map<std::string_view, std::set<std::int32_t>, DataHash> places;
  std::size_t deletes = 0;
  for (const Change& c : ours) deletes += c.kind == Change::Kind::kDelete ? 1 : 0;
  MarkFilter filter(deletes);
  for (const Change& c : ours)
    if (c.kind == Change::Kind::kDelete) {
      places.emplace(DataOf(c.image), std::set<std::int32_t>{});
      filter.add(c.image);
    }
  std::vector<std::int32_t> found;
  if (places.empty()) return found;
  for (std::size_t i = 0; i < tenants.size(); ++i) {
    if (!filter.mayHold(tenants[i])) continue;
    const auto it = places.find(DataOf(tenants[i]));
    if (it != places.end()) it->second.insert(it->second.end(), static_cast<std::int32_t>(i));
  }
  for (const Change& c : ours) {
    if (c.kind != Change::Kind::kDelete) continue;
    std::set<std::int32_t>& free = places.find(DataOf(c.image))->second;
    if (free.empty()) {
      found.push_back(-1);
      continue;
    }
    auto at = free.lower_bound(c.basePlace);
    if (at == free.end() || (at != free.begin() && c.basePlace - *std::prev(at) <= *at - c.basePlace))
      at = std::prev(at);
    found.push_back(*at);
    free.erase(at);
  }
  return found;
}

std::int32_t FindNearest(const std::vector<RecordImage>& tenants, std::size_t end, const RecordImage& image,
                         std::int32_t near) {
  std::int32_t best = -1;
  long bestDistance = 0;
  end = std::min(end, tenants.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (!SameTenant(tenants[i], image)) continue;
    const long distance = std::labs(static_cast<long>(i) - near);
    if (best < 0 || distance < bestDistance) {
      best = static_cast<std::int32_t>(i);
      bestDistance = distance;
    }
  }
  return best;
}

ApplyCounts ApplyChanges(std::vector<RecordImage>& tenants, const Changes& ours, std::vector<RecordImage>* removed) {
  ApplyCounts counts;
  // the deletes first, then each correction as a delete of its bytes before: a delete
  // has the first pick of the twins, and a correction never takes a tenant a delete took
  Changes looked;
  std::size_t deletes = 0;
  for (const Change& c : ours)
    if (c.kind == Change::Kind::kDelete) {
      looked.push_back(c);
      ++deletes;
    }
  std::vector<const Change*> corrections;
  for (const Change& c : ours)
    if (c.kind == Change::Kind::kCorrect) {
      looked.push_back({Change::Kind::kDelete, c.basePlace, c.before});
      corrections.push_back(&c);
    }
  const std::vector<std::int32_t> found = FindDeleted(tenants, looked);
  std::vector<bool> gone(tenants.size(), false);
  for (std::size_t k = 0; k < deletes; ++k) {
    const std::int32_t place = found[k];
    if (place < 0) {
      ++counts.missed;
    } else {
      gone[static_cast<std::size_t>(place)] = true;
      ++counts.removed;
      if (removed != nullptr) removed->push_back(tenants[static_cast<std::size_t>(place)]);
    }
  }
  std::vector<const Change*> notFound;
  for (std::size_t k = 0; k < corrections.size(); ++k) {
    const std::int32_t place = found[deletes + k];
    if (place < 0) {
      notFound.push_back(corrections[k]);
      ++counts.correctionsMissed;
    } else {
      tenants[static_cast<std::size_t>(place)] = corrections[k]->image;
      ++counts.corrected;
    }
  }
  if (counts.removed > 0) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tenants.size(); ++i)
      if (!gone[i]) tenants[kept++] = tenants[i];
    tenants.resize(kept);
  }
  std::size_t adds = 0;
  for (const Change& c : ours) adds += c.kind == Change::Kind::kAdd ? 1 : 0;
  tenants.reserve(tenants.size() + adds + notFound.size());  // one move of the register at most
  for (const Change* c : notFound) tenants.push_back(c->image);
  for (const Change& c : ours) {
    if (c.kind != Change::Kind::kAdd) continue;
    tenants.push_back(c.image);
    ++counts.added;
  }
  return counts;
}

Changes FoldChanges(const Changes& log) {
  // a delete, with the correction of its tenant it set aside: a restore brings that back
  struct Deleted {
    Change change;
    bool corrected;
    Change correction;
  };
  std::vector<Deleted> deletes;
  std::map<std::int32_t, Change> corrections;  // by base place
  Changes adds;
  std::vector<bool> standing;
  const auto addNamed = [&](const Change& c) {
    return c.basePlace >= 0 && static_cast<std::size_t>(c.basePlace) < standing.size() &&
           standing[static_cast<std::size_t>(c.basePlace)];
  };
  for (const Change& c : log) {
    switch (c.kind) {
      case Change::Kind::kAdd:
        adds.push_back(c);
        adds.back().basePlace = -1;
        standing.push_back(true);
        break;
      case Change::Kind::kDelete: {
        Deleted d{c, false, {}};
        const auto it = corrections.find(c.basePlace);
        if (it != corrections.end()) {
          d.corrected = true;
          d.correction = it->second;
          d.change.image = it->second.before;  // the base's bytes, whichever the log gave
          corrections.erase(it);
        }
        deletes.push_back(d);
        break;
      }
      case Change::Kind::kRestore:
        for (auto d = deletes.rbegin(); d != deletes.rend(); ++d)
          if (d->change.basePlace == c.basePlace &&
              (SameTenant(d->change.image, c.image) || (d->corrected && SameTenant(d->correction.image, c.image)))) {
            if (d->corrected) corrections[c.basePlace] = d->correction;
            deletes.erase(std::next(d).base());
            break;
          }
        break;
      case Change::Kind::kCorrect: {
        const auto it = corrections.find(c.basePlace);
        if (it == corrections.end()) {
          if (!SameTenant(c.before, c.image)) corrections[c.basePlace] = {Change::Kind::kCorrect, c.basePlace, c.image, c.before};
        } else if (SameTenant(it->second.before, c.image)) {
          corrections.erase(it);  // corrected back to what the base holds
        } else {
          it->second.image = c.image;
        }
        break;
      }
      case Change::Kind::kCorrectAdded:
        if (addNamed(c)) adds[static_cast<std::size_t>(c.basePlace)].image = c.image;
        break;
      case Change::Kind::kDeleteAdded:
        if (addNamed(c)) standing[static_cast<std::size_t>(c.basePlace)] = false;
        break;
    }
  }
  Changes out;
  for (const Deleted& d : deletes) out.push_back(d.change);
  for (const auto& [place, c] : corrections) out.push_back(c);
  std::stable_sort(out.begin(), out.end(), [](const Change& a, const Change& b) { return a.basePlace < b.basePlace; });
  for (std::size_t i = 0; i < adds.size(); ++i)
    if (standing[i]) out.push_back(adds[i]);
  return out;
}

// Another program only appends tenants and deletes them, so its file is mostly our base in
// order with some left out and some at the end: a walk along both pairs off the tenants they
// share, and only the rest is counted as multisets. Pairs are equal tenants, so the counts
// are exact whatever the files hold; only their cost depends on it.
Difference CountDifference(const std::vector<RecordImage>& from, const std::vector<RecordImage>& to) {
  return CountDifference(from, to, to.size(), {});
}

Difference CountDifference(const std::vector<RecordImage>& from, const std::vector<RecordImage>& to, std::size_t toEnd,
                           const std::vector<RecordImage>& alsoTo) {
  toEnd = std::min(toEnd, to.size());
  std::vector<const RecordImage*> left, right;
  left.reserve(from.size());
  right.reserve(toEnd + alsoTo.size());
  std::size_t i = 0, j = 0;
  while (i < from.size() && j < toEnd) {
    if (SameTenant(from[i], to[j])) {
      ++i;
      ++j;
    } else {
      left.push_back(&from[i++]);
    }
  }
  for (; i < from.size(); ++i) left.push_back(&from[i]);
  for (; j < toEnd; ++j) right.push_back(&to[j]);
  for (const RecordImage& r : alsoTo) right.push_back(&r);
  // the balance of each tenant's bytes, + for `to` and - for `from`, in a table of open
  // addressing: a slot holds the bytes' hash and one tenant with them, so a tenant found is
  // compared whole and the counts stay exact whatever the hashes do. The hashes are made
  // first, so that the slot of a tenant a few ahead is fetched while this one is placed.
  const std::size_t n = left.size() + right.size();
  const auto tenant = [&left, &right](std::size_t k) { return k < left.size() ? left[k] : right[k - left.size()]; };
  std::vector<std::uint64_t> hashes(n);
  for (std::size_t k = 0; k < n; ++k) hashes[k] = HashOf(tenant(k)->data(), kDataBytes);
  struct Slot {
    std::uint64_t hash;
    std::uint32_t tenant;  // 1 more than the tenant's number; 0: the slot is free
    std::int32_t balance;
  };
  std::size_t size = 16;
  while (size < 2 * n) size *= 2;
  const std::size_t mask = size - 1;
  std::vector<Slot> slots(size, Slot{0, 0, 0});
  constexpr std::size_t kAhead = 8;
  for (std::size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) __builtin_prefetch(&slots[static_cast<std::size_t>(hashes[k + kAhead]) & mask]);
    const std::uint64_t h = hashes[k];
    const std::int32_t by = k < left.size() ? -1 : 1;
    for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask) {
      Slot& slot = slots[at];
      if (slot.tenant == 0) {
        slot = {h, static_cast<std::uint32_t>(k + 1), by};
        break;
      }
      if (slot.hash == h && SameTenant(*tenant(slot.tenant - 1), *tenant(k))) {
        slot.balance += by;
        break;
      }
    }
  }
  Difference d;
  for (const Slot& slot : slots) {
    if (slot.balance > 0) d.added += static_cast<std::size_t>(slot.balance);
    if (slot.balance < 0) d.removed += static_cast<std::size_t>(-slot.balance);
  }
  return d;
}
