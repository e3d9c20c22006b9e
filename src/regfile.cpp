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

std::string ToDosLineEnds(std::string_view image) {
  std::string out;
  out.reserve(image.size() + image.size() / 16);
  for (char c : image) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string FromDosLineEnds(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
    out += static_cast<char>(data[i]);
  }
  return out;
}

std::string EncodeRegister() {
  std::string image(2, '\0');
  const auto count = static_cast<std::uint16_t>(maxRec);
  image[0] = static_cast<char>(count & 0xFF);
  image[1] = static_cast<char>(count >> 8);
  std::uint8_t record[kRecordSize];
  for (const CVarsel* r = fdist; r != nullptr; r = r->next) {
    EncodeRecord(*r, record);
    image.append(reinterpret_cast<const char*>(record), kRecordSize);
  }
  return ToDosLineEnds(image);
}

// Records are linked at the tail as they are read: appending through the list head would
// walk it once per record.
bool LoadRegister(const std::uint8_t* data, std::size_t size) {
  const std::string image = FromDosLineEnds(data, size);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
  int count = 0;
  if (image.size() >= 2) count = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
  DeleteSpisok();
  maxRec = 0;
  if (count < 1) return true;
  const std::size_t whole = (image.size() - 2) / kRecordSize;
  const int wanted = static_cast<std::size_t>(count) < whole ? count : static_cast<int>(whole);
  CVarsel* last = nullptr;
  for (int i = 0; i < wanted; ++i) {
    auto* rec = new (std::nothrow) CVarsel{};
    if (rec == nullptr) break;
    DecodeRecord(bytes + 2 + kRecordSize * static_cast<std::size_t>(i), *rec);
    rec->prev = last;
    if (last == nullptr) {
      fdist = rec;
    } else {
      last->next = rec;
    }
    last = rec;
    ++maxRec;
  }
  dist = fdist;
  return maxRec == count;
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

// Reads at most `limit` bytes; a read error ends the data where it stands.
std::vector<std::uint8_t> readUpTo(int fd, std::size_t limit) {
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[65536];
  while (data.size() < limit) {
    const std::size_t want = std::min(sizeof chunk, limit - data.size());
    const ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  return data;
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
  std::uint8_t under[1024];
  const int l = 15, t = 7, r = 50, b = 11;
  gettext(l, t, r + 2, b + 1, under);
  textcolor(15);
  textbackground(7);
  DrawBox("Open a file", l, t, r, b, TRUE);
  cprint(17, 9, "~F~ile name:");
  textcolor(15);
  textbackground(1);
  gotoxy(30, 9);
  cputs("                   ");
  getstring(30, 9, fname, 12);
  puttext(l, t, r + 2, b + 1, under);
}

void Open() {
  FileDialog();
  const int fd = ::open(registerPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Close();
    return;
  }
  const std::vector<std::uint8_t> data = readUpTo(fd, kMaxRegisterFile);
  ::close(fd);
  LoadRegister(data.data(), data.size());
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
