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
#include "filewatch.h"
#include "main.h"
#include "register/cp866.h"
#include "register/i18n.h"
#include "register/file_read.h"
#include "register/recovery_name.h"
#include "window.h"

// ---------------------------------------------------------------- the list as a file

std::string EncodeRegister() {
  RegisterEncoder encoder(maxRec);
  for (const CVarsel* r = fdist; r != nullptr; r = r->next) encoder.add(*r);
  return std::move(encoder.bytes());
}

RegisterReader::RegisterReader() : decoder_([this](const TenantRecord& r) { return link(r); }) {
  decoder_.readPastCount();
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
const std::string kNotARegister = cp866::fromUtf8("Это не файл реестра:");
const std::string kMoreThanCounted = cp866::fromUtf8("В файле больше квартиросъемщиков, чем указано:");
const std::string kInsteadOf = cp866::fromUtf8("%zu вместо %d");
const std::string kInterrupted = cp866::fromUtf8("Запись файла была прервана:");
const std::string kGiveBack = cp866::fromUtf8("Вернуть прежнее содержимое? (Y/N)");
const std::string kNotRestored = cp866::fromUtf8("Не удалось вернуть прежнее содержимое файла");

std::string lastFile;              // the file last read or written; copies are named from it
std::vector<std::string> keptIn;   // the recovery copies of this run
bool keepFailed = false;           // unsaved tenants that no copy could take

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

// A name the program made (a copy beside the register), in code page 866 for a box.
std::string shownName(const std::string& path) { return cp866::fromUtf8(path); }

// Writes the register to a file of its own, named as RecoveryCopyName names it from `base`
// (reg.sav, reg.s01, ...), never over an existing file; where that folder takes no new file
// or no name fits there, tenants.sav here, then in the home folder. Every name but the last
// can be typed back into the box as it is returned. A copy is as readable as the register
// it comes from. Returns the name written, or "" with `error` set when none could be.
std::string writeCopy(const std::string& base, int& error) {
  mode_t mode = 0666;
  struct stat st {};
  if (!base.empty() && ::stat(base.c_str(), &st) == 0) mode = (st.st_mode & 0666) | 0600;
  struct Place {
    std::string folder, base;
  };
  std::vector<Place> places;
  if (!base.empty()) places.push_back({"", base});
  places.push_back({"", ""});
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') places.push_back({std::string(home) + "/", ""});
  const std::string bytes = EncodeRegister();
  NamedFileRules rules;
  rules.createOnly = true;
  rules.newMode = mode;
  for (const Place& place : places) {
    for (int n = 0; n < kRecoveryCopies; ++n) {
      const std::string copy = RecoveryCopyName(place.base, n);
      if (copy.empty()) break;
      const std::string name = place.folder + copy;
      if (WriteNamedFile(name, bytes, rules)) return name;
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
  }
  return {};
}

// Another program wrote the register's file since it was noted: ours goes beside it.
void keepChangedElsewhere(const std::string& path) {
  int error = 0;
  const std::string copy = writeCopy(path, error);
  if (!copy.empty()) unsaved = false;
  Relock();
  MessageBox(kError, {kChangedElsewhere, FieldText(fname),
                      copy.empty() ? kNotKept + WriteFailureText(error) : kKeptIn + shownName(copy)});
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

}  // namespace

std::string WriteFailureText(int err) {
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
    case ELOOP: return cp866::fromUtf8("Ссылка принадлежит другому пользователю");
    case EMLINK: return cp866::fromUtf8("Слишком много ссылок подряд");
    case ENOTTY: return cp866::fromUtf8("На месте файла терминал");
    case ENODEV: return cp866::fromUtf8("На месте файла устройство или канал");
    case ENXIO: return cp866::fromUtf8("Канал никто не читает");
    case ETIMEDOUT: return cp866::fromUtf8("Устройство не принимает данные");
    case EPIPE: return cp866::fromUtf8("Читающая программа закрыла канал");
    case ESTALE: return cp866::fromUtf8("Файл подменён во время записи");
    default: return cp866::fromUtf8(std::strerror(err));
  }
}

namespace {

// Loads the register from the file a chunk at a time; reading stops once the count is
// satisfied and the head seen, so trailing bytes or an endless pipe cost nothing. A read
// error (a pipe's writer that stops) ends the data where it stands. The bytes read feed
// `hash`; for a regular file, so do the rest, and `survey` tells what the whole file holds.
// False, the list untouched, when there is nothing to open: a folder, a terminal or a
// device, a FIFO that no program writes to. The file is closed on return, before it is
// locked: closing a descriptor of it would give up the lock.
bool readRegister(const std::string& path, ByteHash& hash, struct stat& st, RegisterSurvey& survey) {
  InputFile in;
  if (!in.open(path)) return false;
  std::uint8_t chunk[65536];
  ssize_t n = in.read(chunk, sizeof chunk);
  if (n < 0 && in.failure() == InputFile::Failure::kNoWriter) return false;
  st = in.status();
  RegisterReader reader;
  for (; n > 0; n = in.read(chunk, sizeof chunk)) {
    hash.feed(chunk, static_cast<std::size_t>(n));
    reader.feed(chunk, static_cast<std::size_t>(n));
    if (!reader.wantsMore() && !in.regular()) break;
  }
  reader.finish();
  survey = reader.survey();
  return true;
}

// A file that holds tenants its count leaves out, or is no register at all, is loaded as
// ever and said so: a save writes only what was loaded.
void tellDamage(const RegisterSurvey& survey) {
  switch (JudgeRegister(survey)) {
    case RegisterVerdict::kNotARegister:
      MessageBox(kWarning, {kNotARegister, FieldText(fname)});
      break;
    case RegisterVerdict::kUncountedTenants: {
      char numbers[64];
      std::snprintf(numbers, sizeof numbers, kInsteadOf.c_str(),
                    static_cast<std::size_t>(survey.counted) + survey.uncounted, survey.counted);
      MessageBox(kWarning, {kMoreThanCounted, numbers});
      break;
    }
    case RegisterVerdict::kRegister: break;
  }
}

// A program that died while writing this file in place left its old bytes kept: the user
// chooses between them and what the file holds now, before it is read.
void offerInterruptedWrite(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !HasInterruptedWrite(st)) return;
  if (AskBox(kWarning, {kInterrupted, FieldText(fname), kGiveBack}) == FALSE) {
    DiscardInterruptedWrite(st);
    return;
  }
  if (!RestoreInterruptedWrite(path, st))
    MessageBox(kError, {kNotRestored, FieldText(fname), WriteFailureText(errno)});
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
  ForgetFile();
  const std::string path = registerPath();
  const bool refused = fname[0] == '\0' || controlInName();
  if (!refused) offerInterruptedWrite(path);
  ByteHash hash;
  struct stat st {};
  RegisterSurvey survey;
  if (refused || !readRegister(path, hash, st, survey)) {
    Close();
    return;
  }
  const bool regular = S_ISREG(st.st_mode);
  lastFile = path;
  long other = 0;
  if (regular) other = NoteFile(path, st, hash.value());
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
    std::vector<std::string> lines = {kOpenElsewhere, FieldText(fname)};
    if (other > 0) lines.emplace_back(process);
    MessageBox(kWarning, lines);
  }
  tellDamage(survey);
}

// Nothing is drawn when the save succeeds: the current record and row stay as they are.
// A register emptied by deletes is written with the count 0; one that never held a tenant
// is not written.
void Save() {
  if (fdist == nullptr && (!unsaved || hasNoFile())) return;
  while (hasNoFile()) FileDialog();
  const std::string path = registerPath();
  if (controlInName()) {
    MessageBox(kError, {kSaveFailed, FieldText(fname), WriteFailureText(EINVAL)});
    return;
  }
  // The write insists on the very file found as noted, so a name swapped in between is
  // taken as another program's change, never written through.
  const bool noted = IsNotedFile(path);
  struct stat seen {};
  if (noted && !StillAsNoted(&seen)) {
    keepChangedElsewhere(path);
    return;
  }
  const std::string bytes = EncodeRegister();
  NamedFileRules rules;
  rules.onPurpose = true;
  rules.expect = noted ? &seen : nullptr;
  struct stat st {};
  if (!WriteNamedFile(path, bytes, rules, &st)) {
    const int err = errno;
    if (noted && err == ESTALE) {
      keepChangedElsewhere(path);
      return;
    }
    NoteAgain(st);
    Relock();
    MessageBox(kError, {kSaveFailed, FieldText(fname), WriteFailureText(err)});
    return;
  }
  // Only a file is noted and locked, as Open notes only a file: a lock held on a FIFO
  // would keep its reader from ever seeing the end.
  if (S_ISREG(st.st_mode))
    NoteFile(path, st, HashOf(bytes));
  else
    ForgetFile();
  lastFile = path;
  unsaved = false;
}

void SaveAs() {
  FileDialog();
  Save();
}

// The desktop comes back under the register window even when none is shown. Unsaved
// tenants are kept in a copy first.
void Close() {
  keepUnsaved();
  ForgetFile();
  lastFile.clear();
  DeleteSpisok();
  std::strcpy(fname, "nofiles");
  maxRec = 0;
  curRec = 0;
  puttext(left, top, right + 2, bottom + 1, winscr);
}

void ForgetRegisterFiles() {
  ForgetFile();
  lastFile.clear();
  keptIn.clear();
  keepFailed = false;
}

std::string RecoveryNote() {
  if (keptIn.empty()) return keepFailed ? std::string("tenants: ") + _("unsaved tenants could not be kept") : "";
  std::string names;
  for (std::size_t i = 0; i < keptIn.size(); ++i) names += (i > 0 ? ", " : "") + keptIn[i];
  return "tenants: " + i18n::Format(keepFailed ? _("unsaved tenants were kept in %s; others could not be kept")
                                               : _("unsaved tenants were kept in %s"),
                                    {names});
}

std::string EmergencySave() {
  keepUnsaved();
  return RecoveryNote();
}
