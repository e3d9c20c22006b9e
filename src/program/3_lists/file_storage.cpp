// The register kept in a file: read, noted, written under the writers' lock, watched.
#include "program/3_lists/file_storage.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/byte_hash.h"
#include "files/file_read.h"
#include "files/named_file.h"
#include "program/3_lists/list_bytes.h"
#include "register/server_name.h"
#include "register/tenant_fields.h"

namespace {

// File systems whose changes made elsewhere inotify never hears of.
bool tellsNothing(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
      return true;
    default:
      return false;
  }
}

}  // namespace

FileStorage::~FileStorage() {
  forget();
  if (w_.fd >= 0) ::close(w_.fd);
}

// A register file may have any name: every name no other storage claims is a file's.
bool FileStorage::keeps(const std::string& name) const { return !ServerRegisterName(name); }

// A program that died while writing this file in place left its old bytes kept: the user
// chooses between them and what the file holds now, before it is read.
bool FileStorage::settleInterruptedWrite(const std::string& name, const std::function<bool()>& giveBack) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !HasInterruptedWrite(st)) return true;
  if (!giveBack()) {
    DiscardInterruptedWrite(st);
    return true;
  }
  return RestoreInterruptedWrite(name, st);
}

// Reads a chunk at a time; reading stops once the bytes want no more and the file is no
// regular file, so an endless pipe costs nothing. A read error (a pipe's writer that stops)
// ends the data where it stands. For a regular file every byte feeds the hash noted. Nothing
// is opened where there is nothing to open: a folder, a terminal or a device, a FIFO that no
// program writes to. The file is closed before it is locked: closing a descriptor of it
// would give up the lock.
StorageRead FileStorage::read(const std::string& name, const RegisterBytes& bytes) {
  forget();
  StorageRead r;
  ByteHash hash;
  {
    InputFile in;
    if (!in.open(name)) return r;
    std::uint8_t chunk[65536];
    ssize_t n = in.read(chunk, sizeof chunk);
    if (n < 0 && in.failure() == InputFile::Failure::kNoWriter) return r;
    last_ = in.status();
    r.opened = true;
    for (; n > 0; n = in.read(chunk, sizeof chunk)) {
      hash.feed(chunk, static_cast<std::size_t>(n));
      if (!bytes(chunk, static_cast<std::size_t>(n)) && !in.regular()) break;
    }
  }
  lastHash_ = hash.value();
  if (S_ISREG(last_.st_mode)) {
    r.otherHolder = NoteFile(noted_, name, last_, lastHash_);
    r.noted = true;
  }
  return r;
}

// A file found to be no register is one a save never writes over; a register found at one
// of them later (written there since) is one again.
void FileStorage::judged(RegisterVerdict verdict) {
  const std::pair<dev_t, ino_t> file{last_.st_dev, last_.st_ino};
  const auto at = std::find(notRegisters_.begin(), notRegisters_.end(), file);
  if (verdict == RegisterVerdict::kNotARegister && at == notRegisters_.end()) notRegisters_.push_back(file);
  if (verdict != RegisterVerdict::kNotARegister && at != notRegisters_.end()) notRegisters_.erase(at);
}

// Whether `name` leads (links followed) to a file a read found to be no register.
bool FileStorage::refusesWrite(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  const std::pair<dev_t, ino_t> file{st.st_dev, st.st_ino};
  return std::find(notRegisters_.begin(), notRegisters_.end(), file) != notRegisters_.end();
}

void FileStorage::forget() {
  ForgetFile(noted_);
  expecting_ = false;
}

bool FileStorage::lockWriters(const std::string& name) {
  expecting_ = false;
  return writers_.take(name);
}

void FileStorage::unlockWriters() {
  writers_.release();
  // the check and the read closed descriptors of the file, where it is the one noted
  Relock(noted_);
}

// The write that follows insists on the very file found as noted, so a name swapped in
// between is taken as another program's change, never written through.
SavedSince FileStorage::savedSince(const std::string& name) {
  expecting_ = false;
  if (!IsNotedFile(noted_, name)) return SavedSince::kNotBase;
  switch (CheckNoted(noted_, &expect_)) {
    case NotedState::kAsNoted: expecting_ = true; return SavedSince::kNo;
    case NotedState::kChanged: return SavedSince::kYes;
    case NotedState::kGone: return SavedSince::kGone;
  }
  return SavedSince::kYes;
}

// False when nothing could be read there, or what is there is no regular file. With
// `asBase`, the hash of its bytes is made too, to be noted.
bool FileStorage::readTheirs(const std::string& name, TheirRegister& theirs, std::size_t room, bool asBase) {
  expecting_ = false;
  InputFile in;
  if (!in.open(name) || !in.regular()) return false;
  last_ = in.status();
  // room for every record the file's size holds, as far as a register goes, and for our
  // adds: the images are not moved again as the vector grows, nor when the adds join them
  theirs.tenants.reserve(static_cast<std::size_t>(
      std::min<off_t>(last_.st_size / static_cast<off_t>(kRecordSize), kMaxTenants + 1)) + room);
  // each image as ImageOf makes it of the record it decodes to: the fields lie end to end
  // up to the link words, which are 0
  RegisterDecoder decoder(nullptr);
  decoder.takeImages([&theirs](const std::uint8_t* image) {
    RecordImage& to = theirs.tenants.emplace_back();
    std::memcpy(to.data(), image, kLinkWordsOffset);
    return true;
  });
  decoder.readPastCount();
  chunk_.resize(1 << 20);  // a few reads of a full register, not 48
  ByteHash hash;
  ssize_t n = 0;
  while ((n = in.read(chunk_.data(), chunk_.size())) > 0) {
    decoder.feed(chunk_.data(), static_cast<std::size_t>(n));
    if (asBase) hash.feed(chunk_.data(), static_cast<std::size_t>(n));
  }
  if (n < 0) return false;
  decoder.finish();
  lastHash_ = hash.value();
  theirs.sound = IsSoundRegister(decoder.survey());
  expect_ = last_;
  expecting_ = true;
  return true;
}

StorageWrite FileStorage::write(const std::string& name, int count, const RecordSource& next,
                                const BeforeCommit& beforeCommit) {
  return writeWith(
      name,
      [&](const NamedFileRules& rules, struct stat* file, std::uint64_t& hash,
          const std::function<void(std::uint64_t)>& commit) {
        return WriteRecords(count, next, name, rules, file, hash, commit);
      },
      beforeCommit);
}

// The images are written as they are, never decoded into records to be encoded again.
StorageWrite FileStorage::writeImages(const std::string& name, const std::vector<RecordImage>& images,
                                      const BeforeCommit& beforeCommit) {
  return writeWith(
      name,
      [&](const NamedFileRules& rules, struct stat* file, std::uint64_t& hash,
          const std::function<void(std::uint64_t)>& commit) {
        return WriteImages(images, name, rules, file, hash, commit);
      },
      beforeCommit);
}

StorageWrite FileStorage::writeWith(const std::string& name, const Writer& writeRecords, const BeforeCommit& beforeCommit) {
  NamedFileRules rules;
  rules.onPurpose = true;
  rules.expect = expecting_ ? &expect_ : nullptr;
  const std::string savedAs = ResolvedPath(name);
  StorageWrite w;
  std::uint64_t hash = 0;
  last_ = {};  // what the writer gives; nothing where it failed before the file was opened
  w.written = writeRecords(rules, &last_, hash, [&](std::uint64_t h) {
    if (beforeCommit) beforeCommit(h, savedAs);
  });
  w.error = w.written ? 0 : errno;
  w.placed = w.written || hash != 0;
  w.theirsMeanwhile = !w.written && expecting_ && w.error == ESTALE;
  lastHash_ = hash;
  expecting_ = false;
  return w;
}

// Only a file is noted and locked, as a read notes only a file: a lock held on a FIFO would
// keep its reader from ever seeing the end.
void FileStorage::noteWritten(const std::string& name) {
  if (S_ISREG(last_.st_mode))
    NoteFile(noted_, name, last_, lastHash_);
  else
    ForgetFile(noted_);
  writers_.release();
}

// A failed write that put the old bytes back leaves the noted file with a new size and
// time; one whose bytes stand at the name though not made durable has them noted.
void FileStorage::writeFailed() {
  writers_.release();
  NoteAgain(noted_, last_, lastHash_);
  Relock(noted_);
}

void FileStorage::noteTheirs(const std::string& name) { NoteFile(noted_, name, last_, lastHash_); }

int FileStorage::watchFd() {
  if (w_.fd < 0 && !w_.failed) {
    w_.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    w_.failed = w_.fd < 0;
  }
  return w_.fd;
}

void FileStorage::unwatch() {
  if (w_.folderWd >= 0) (void)inotify_rm_watch(w_.fd, w_.folderWd);
  if (w_.fileWd >= 0) (void)inotify_rm_watch(w_.fd, w_.fileWd);
  w_.folderWd = w_.fileWd = -1;
  w_.noted.clear();
  w_.dev = 0;
  w_.ino = 0;
  w_.silent = false;
}

// The watches follow the noted file: set anew when it is another file than they were set
// for (an Open, a save, a refresh): the folder it really lies in (links followed) and the file.
bool FileStorage::watch() {
  if (!noted_.valid) {
    if (!w_.noted.empty()) unwatch();
    return false;
  }
  if (noted_.path == w_.noted && noted_.dev == w_.dev && noted_.ino == w_.ino) return false;
  unwatch();
  w_.noted = noted_.path;
  w_.dev = noted_.dev;
  w_.ino = noted_.ino;
  const std::string resolved = ResolvedPath(noted_.path);
  const std::size_t slash = resolved.rfind('/');
  const std::string folder = slash == 0 ? "/" : resolved.substr(0, slash);
  w_.name = resolved.substr(slash + 1);
  w_.silent = tellsNothing(folder);
  if (watchFd() < 0) return false;
  w_.folderWd = inotify_add_watch(w_.fd, folder.c_str(), IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE | IN_DELETE);
  w_.fileWd = inotify_add_watch(w_.fd, resolved.c_str(), IN_CLOSE_WRITE | IN_MODIFY);
  if (w_.folderWd < 0) w_.silent = true;
  // a save that landed after the file was noted and before these watches (while a box of
  // the Open waited for a key, say) told no one: the file itself says so
  return !StillAsNoted(noted_);
}

// Reads every word the kernel has queued; true when one is of the register's file.
bool FileStorage::takeWord() {
  if (w_.fd < 0) return false;
  bool ours = false;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(w_.fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event e {};
      std::memcpy(&e, buf + at, sizeof e);
      const char* name = buf + at + sizeof e;
      at += static_cast<ssize_t>(sizeof e + e.len);
      if ((e.mask & IN_IGNORED) != 0) {
        if (e.wd == w_.fileWd) w_.fileWd = -1;
        if (e.wd == w_.folderWd) w_.folderWd = -1;
        continue;
      }
      if (e.wd == w_.fileWd && w_.fileWd >= 0) ours = true;
      if (e.wd == w_.folderWd && w_.folderWd >= 0 && e.len > 0 && w_.name == name) ours = true;
    }
  }
  return ours;
}

bool FileStorage::watchBlind() { return w_.silent || w_.failed; }

// The journal is keyed by the file's resolved path, so that two registers of one name in
// two folders never share one; the base is what was noted of the file when read or written.
JournalBase FileStorage::journalBase(const std::string& name) {
  JournalBase base;
  base.path = ResolvedPath(name);
  if (noted_.valid) {
    base.noted = true;
    base.dev = static_cast<std::uint64_t>(noted_.dev);
    base.ino = static_cast<std::uint64_t>(noted_.ino);
    base.size = static_cast<std::int64_t>(noted_.size);
    base.mtimeSec = static_cast<std::int64_t>(noted_.mtime.tv_sec);
    base.mtimeNsec = static_cast<std::int64_t>(noted_.mtime.tv_nsec);
    base.hash = noted_.hash;
  }
  return base;
}

// A save entry names a file by its resolved path: the file there holds the save when its
// bytes have the save's hash.
bool FileStorage::holdsSave(const std::string& savedAs, std::uint64_t hash) {
  std::uint64_t now = 0;
  return HashOfRegularFile(savedAs, now) && now == hash;
}

std::string FileStorage::receiptsKey(const std::string& name) { return name.empty() ? std::string() : ResolvedPath(name); }
