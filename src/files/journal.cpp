// The journal of a register's unsaved changes: its bytes, its file, and finding it again.
//
// A journal file is a header and entries, integers little-endian:
//   header: "TNJOURN1", u32 header size (all of it, checksum included), u32 pid,
//           i64 created, u8 noted, u64 dev, u64 ino, i64 size, i64 mtime s, i64 mtime ns,
//           u64 hash, u32 path length, the path, u64 checksum of all before it
//   entry:  u32 body size, u8 kind, i64 time, the body, u64 checksum of all before it
//           (add: the image; delete and drop-added: i32 place, the image; save: u64 hash;
//           take-over: i64 first time, i64 last time, u32 name length, the name)
// Entries are only ever appended, each synced before the next change is taken, so a
// program that dies leaves every entry whole but possibly the last.
#include "files/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/byte_hash.h"
#include "files/state_folder.h"
#include "files/syscalls.h"
#include "files/whole_io.h"

namespace {

constexpr char kMagic[] = "TNJOURN1";
constexpr char kMagic2[] = "TNJOURN2";  // may hold kShown entries
constexpr char kMagic3[] = "TNJOURN3";  // may hold kShown and kRestore entries
constexpr std::size_t kMagicSize = 8;
constexpr char kSuffix[] = ".journal";
constexpr char kTempSuffix[] = ".journal.new";
constexpr char kBrokenSuffix[] = ".broken";
// Far beyond any real path or name: a length past it is no length.
constexpr std::uint32_t kMaxText = 1u << 16;

// ------------------------------------------------------------------ bytes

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
  if (bytes.size() < kMagicSize + 4 ||
      (bytes.compare(0, kMagicSize, kMagic) != 0 && bytes.compare(0, kMagicSize, kMagic2) != 0 &&
       bytes.compare(0, kMagicSize, kMagic3) != 0))
    return false;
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
  out.version = bytes.compare(0, kMagicSize, kMagic3) == 0 ? 3 : bytes.compare(0, kMagicSize, kMagic2) == 0 ? 2 : 1;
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
  }
  if (!ok || body.at() != r.at() + bodySize) return false;
  Reader sum(bytes, body.at(), bytes.size());
  if (!checksumHolds(bytes, at, sum)) return false;
  at = sum.at();
  return true;
}

// ------------------------------------------------------------------ files

bool writeAt(int fd, const std::string& bytes, off_t at) {
  const IgnoreSizeSignal guard;
  return MoveAll(bytes.size(), [&](std::size_t done) {
    return sys::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
  });
}

bool readAll(int fd, std::string& out) {
  out.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

bool endsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Whether `name` is `<prefix><pid>[.<n>]<tail>`: the prefix of registers without a file
// also begins the names of a register file called "nofile".
bool namedAs(const std::string& name, const std::string& prefix, const char* tail) {
  if (name.compare(0, prefix.size(), prefix) != 0 || !endsWith(name, tail)) return false;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(tail));
  const std::size_t dot = middle.find('.');
  auto digits = [](const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(middle.substr(0, dot)) && (dot == std::string::npos || digits(middle.substr(dot + 1)));
}

// A free name `<prefix><pid><suffix>` in the folder, with ".1", ".2", ... after the pid
// when a program of that pid (before a restart) left one.
std::string freeName(int dir, const std::string& prefix, long pid) {
  for (int n = 0;; ++n) {
    std::string name = prefix + std::to_string(pid);
    if (n > 0) name += "." + std::to_string(n);
    struct stat st {};
    if (::fstatat(dir, (name + kSuffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        ::fstatat(dir, (name + kTempSuffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
      return name;
  }
}

struct Listed {
  std::string name;
  struct stat st;
};

// The names in the folder that begin with `prefix`, by their time of change, oldest first;
// what is no regular file too, for the caller to leave and say.
std::vector<Listed> listPrefixed(int dir, const std::string& prefix) {
  std::vector<Listed> names;
  const int copy = ::dup(dir);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) names.push_back({name, st});
  }
  ::closedir(d);
  std::sort(names.begin(), names.end(), [](const Listed& a, const Listed& b) {
    if (a.st.st_mtim.tv_sec != b.st.st_mtim.tv_sec) return a.st.st_mtim.tv_sec < b.st.st_mtim.tv_sec;
    if (a.st.st_mtim.tv_nsec != b.st.st_mtim.tv_nsec) return a.st.st_mtim.tv_nsec < b.st.st_mtim.tv_nsec;
    return a.name < b.name;
  });
  return names;
}

// Opens a journal of the user's own and takes its lock without waiting: -1 when a running
// program holds it (`held` set), when it cannot be opened, or when it is none the user may
// trust (another user's, or one others may write: left in place, and noted to be said).
int openUnheld(int dir, const std::string& folder, const std::string& name, bool& held) {
  held = false;
  const int fd = sys::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  const StateDoubt doubt = ::fstat(fd, &st) == 0 ? DoubtOfStateFile(st) : StateDoubt::kNotAFile;
  if (doubt != StateDoubt::kNone) {
    NoteLeftInState(folder + "/" + name, doubt);
    ::close(fd);
    return -1;
  }
  if (sys::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// ------------------------------------------------------------------ bytes

std::string JournalHeaderBytes(const JournalBase& base, long pid, std::int64_t created, int version) {
  std::string out(version >= 3 ? kMagic3 : version == 2 ? kMagic2 : kMagic, kMagicSize);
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
    // tenants brought back with the third
    const std::size_t start = at;
    const auto newer = [&] {
      return (e.kind == EntryKind::kShown && out.version < 2) || (e.kind == EntryKind::kRestore && out.version < 3);
    };
    if (!parseEntry(bytes, at, e) || newer()) {
      at = start;
      out.state = JournalContents::State::kTorn;
      out.tornBytes = bytes.size() - at;
      break;
    }
    out.entries.push_back(std::move(e));
  }
  return out;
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
  }
  e.time = time;
  e.place = change.basePlace;
  e.image = change.image;
  return e;
}

bool ChangeOf(const JournalEntry& e, Change& change) {
  switch (e.kind) {
    case EntryKind::kAdd: change = {Change::Kind::kAdd, -1, e.image}; return true;
    case EntryKind::kDelete: change = {Change::Kind::kDelete, e.place, e.image}; return true;
    case EntryKind::kDeleteAdded: change = {Change::Kind::kDeleteAdded, e.place, e.image}; return true;
    case EntryKind::kRestore: change = {Change::Kind::kRestore, e.place, e.image}; return true;
    case EntryKind::kSave:
    case EntryKind::kTakeOver:
    case EntryKind::kShown: break;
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
    } else if (e.kind == EntryKind::kTakeOver) {
      out.takenOver.push_back(e.name);
      span(e.firstTime, e.lastTime);
    }
  }
  out.ours = FoldChanges(log);
  for (const Change& c : out.ours) ++(c.kind == Change::Kind::kAdd ? out.added : out.removed);
  return out;
}

const JournalEntry* LastSave(const std::vector<JournalEntry>& entries) {
  for (auto e = entries.rbegin(); e != entries.rend(); ++e)
    if (e->kind == EntryKind::kSave) return &*e;
  return nullptr;
}

// ------------------------------------------------------------------ where journals live

std::string JournalFolder() { return StateFolder(); }

std::string ResolvedPath(const std::string& path) {
  if (path.empty()) return {};
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  // not there yet: its folder resolved, and its name
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::realpath(folder.c_str(), resolved) != nullptr) {
    std::string out = resolved;
    if (out.back() != '/') out += '/';
    return out + leaf;
  }
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::string JournalPrefix(const std::string& resolved) {
  if (resolved.empty()) return "nofile-";
  std::string leaf = resolved.substr(resolved.rfind('/') + 1);
  // a name a shell and a listing show plainly: letters, digits, '.', '-' and '_' only
  for (char& c : leaf) {
    const auto b = static_cast<unsigned char>(c);
    if (!(std::isalnum(b) && b < 0x80) && c != '.' && c != '-' && c != '_') c = '_';
  }
  if (leaf.size() > 40) leaf.resize(40);
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(HashOf(resolved)));
  return leaf + "-" + hash + "-";
}

// ------------------------------------------------------------------ writing

bool Journal::begin(const std::string& folder, const JournalBase& base, long pid,
                    const std::vector<JournalEntry>& entries, const std::vector<std::string>& takenOver) {
  leave();
  if (folder.empty()) {
    errno = ENOENT;
    return false;
  }
  const int dir = OpenStateFolder(folder, true);
  if (dir < 0) return false;
  const std::string stem = freeName(dir, JournalPrefix(base.path), pid);
  const std::string temp = stem + kTempSuffix, name = stem + kSuffix;
  const auto holds = [&entries](EntryKind kind) {
    return std::any_of(entries.begin(), entries.end(), [kind](const JournalEntry& e) { return e.kind == kind; });
  };
  const int version = holds(EntryKind::kRestore) ? 3 : holds(EntryKind::kShown) ? 2 : 1;
  const std::int64_t created = JournalNow();
  std::string bytes = JournalHeaderBytes(base, pid, created, version);
  for (const JournalEntry& e : entries) bytes += JournalEntryBytes(e);
  const int fd = sys::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && sys::flock(fd, LOCK_EX | LOCK_NB) == 0 && writeAt(fd, bytes, 0) && sys::fdatasync(fd) == 0 &&
            sys::renameat(dir, temp.c_str(), dir, name.c_str()) == 0 && sys::fsyncFolder(dir) == 0;
  int error = errno;
  if (!ok) {
    if (fd >= 0) {
      (void)sys::unlinkat(dir, temp.c_str(), 0);
      (void)sys::unlinkat(dir, name.c_str(), 0);
      ::close(fd);
    }
    ::close(dir);
    errno = error;
    return false;
  }
  // the journals taken over go only once this one stands whole in their place
  for (const std::string& old : takenOver) (void)sys::unlinkat(dir, old.c_str(), 0);
  if (!takenOver.empty()) (void)sys::fsyncFolder(dir);
  ::close(dir);
  fd_ = fd;
  end_ = static_cast<off_t>(bytes.size());
  entries_ = entries.size();
  folder_ = folder;
  name_ = name;
  base_ = base;
  pid_ = pid;
  created_ = created;
  version_ = version;
  return true;
}

Journal& Journal::operator=(Journal&& other) noexcept {
  if (this == &other) return *this;
  leave();
  fd_ = std::exchange(other.fd_, -1);
  end_ = std::exchange(other.end_, 0);
  entries_ = std::exchange(other.entries_, 0);
  spoilt_ = std::exchange(other.spoilt_, false);
  folder_ = std::move(other.folder_);
  name_ = std::move(other.name_);
  base_ = std::move(other.base_);
  pid_ = other.pid_;
  created_ = other.created_;
  version_ = other.version_;
  other.leave();
  return *this;
}

bool Journal::append(const JournalEntry& entry) {
  if (fd_ < 0 || spoilt_) {
    errno = fd_ < 0 ? EBADF : EIO;
    return false;
  }
  if (entry.kind == EntryKind::kRestore && version_ < 3) {
    if (!writeAt(fd_, JournalHeaderBytes(base_, pid_, created_, 3), 0) || sys::fdatasync(fd_) != 0) {
      // the header is the same size, so the old one or the new one stands whole or the
      // journal is spoilt: no later entry is trusted to follow it
      spoilt_ = true;
      return false;
    }
    version_ = 3;
  }
  const std::string bytes = JournalEntryBytes(entry);
  if (!writeAt(fd_, bytes, end_) || sys::fdatasync(fd_) != 0) {
    const int error = errno;
    // what was written of it goes, so that a later entry follows whole ones; a journal
    // that keeps a part of an entry takes no more, since a shorter one after it would
    // leave that part behind it
    if (sys::ftruncate(fd_, end_) != 0) spoilt_ = true;
    errno = error;
    return false;
  }
  end_ += static_cast<off_t>(bytes.size());
  ++entries_;
  return true;
}

bool Journal::remove() {
  if (fd_ < 0) return true;
  const int dir = OpenStateFolder(folder_, false);
  if (dir < 0) return false;
  if (sys::unlinkat(dir, name_.c_str(), 0) != 0 && errno != ENOENT) {
    const int error = errno;
    ::close(dir);
    errno = error;
    return false;
  }
  (void)sys::fsyncFolder(dir);
  ::close(dir);
  leave();
  return true;
}

void Journal::leave() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  end_ = 0;
  entries_ = 0;
  spoilt_ = false;
  name_.clear();
}

// ------------------------------------------------------------------ finding

std::vector<FoundJournal> FindJournals(const std::string& folder, const std::string& resolved, bool includeHeld) {
  std::vector<FoundJournal> found;
  if (folder.empty()) return found;
  const int dir = OpenStateFolder(folder, false);
  if (dir < 0) return found;
  const std::string prefix = JournalPrefix(resolved);
  for (const Listed& entry : listPrefixed(dir, prefix)) {
    const std::string& name = entry.name;
    bool held = false;
    if (!namedAs(name, prefix, kSuffix)) continue;
    if (!S_ISREG(entry.st.st_mode)) {
      NoteLeftInState(folder + "/" + name, StateDoubt::kNotAFile);
      continue;
    }
    const int fd = openUnheld(dir, folder, name, held);
    if (fd < 0) {
      if (held && includeHeld) {
        FoundJournal j;
        j.name = name;
        j.held = true;
        j.order = static_cast<std::int64_t>(entry.st.st_mtim.tv_sec) * 1000000000 + entry.st.st_mtim.tv_nsec;
        found.push_back(std::move(j));
      }
      continue;
    }
    std::string bytes;
    FoundJournal j;
    j.name = name;
    j.fd = fd;
    if (readAll(fd, bytes)) j.contents = ParseJournal(bytes);
    j.order = j.contents.state != JournalContents::State::kBroken
                  ? j.contents.created
                  : static_cast<std::int64_t>(entry.st.st_mtim.tv_sec) * 1000000000 + entry.st.st_mtim.tv_nsec;
    // a journal of another register whose name and hash happen to agree stays its own
    if (j.contents.state != JournalContents::State::kBroken && j.contents.base.path != resolved) {
      ReleaseJournal(j);
      continue;
    }
    found.push_back(std::move(j));
  }
  ::close(dir);
  // a file's time ticks coarsely: two journals begun within one tick are told apart by
  // the times their headers hold
  std::stable_sort(found.begin(), found.end(), [](const FoundJournal& a, const FoundJournal& b) {
    return a.order < b.order;
  });
  for (const FoundJournal& j : found)
    for (const JournalEntry& e : j.contents.entries)
      if (e.kind == EntryKind::kTakeOver)
        for (FoundJournal& other : found)
          if (other.name == e.name) other.takenOver = true;
  return found;
}

void RemoveDeadTemporaries(const std::string& folder, const std::string& resolved) {
  const int dir = OpenStateFolder(folder, false);
  if (dir < 0) return;
  const std::string prefix = JournalPrefix(resolved);
  for (const Listed& entry : listPrefixed(dir, prefix)) {
    if (!namedAs(entry.name, prefix, kTempSuffix) || !S_ISREG(entry.st.st_mode)) continue;
    bool held = false;
    const int fd = openUnheld(dir, folder, entry.name, held);
    if (fd < 0) continue;
    (void)sys::unlinkat(dir, entry.name.c_str(), 0);
    ::close(fd);
  }
  ::close(dir);
}

void ReleaseJournal(FoundJournal& found) {
  if (found.fd >= 0) ::close(found.fd);
  found.fd = -1;
}

bool RemoveJournal(const std::string& folder, FoundJournal& found) {
  const int dir = OpenStateFolder(folder, false);
  const bool removed = dir >= 0 && (sys::unlinkat(dir, found.name.c_str(), 0) == 0 || errno == ENOENT);
  if (dir >= 0) ::close(dir);
  ReleaseJournal(found);
  return removed;
}

std::string PutJournalAside(const std::string& folder, FoundJournal& found) {
  const int dir = OpenStateFolder(folder, false);
  std::string aside;
  for (int n = 0; dir >= 0 && n < 100 && aside.empty(); ++n) {
    std::string name = found.name + kBrokenSuffix;
    if (n > 0) name += "." + std::to_string(n);
    // link and unlink: a rename that never replaces what has the new name
    if (sys::linkat(dir, found.name.c_str(), dir, name.c_str(), 0) == 0) {
      (void)sys::unlinkat(dir, found.name.c_str(), 0);
      aside = name;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (dir >= 0) ::close(dir);
  ReleaseJournal(found);
  return aside;
}

// ------------------------------------------------------------------ judging

bool HashOfRegularFile(const std::string& path, std::uint64_t& hash) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAll(fd, bytes);
  ::close(fd);
  if (read) hash = HashOf(bytes);
  return read;
}

JournalVerdict JudgeJournal(const JournalContents& journal, const JournalBase& file) {
  if (const JournalEntry* save = LastSave(journal.entries)) {
    std::uint64_t hash = 0;
    const bool ours = save->name.empty() || save->name == file.path;
    if (ours ? file.noted && save->hash == file.hash : HashOfRegularFile(save->name, hash) && hash == save->hash)
      return JournalVerdict::kSaved;
  }
  return ChangesOf(journal.entries).empty() ? JournalVerdict::kNothing : JournalVerdict::kOffer;
}

bool SameBase(const JournalBase& a, const JournalBase& b) {
  if (a.noted != b.noted) return false;
  if (!a.noted) return true;
  return a.hash == b.hash && a.size == b.size;
}
