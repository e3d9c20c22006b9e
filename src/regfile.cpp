// The register file and its commands: open, save, save as, close, and the emergency save.
#include "regfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "io.h"
#include "main.h"
#include "register/cp866.h"
#include "window.h"

// ---------------------------------------------------------------- the list as a file

std::string EncodeRegister() {
  RegisterEncoder encoder(maxRec);
  for (const CVarsel* r = fdist; r != nullptr; r = r->next) encoder.add(*r);
  return std::move(encoder.bytes());
}

RegisterReader::RegisterReader() : decoder_([this](const TenantRecord& r) { return link(r); }) {
  DeleteSpisok();
  maxRec = 0;
}

bool RegisterReader::finish() {
  const bool whole = decoder_.finish();
  dist = fdist;
  return whole;
}

// Records are linked at the tail as they are read: appending through the list head would
// walk it once per record.
bool RegisterReader::link(const TenantRecord& r) {
  auto* rec = new (std::nothrow) CVarsel{};
  if (rec == nullptr) return false;
  static_cast<TenantRecord&>(*rec) = r;
  rec->prev = last_;
  if (last_ == nullptr) {
    fdist = rec;
  } else {
    last_->next = rec;
  }
  last_ = rec;
  ++maxRec;
  return true;
}

bool LoadRegister(const std::uint8_t* data, std::size_t size) {
  RegisterReader reader;
  reader.feed(data, size);
  return reader.finish();
}

// ---------------------------------------------------------------- the commands

namespace {

const std::string kError = cp866::fromUtf8("Ошибка");
const std::string kWarning = cp866::fromUtf8("Внимание");
const std::string kSaveFailed = cp866::fromUtf8("Не удалось сохранить реестр в файл");
const std::string kChangedElsewhere = cp866::fromUtf8("Файл изменён другой программой после открытия:");
const std::string kKeptIn = cp866::fromUtf8("реестр записан в файл ");
const std::string kNotKept = cp866::fromUtf8("реестр не записан: ");
const std::string kOpenElsewhere = cp866::fromUtf8("Реестр уже открыт в другой программе");
const std::string kProcess = cp866::fromUtf8("(процесс %ld)");

// Order-dependent 64-bit hash of a byte stream, eight bytes a step, fed in pieces of any size.
class ByteHash {
 public:
  void feed(const std::uint8_t* data, std::size_t size) {
    size_ += size;
    if (held_ > 0) {
      const std::size_t n = std::min(size, sizeof word_ - held_);
      std::memcpy(word_ + held_, data, n);
      held_ += n;
      data += n;
      size -= n;
      if (held_ < sizeof word_) return;
      mix(word_);
      held_ = 0;
    }
    for (; size >= sizeof word_; data += sizeof word_, size -= sizeof word_) mix(data);
    std::memcpy(word_, data, size);
    held_ = size;
  }
  std::uint64_t value() const {
    std::uint64_t h = h_;
    for (std::size_t i = 0; i < held_; ++i) h = (h ^ word_[i]) * kPrime;
    h ^= size_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
  }

 private:
  static constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  void mix(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    h_ = (h_ ^ w) * kPrime;
    h_ ^= h_ >> 29;
  }
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
  std::uint8_t word_[8] = {};
  std::size_t held_ = 0;
  std::uint64_t size_ = 0;
};

// What the program read from or wrote to its register file, to tell later whether another
// program has written it since.
struct Noted {
  bool valid = false;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  std::uint64_t hash = 0;
};

Noted noted;
std::string lastFile;              // the file last read or written; copies are named from it
std::vector<std::string> keptIn;   // the recovery copies of this run
bool keepFailed = false;           // unsaved tenants that no copy could take
int lockFd = -1;                   // holds the advisory lock on the open register file

// The register file name as a path: the CP866 text of `fname` in UTF-8.
std::string registerPath() {
  return cp866::toUtf8(std::string_view(fname, strnlen(fname, sizeof fname)));
}

// An erased name counts as none, as "nofiles" does.
bool hasNoFile() { return fname[0] == '\0' || std::strcmp(fname, "nofiles") == 0; }

// A name with a control byte is refused: the file system would get the byte's picture.
bool controlInName() {
  for (std::size_t i = 0; i < sizeof fname && fname[i] != '\0'; ++i) {
    const auto b = static_cast<std::uint8_t>(fname[i]);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

void note(const std::string& path, const struct stat& st, std::uint64_t hash) {
  noted.valid = true;
  noted.path = path;
  noted.dev = st.st_dev;
  noted.ino = st.st_ino;
  noted.size = st.st_size;
  noted.mtime = st.st_mtim;
  noted.hash = hash;
}

std::uint64_t hashOf(const std::string& bytes) {
  ByteHash h;
  h.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return h.value();
}

// The hash of a whole file; false when it cannot be read.
bool hashFile(const std::string& path, std::uint64_t& hash) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ByteHash h;
  std::uint8_t chunk[65536];
  ssize_t n = 0;
  while ((n = ::read(fd, chunk, sizeof chunk)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    h.feed(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  hash = h.value();
  return n == 0;
}

// True when the file at `path` is still the one noted: the same inode, size and time, or,
// after a touch or a copy, the same bytes.
bool stillAsNoted(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_dev == noted.dev && st.st_ino == noted.ino && st.st_size == noted.size &&
      st.st_mtim.tv_sec == noted.mtime.tv_sec && st.st_mtim.tv_nsec == noted.mtime.tv_nsec)
    return true;
  std::uint64_t hash = 0;
  return st.st_size == noted.size && hashFile(path, hash) && hash == noted.hash;
}

void releaseLock() {
  if (lockFd >= 0) ::close(lockFd);
  lockFd = -1;
}

// Takes the advisory lock on the register file, a write lock where the file can be opened
// for writing. Returns the process id of another program that holds a lock on it (-1 when
// the lock does not tell), 0 when none does.
long holdLock(const std::string& path) {
  releaseLock();
  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }
  if (fd < 0) return 0;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  long other = 0;
  if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
    other = probe.l_pid > 0 ? static_cast<long>(probe.l_pid) : -1;
  struct flock lock {};
  lock.l_type = static_cast<short>(writable ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;
  (void)fcntl(fd, F_SETLK, &lock);
  lockFd = fd;
  return other;
}

// Every file name is shown as typed, in code page 866.
std::string shownName(const std::string& path) { return cp866::fromUtf8(path); }

// Writes the register to a file of its own: BASE.save, then BASE.save.1, ..., never over an
// existing file; where that folder takes no new file, tenants.save here, then in the home
// folder. Returns the name written, or "" with `error` set when none could be.
std::string writeCopy(const std::string& base, int& error) {
  std::vector<std::string> bases;
  if (!base.empty()) bases.push_back(base + ".save");
  bases.push_back("tenants.save");
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') bases.push_back(std::string(home) + "/tenants.save");
  const std::string bytes = EncodeRegister();
  for (const std::string& first : bases) {
    for (int n = 0; n < 10000; ++n) {
      const std::string name = n == 0 ? first : first + "." + std::to_string(n);
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        error = errno;
        break;
      }
      bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
      if (!ok) error = errno;
      if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
      }
      if (ok) return name;
      unlink(name.c_str());
      break;
    }
  }
  return {};
}

// Unsaved tenants about to be dropped are first written to a copy named from the file the
// register was last read from or written to. Nothing shows on screen.
void keepUnsaved() {
  if (!unsaved || fdist == nullptr) return;
  int error = 0;
  const std::string name = writeCopy(lastFile, error);
  if (name.empty()) {
    keepFailed = true;
    return;
  }
  keptIn.push_back(name);
  unsaved = false;
}

// Why a write failed, in words a clerk understands.
std::string reason(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT: return cp866::fromUtf8("Нет места на диске");
    case EACCES: return cp866::fromUtf8("Нет прав на запись");
    case EPERM: return cp866::fromUtf8("Файл защищён от записи");
    case ENOENT:
    case ENOTDIR: return cp866::fromUtf8("Папка не найдена");
    case EISDIR: return cp866::fromUtf8("На месте файла папка");
    case EROFS: return cp866::fromUtf8("Диск защищён от записи");
    case EFBIG: return cp866::fromUtf8("Файл больше допустимого размера");
    case EINVAL:
    case EILSEQ: return cp866::fromUtf8("Недопустимое имя файла");
    default: return cp866::fromUtf8(std::strerror(err));
  }
}

// Loads the register from the file a chunk at a time; reading stops once the count is
// satisfied, so trailing bytes or an endless file (a device) cost nothing. A read error
// ends the data where it stands. The bytes read feed `hash`; with `whole`, so do the rest.
void readRegister(int fd, ByteHash& hash, bool whole) {
  RegisterReader reader;
  std::uint8_t chunk[65536];
  for (;;) {
    if (!reader.wantsMore() && !whole) break;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    hash.feed(chunk, static_cast<std::size_t>(n));
    if (reader.wantsMore()) reader.feed(chunk, static_cast<std::size_t>(n));
  }
  reader.finish();
}

// The lock goes with the file the register was read from or written to; opening and closing
// that file elsewhere in this process gives it up, so it is taken again after each save.
void relock() {
  if (noted.valid) holdLock(noted.path);
}

void forgetFile() {
  releaseLock();
  noted = Noted{};
}

}  // namespace

// The box saves 15,7-52,12 (the box and its shadow); the field is columns 30-48 of row 9.
void FileDialog() {
  const int l = 15, t = 7, r = 50, b = 11;
  const SavedArea under = SaveArea(l, t, r + 2, b + 1);
  textcolor(15);
  textbackground(7);
  DrawBox("Open a file", l, t, r, b, TRUE);
  cprint(17, 9, "~F~ile name:");
  textcolor(15);
  textbackground(1);
  gotoxy(30, 9);
  cputs("                   ");
  getstring(30, 9, fname, 12);
  RestoreArea(under);
}

void Open() {
  FileDialog();
  keepUnsaved();
  forgetFile();
  const std::string path = registerPath();
  const bool refused = fname[0] == '\0' || controlInName();
  // O_NONBLOCK: a FIFO without a writer must not hang the program
  const int fd = refused ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    Close();
    return;
  }
  const bool regular = S_ISREG(st.st_mode);
  ByteHash hash;
  readRegister(fd, hash, regular);
  ::close(fd);
  lastFile = path;
  long other = 0;
  if (regular) {
    note(path, st, hash.value());
    other = holdLock(path);
  }
  DrawWindow(RegisterCaption());
  const int rows = bottom - top - 3;
  dist = fdist;
  for (curRec = 1; curRec <= rows && dist != nullptr; ++curRec) {
    OutputRecord(kRow);
    dist = dist->next;
  }
  curRec = 1;
  dist = fdist;
  if (dist != nullptr) OutputRecord(kCurrentRow);
  if (other != 0) {
    char process[64] = "";
    if (other > 0) std::snprintf(process, sizeof process, kProcess.c_str(), other);
    std::vector<std::string> lines = {kOpenElsewhere, shownName(path)};
    if (other > 0) lines.emplace_back(process);
    MessageBox(kWarning, lines);
  }
}

// Nothing is drawn when the save succeeds: the current record and row stay as they are.
// A register emptied by deletes is written with the count 0; one that never held a tenant
// is not written.
void Save() {
  if (fdist == nullptr && (!unsaved || hasNoFile())) return;
  while (hasNoFile()) FileDialog();
  const std::string path = registerPath();
  if (controlInName()) {
    MessageBox(kError, {kSaveFailed, shownName(path), reason(EINVAL)});
    return;
  }
  if (noted.valid && noted.path == path && !stillAsNoted(path)) {
    // another program wrote the file since: ours goes beside it
    int error = 0;
    const std::string copy = writeCopy(path, error);
    if (!copy.empty()) unsaved = false;
    relock();
    MessageBox(kError, {kChangedElsewhere, shownName(path),
                        copy.empty() ? kNotKept + reason(error) : kKeptIn + shownName(copy)});
    return;
  }
  const std::string bytes = EncodeRegister();
  if (!ReplaceFile(path, bytes)) {
    const int err = errno;
    relock();
    MessageBox(kError, {kSaveFailed, shownName(path), reason(err)});
    return;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) note(path, st, hashOf(bytes));
  lastFile = path;
  unsaved = false;
  relock();
}

void SaveAs() {
  FileDialog();
  Save();
}

// The desktop comes back under the register window even when none is shown. Unsaved
// tenants are kept in a copy first.
void Close() {
  keepUnsaved();
  forgetFile();
  lastFile.clear();
  DeleteSpisok();
  std::strcpy(fname, "nofiles");
  maxRec = 0;
  curRec = 0;
  puttext(left, top, right + 2, bottom + 1, winscr);
}

void ForgetRegisterFiles() {
  forgetFile();
  lastFile.clear();
  keptIn.clear();
  keepFailed = false;
}

std::string RecoveryNote() {
  if (keptIn.empty()) return keepFailed ? "tenants: unsaved tenants could not be kept" : "";
  std::string line = "tenants: unsaved tenants were kept in ";
  for (std::size_t i = 0; i < keptIn.size(); ++i) line += (i > 0 ? ", " : "") + keptIn[i];
  if (keepFailed) line += "; others could not be kept";
  return line;
}

std::string EmergencySave() {
  keepUnsaved();
  return RecoveryNote();
}
