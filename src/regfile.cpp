// The register file and its commands: open, save, save as, close, and the emergency save.
#include "regfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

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

// ---------------------------------------------------------------- files on disk

namespace {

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
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) return "tenants: the register was saved to " + name;
    unlink(name.c_str());
    break;
  }
  return "tenants: the register could not be saved";
}
