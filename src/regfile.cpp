// The register file and its commands: open, save, save as, close, and the emergency save.
#include "regfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp866.h"
#include "io.h"
#include "main.h"
#include "window.h"

// ---------------------------------------------------------------- the format

namespace {

// Appends `size` bytes with every 0x0A stored as 0x0D 0x0A, a run at a time.
void appendWithDosLineEnds(std::string& out, const char* data, std::size_t size) {
  const char* end = data + size;
  while (data < end) {
    const auto* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    const char* stop = lf != nullptr ? lf : end;
    out.append(data, static_cast<std::size_t>(stop - data));
    if (lf == nullptr) break;
    out += "\r\n";
    data = lf + 1;
  }
}

}  // namespace

std::string ToDosLineEnds(std::string_view image) {
  std::string out;
  out.reserve(image.size() + image.size() / 16);
  appendWithDosLineEnds(out, image.data(), image.size());
  return out;
}

std::string FromDosLineEnds(const std::uint8_t* data, std::size_t size) {
  std::string out(reinterpret_cast<const char*>(data), size);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size;) {
    const void* cr = std::memchr(out.data() + i, '\r', size - i);
    const std::size_t stop = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - out.data()) : size;
    std::memmove(out.data() + kept, out.data() + i, stop - i);
    kept += stop - i;
    if (stop == size) break;
    if (stop + 1 < size && out[stop + 1] == '\n') {
      out[kept++] = '\n';
      i = stop + 2;
    } else {
      out[kept++] = '\r';
      i = stop + 1;
    }
  }
  out.resize(kept);
  return out;
}

std::string EncodeRegister() {
  std::string file;
  file.reserve(2 + kRecordSize * static_cast<std::size_t>(maxRec) * 17 / 16);
  const auto count = static_cast<std::uint16_t>(maxRec);
  const char word[2] = {static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
  appendWithDosLineEnds(file, word, 2);
  std::uint8_t record[kRecordSize];
  for (const CVarsel* r = fdist; r != nullptr; r = r->next) {
    EncodeRecord(*r, record);
    appendWithDosLineEnds(file, reinterpret_cast<const char*>(record), kRecordSize);
  }
  return file;
}

RegisterReader::RegisterReader() {
  DeleteSpisok();
  maxRec = 0;
}

bool RegisterReader::wantsMore() const { return !done_; }

void RegisterReader::feed(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  if (pendingCR_ && data < end) {
    pendingCR_ = false;
    if (*data == '\n') {
      ++data;
      take(reinterpret_cast<const std::uint8_t*>("\n"), 1);
    } else {
      take(reinterpret_cast<const std::uint8_t*>("\r"), 1);
    }
  }
  while (data < end && !done_) {
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(data, '\r', static_cast<std::size_t>(end - data)));
    const std::uint8_t* stop = cr != nullptr ? cr : end;
    take(data, static_cast<std::size_t>(stop - data));
    if (cr == nullptr) break;
    if (cr + 1 == end) {
      pendingCR_ = true;  // the next chunk says whether it ends a line
      break;
    }
    const bool lineEnd = cr[1] == '\n';
    take(cr + (lineEnd ? 1 : 0), 1);
    data = cr + (lineEnd ? 2 : 1);
  }
}

bool RegisterReader::finish() {
  if (pendingCR_) {
    pendingCR_ = false;
    take(reinterpret_cast<const std::uint8_t*>("\r"), 1);
  }
  done_ = true;
  dist = fdist;
  return maxRec == (count_ < 1 ? 0 : count_);
}

// Image bytes in file order: the count first, then each record as soon as it is whole.
void RegisterReader::take(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0 && !done_) {
    if (countBytes_ < 2) {
      countWord_[countBytes_++] = *bytes++;
      --size;
      if (countBytes_ == 2) {
        count_ = static_cast<std::int16_t>(countWord_[0] | (countWord_[1] << 8));
        done_ = count_ < 1;
      }
      continue;
    }
    const std::size_t n = std::min(size, kRecordSize - filled_);
    std::memcpy(record_ + filled_, bytes, n);
    filled_ += n;
    bytes += n;
    size -= n;
    if (filled_ == kRecordSize) {
      filled_ = 0;
      link();
    }
  }
}

// Records are linked at the tail as they are read: appending through the list head would
// walk it once per record.
void RegisterReader::link() {
  auto* rec = new (std::nothrow) CVarsel{};
  if (rec == nullptr) {
    done_ = true;
    return;
  }
  DecodeRecord(record_, *rec);
  rec->prev = last_;
  if (last_ == nullptr) {
    fdist = rec;
  } else {
    last_->next = rec;
  }
  last_ = rec;
  ++maxRec;
  done_ = maxRec == count_;
}

bool LoadRegister(const std::uint8_t* data, std::size_t size) {
  RegisterReader reader;
  reader.feed(data, size);
  return reader.finish();
}

// ---------------------------------------------------------------- files on disk

namespace {

// Writes all of `bytes`; false on an error or a write that makes no progress.
bool writeAll(int fd, const std::string& bytes) {
  // Past RLIMIT_FSIZE the kernel sends SIGXFSZ, whose default ends the process; ignored,
  // the write fails with EFBIG instead.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &old);
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  sigaction(SIGXFSZ, &old, nullptr);
  return ok;
}

// Makes a finished rename durable; a failure here no longer endangers either file.
void syncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// A symbolic link keeps pointing at the register: the file it names is the one replaced.
std::string resolveLink(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string target(real);
  std::free(real);
  return target;
}

mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The register file name as a path: the CP866 text of `fname` in UTF-8.
std::string registerPath() {
  return cp866::toUtf8(std::string_view(fname, strnlen(fname, sizeof fname)));
}

bool hasNoFile() { return std::strcmp(fname, "nofiles") == 0; }

// Loads the register from the file a chunk at a time; reading stops once the count is
// satisfied, so trailing bytes or an endless file (a device) cost nothing. A read error
// ends the data where it stands.
void readRegister(int fd) {
  RegisterReader reader;
  std::uint8_t chunk[65536];
  while (reader.wantsMore()) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.feed(chunk, static_cast<std::size_t>(n));
  }
  reader.finish();
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string target = resolveLink(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  std::vector<char> temp(target.begin(), target.end());
  for (char c : std::string(".XXXXXX")) temp.push_back(c);
  temp.push_back('\0');
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // The owner is kept where the rights allow it; otherwise the file becomes the saver's.
  if (existed) {
    const bool owned = fchown(fd, old.st_uid, old.st_gid) == 0;
    (void)owned;
  }
  bool ok = fchmod(fd, existed ? (old.st_mode & 0777) : newFileMode()) == 0;
  ok = ok && writeAll(fd, bytes) && fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.data(), target.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temp.data());
    return false;
  }
  syncDirectoryOf(target);
  return true;
}

// ---------------------------------------------------------------- the commands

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
  // O_NONBLOCK: a FIFO without a writer must not hang the program
  const int fd = ::open(registerPath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    Close();
    return;
  }
  readRegister(fd);
  ::close(fd);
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
}

// Nothing is drawn and nothing reported: the current record and row stay as they are.
void Save() {
  if (fdist == nullptr) return;
  while (hasNoFile()) FileDialog();
  ReplaceFile(registerPath(), EncodeRegister());
}

void SaveAs() {
  FileDialog();
  Save();
}

// The desktop comes back under the register window even when none is shown.
void Close() {
  DeleteSpisok();
  std::strcpy(fname, "nofiles");
  maxRec = 0;
  curRec = 0;
  puttext(left, top, right + 2, bottom + 1, winscr);
}

// Never over an existing file: NAME.save, then NAME.save.1, NAME.save.2, ...
std::string EmergencySave() {
  if (fdist == nullptr) return {};
  const std::string base = (hasNoFile() ? std::string("tenants") : registerPath()) + ".save";
  const std::string bytes = EncodeRegister();
  for (int n = 0; n < 10000; ++n) {
    const std::string name = n == 0 ? base : base + "." + std::to_string(n);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) return "tenants: the register was saved to " + name;
    unlink(name.c_str());
    break;
  }
  return "tenants: the register could not be saved";
}
