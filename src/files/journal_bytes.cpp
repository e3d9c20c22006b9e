// The journal's bytes: its header and entries made and read, and the changes they hold.
//
// A journal file is a header and entries, integers little-endian:
//   header: "TNJOURN1", u32 header size (all of it, checksum included), u32 pid,
//           i64 created, u8 noted, u64 dev, u64 ino, i64 size, i64 mtime s, i64 mtime ns,
//           u64 hash, u32 path length, the path, u64 checksum of all before it
//   entry:  u32 body size, u8 kind, i64 time, the body, u64 checksum of all before it
//           (add: the image; delete, drop-added and restore: i32 place, the image; save:
//           u64 hash, u32 path length, the path; take-over: i64 first time, i64 last time,
//           u32 name length, the name; shown: three u64; correct and correct-added: i32
//           place, the image before, the image now)
// The header's magic names the version: TNJOURN2 may hold shown entries, TNJOURN3 restores
// too, TNJOURN4 corrections too; an entry newer than its header is not one.
// Entries are only ever appended, each synced before the next change is taken, so a
// program that dies leaves every entry whole but possibly the last.
#include "files/journal.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/byte_hash.h"

namespace {

constexpr char kMagic[] = "TNJOURN1";
constexpr char kMagic2[] = "TNJOURN2";  // may hold kShown entries
constexpr char kMagic3[] = "TNJOURN3";  // may hold kShown and kRestore entries
constexpr char kMagic4[] = "TNJOURN4";  // may hold kCorrect and kCorrectAdded entries too
const char* const kMagics[] = {kMagic, kMagic2, kMagic3, kMagic4};
constexpr std::size_t kMagicSize = 8;
// Far beyond any real path or name: a length past it is no length.
constexpr std::uint32_t kMaxText = 1u << 16;

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void putText(std::string& out, const std::string& text) {
  put(out, text.size(), 4);
  out += text;
}

void putImage(std::string& out, const RecordImage& image) {
  out.append(reinterpret_cast<const char*>(image.data()), image.size());
}

void putChecksum(std::string& out, std::size_t from) {
  put(out, HashOf(out.substr(from)), 8);
}

// Reads little-endian fields from a piece of bytes; once anything is missing, every
// further read fails too.
class Reader {
 public:
  Reader(const std::string& bytes, std::size_t at, std::size_t end) : b_(bytes), at_(at), end_(end) {}
  bool get(std::uint64_t& value, int bytes) {
    if (!ok_ || end_ - at_ < static_cast<std::size_t>(bytes)) return ok_ = false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b_[at_ + i])) << (8 * i);
    at_ += static_cast<std::size_t>(bytes);
    return true;
  }
  template <typename T>
  bool get(T& value) {
    std::uint64_t v = 0;
    if (!get(v, sizeof(T))) return false;
    value = static_cast<T>(v);
    return true;
  }
  bool text(std::string& out) {
    std::uint32_t size = 0;
    if (!get(size) || size > kMaxText || end_ - at_ < size) return ok_ = false;
    out = b_.substr(at_, size);
    at_ += size;
    return true;
  }
  bool image(RecordImage& out) {
    if (!ok_ || end_ - at_ < out.size()) return ok_ = false;
    std::memcpy(out.data(), b_.data() + at_, out.size());
    at_ += out.size();
    return true;
  }
  std::size_t at() const { return at_; }
  bool ok() const { return ok_; }

 private:
  const std::string& b_;
  std::size_t at_, end_;
  bool ok_ = true;
};

// The checksum after `from` .. reader's place holds.
bool checksumHolds(const std::string& bytes, std::size_t from, Reader& r) {
  const std::size_t end = r.at();
  std::uint64_t sum = 0;
  return r.get(sum) && sum == HashOf(bytes.substr(from, end - from));
}

bool parseHeader(const std::string& bytes, JournalContents& out, std::size_t& size) {
  int version = 0;
  for (int v = 1; v <= kJournalVersion; ++v)
    if (bytes.size() >= kMagicSize && bytes.compare(0, kMagicSize, kMagics[v - 1]) == 0) version = v;
  if (bytes.size() < kMagicSize + 4 || version == 0) return false;
  Reader r(bytes, kMagicSize, bytes.size());
  std::uint32_t headerSize = 0;
  if (!r.get(headerSize) || headerSize > bytes.size() || headerSize < kMagicSize + 4) return false;
  Reader h(bytes, kMagicSize + 4, headerSize);
  std::uint32_t pid = 0;
  std::int64_t created = 0;
  std::uint8_t noted = 0;
  JournalBase& base = out.base;
  const bool read = h.get(pid) && h.get(created) && h.get(noted) && h.get(base.dev) && h.get(base.ino) &&
                    h.get(base.size) && h.get(base.mtimeSec) && h.get(base.mtimeNsec) && h.get(base.hash) &&
                    h.text(base.path);
  if (!read || !checksumHolds(bytes, 0, h) || h.at() != headerSize || noted > 1) return false;
  base.noted = noted == 1;
  out.version = version;
  out.pid = static_cast<long>(pid);
  out.created = created;
  size = headerSize;
  return true;
}

// One entry at `at`; false when it is not whole.
bool parseEntry(const std::string& bytes, std::size_t& at, JournalEntry& e) {
  Reader r(bytes, at, bytes.size());
  std::uint32_t bodySize = 0;
  std::uint8_t kind = 0;
  if (!r.get(bodySize) || !r.get(kind) || !r.get(e.time) || bodySize > bytes.size() - r.at()) return false;
  Reader body(bytes, r.at(), r.at() + bodySize);
  e.kind = static_cast<EntryKind>(kind);
  bool ok = false;
  switch (e.kind) {
    case EntryKind::kAdd: ok = body.image(e.image); break;
    case EntryKind::kDelete:
    case EntryKind::kDeleteAdded:
    case EntryKind::kRestore: ok = body.get(e.place) && body.image(e.image); break;
    case EntryKind::kSave: ok = body.get(e.hash) && body.text(e.name); break;
    case EntryKind::kTakeOver: ok = body.get(e.firstTime) && body.get(e.lastTime) && body.text(e.name); break;
    case EntryKind::kShown: ok = body.get(e.shown[0]) && body.get(e.shown[1]) && body.get(e.shown[2]); break;
    case EntryKind::kCorrect:
    case EntryKind::kCorrectAdded: ok = body.get(e.place) && body.image(e.before) && body.image(e.image); break;
    case EntryKind::kShownCorrections: {
      std::uint8_t named = 0;
      ok = body.get(e.shownCorrected) && body.get(e.conflicts) && body.get(named) && named <= MergeCounts::kNamed;
      for (std::uint8_t i = 0; ok && i < named; ++i) {
        std::uint8_t why = 0;
        MergeCounts::Named n{};
        ok = body.get(why) && why <= static_cast<std::uint8_t>(ConflictKind::kDeletedTheyCorrected) && body.text(n.name);
        n.kind = static_cast<ConflictKind>(why);
        if (ok) e.named.push_back(std::move(n));
      }
      break;
    }
  }
  if (!ok || body.at() != r.at() + bodySize) return false;
  Reader sum(bytes, body.at(), bytes.size());
  if (!checksumHolds(bytes, at, sum)) return false;
  at = sum.at();
  return true;
}

}  // namespace

std::string JournalHeaderBytes(const JournalBase& base, long pid, std::int64_t created, int version) {
  std::string out(kMagics[std::clamp(version, 1, kJournalVersion) - 1], kMagicSize);
  const std::size_t sizeAt = out.size();
  put(out, 0, 4);
  put(out, static_cast<std::uint64_t>(pid), 4);
  put(out, static_cast<std::uint64_t>(created), 8);
  put(out, base.noted ? 1 : 0, 1);
  put(out, base.dev, 8);
  put(out, base.ino, 8);
  put(out, static_cast<std::uint64_t>(base.size), 8);
  put(out, static_cast<std::uint64_t>(base.mtimeSec), 8);
  put(out, static_cast<std::uint64_t>(base.mtimeNsec), 8);
  put(out, base.hash, 8);
  putText(out, base.path);
  const std::uint64_t size = out.size() + 8;
  for (int i = 0; i < 4; ++i) out[sizeAt + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
  putChecksum(out, 0);
  return out;
}

std::string JournalEntryBytes(const JournalEntry& e) {
  std::string body;
  switch (e.kind) {
    case EntryKind::kAdd: putImage(body, e.image); break;
    case EntryKind::kDelete:
    case EntryKind::kDeleteAdded:
    case EntryKind::kRestore:
      put(body, static_cast<std::uint32_t>(e.place), 4);
      putImage(body, e.image);
      break;
    case EntryKind::kSave:
      put(body, e.hash, 8);
      putText(body, e.name);
      break;
    case EntryKind::kTakeOver:
      put(body, static_cast<std::uint64_t>(e.firstTime), 8);
      put(body, static_cast<std::uint64_t>(e.lastTime), 8);
      putText(body, e.name);
      break;
    case EntryKind::kShown:
      for (const std::uint64_t n : e.shown) put(body, n, 8);
      break;
    case EntryKind::kCorrect:
    case EntryKind::kCorrectAdded:
      put(body, static_cast<std::uint32_t>(e.place), 4);
      putImage(body, e.before);
      putImage(body, e.image);
      break;
    case EntryKind::kShownCorrections: {
      put(body, e.shownCorrected, 8);
      put(body, e.conflicts, 8);
      const std::size_t named = std::min(e.named.size(), MergeCounts::kNamed);
      put(body, named, 1);
      for (std::size_t i = 0; i < named; ++i) {
        put(body, static_cast<std::uint8_t>(e.named[i].kind), 1);
        putText(body, e.named[i].name);
      }
      break;
    }
  }
  std::string out;
  put(out, body.size(), 4);
  put(out, static_cast<std::uint8_t>(e.kind), 1);
  put(out, static_cast<std::uint64_t>(e.time), 8);
  out += body;
  putChecksum(out, 0);
  return out;
}

JournalContents ParseJournal(const std::string& bytes) {
  JournalContents out;
  std::size_t at = 0;
  if (!parseHeader(bytes, out, at)) {
    out = JournalContents{};
    return out;
  }
  out.state = JournalContents::State::kWhole;
  while (at < bytes.size()) {
    JournalEntry e;
    // an entry of a kind newer than the header's version is as unknown there as it is to a
    // program of that version: what other programs' saves showed came with the second,
    // tenants brought back with the third, corrections with the fourth
    const std::size_t start = at;
    if (!parseEntry(bytes, at, e) || VersionOf(e.kind) > out.version) {
      at = start;
      out.state = JournalContents::State::kTorn;
      out.tornBytes = bytes.size() - at;
      break;
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

int VersionOf(EntryKind kind) {
  switch (kind) {
    case EntryKind::kShown: return 2;
    case EntryKind::kRestore: return 3;
    case EntryKind::kCorrect:
    case EntryKind::kCorrectAdded:
    case EntryKind::kShownCorrections: return 4;
    case EntryKind::kAdd:
    case EntryKind::kDelete:
    case EntryKind::kDeleteAdded:
    case EntryKind::kSave:
    case EntryKind::kTakeOver: break;
  }
  return 1;
}

std::int64_t JournalNow() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

JournalEntry EntryOf(const Change& change, std::int64_t time) {
  JournalEntry e;
  switch (change.kind) {
    case Change::Kind::kAdd: e.kind = EntryKind::kAdd; break;
    case Change::Kind::kDelete: e.kind = EntryKind::kDelete; break;
    case Change::Kind::kDeleteAdded: e.kind = EntryKind::kDeleteAdded; break;
    case Change::Kind::kRestore: e.kind = EntryKind::kRestore; break;
    case Change::Kind::kCorrect: e.kind = EntryKind::kCorrect; break;
    case Change::Kind::kCorrectAdded: e.kind = EntryKind::kCorrectAdded; break;
  }
  e.time = time;
  e.place = change.basePlace;
  e.image = change.image;
  if (change.kind == Change::Kind::kCorrect || change.kind == Change::Kind::kCorrectAdded) e.before = change.before;
  return e;
}

bool ChangeOf(const JournalEntry& e, Change& change) {
  switch (e.kind) {
    case EntryKind::kAdd: change = {Change::Kind::kAdd, -1, e.image}; return true;
    case EntryKind::kDelete: change = {Change::Kind::kDelete, e.place, e.image}; return true;
    case EntryKind::kDeleteAdded: change = {Change::Kind::kDeleteAdded, e.place, e.image}; return true;
    case EntryKind::kRestore: change = {Change::Kind::kRestore, e.place, e.image}; return true;
    case EntryKind::kCorrect: change = {Change::Kind::kCorrect, e.place, e.image, e.before}; return true;
    case EntryKind::kCorrectAdded: change = {Change::Kind::kCorrectAdded, e.place, e.image, e.before}; return true;
    case EntryKind::kSave:
    case EntryKind::kTakeOver:
    case EntryKind::kShown:
    case EntryKind::kShownCorrections: break;
  }
  return false;
}

JournalChanges ChangesOf(const std::vector<JournalEntry>& entries) {
  JournalChanges out;
  auto span = [&out](std::int64_t first, std::int64_t last) {
    if (out.firstTime == 0 || first < out.firstTime) out.firstTime = first;
    out.lastTime = std::max(out.lastTime, last);
  };
  Changes log;
  for (const JournalEntry& e : entries) {
    Change c{};
    if (ChangeOf(e, c)) {
      log.push_back(c);
      span(e.time, e.time);
    } else if (e.kind == EntryKind::kShown) {
      for (std::size_t i = 0; i < e.shown.size(); ++i) out.shown[i] += e.shown[i];
    } else if (e.kind == EntryKind::kShownCorrections) {
      out.shownCorrected += e.shownCorrected;
      out.conflicts += e.conflicts;
      for (const MergeCounts::Named& n : e.named)
        if (out.named.size() < MergeCounts::kNamed) out.named.push_back(n);
    } else if (e.kind == EntryKind::kTakeOver) {
      out.takenOver.push_back(e.name);
      span(e.firstTime, e.lastTime);
    }
  }
  out.ours = FoldChanges(log);
  for (const Change& c : out.ours)
    ++(c.kind == Change::Kind::kAdd ? out.added : c.kind == Change::Kind::kCorrect ? out.corrected : out.removed);
  return out;
}

const JournalEntry* LastSave(const std::vector<JournalEntry>& entries) {
  for (auto e = entries.rbegin(); e != entries.rend(); ++e)
    if (e->kind == EntryKind::kSave) return &*e;
  return nullptr;
}
