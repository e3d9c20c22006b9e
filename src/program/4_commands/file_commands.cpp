// The register file commands (open, save, save as, close) and the boxes they show.
#include "program/4_commands/file_commands.h"
#include "program/4_commands/program.h"
#include "program/4_commands/commands.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program/1_screen/common.h"
#include "console/console.h"
#include "program/3_lists/file_dialog.h"
#include "program/3_lists/filewatch.h"
#include "program/3_lists/journaling.h"
#include "program/4_commands/merge.h"
#include "program/3_lists/record.h"
#include "program/4_commands/keep_unsaved.h"
#include "base/cp866.h"
#include "files/file_read.h"
#include "base/i18n.h"
#include "files/named_file.h"
#include "register/register_file.h"
#include "register/tenant_record.h"
#include "files/writer_lock.h"
#include "program/3_lists/list_bytes.h"
#include "program/3_lists/row24.h"
#include "program/2_windows/window.h"
#include "program/1_screen/write_failure.h"

namespace {

const std::string kSaveFailed = cp866::fromUtf8("Не удалось сохранить реестр в файл");
const std::string kOpenElsewhere = cp866::fromUtf8("Реестр уже открыт в другой программе");
const std::string kBothMayWork = cp866::fromUtf8("Работать можно обоим: записи (F2) объединяются");
const std::string kProcess = cp866::fromUtf8("(процесс %ld)");
const std::string kNotARegister = cp866::fromUtf8("Это не файл реестра:");
const std::string kMoreThanCounted = cp866::fromUtf8("В файле больше квартиросъемщиков, чем указано:");
const std::string kInsteadOf = cp866::fromUtf8("%zu вместо %d");
const std::string kInterrupted = cp866::fromUtf8("Запись файла была прервана:");
const std::string kGiveBack = cp866::fromUtf8("Вернуть прежнее содержимое? (Y/N)");
const std::string kNotRestored = cp866::fromUtf8("Не удалось вернуть прежнее содержимое файла");
const std::string kNotWrittenOver = cp866::fromUtf8("Это не файл реестра: он не перезаписывается");

// Loads the register from the file a chunk at a time; reading stops once the count is
// satisfied and the head seen, so trailing bytes or an endless pipe cost nothing. A read
// error (a pipe's writer that stops) ends the data where it stands. The bytes read feed
// `hash`; for a regular file, so do the rest, and `survey` tells what the whole file holds.
// False, the list untouched, when there is nothing to open: a folder, a terminal or a
// device, a FIFO that no program writes to. The file is closed on return, before it is
// locked: closing a descriptor of it would give up the lock.
bool readRegister(Register& reg, const std::string& path, ByteHash& hash, struct stat& st, RegisterSurvey& survey) {
  InputFile in;
  if (!in.open(path)) return false;
  std::uint8_t chunk[65536];
  ssize_t n = in.read(chunk, sizeof chunk);
  if (n < 0 && in.failure() == InputFile::Failure::kNoWriter) return false;
  st = in.status();
  RegisterReader reader(reg);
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
void tellDamage(Program& p, const RegisterSurvey& survey) {
  Register& reg = p.reg;
  switch (JudgeRegister(survey)) {
    case RegisterVerdict::kNotARegister:
      MessageBox(p.waits, WarningCaption(), {kNotARegister, FieldText(reg.fname)});
      break;
    case RegisterVerdict::kUncountedTenants: {
      char numbers[64];
      std::snprintf(numbers, sizeof numbers, kInsteadOf.c_str(),
                    static_cast<std::size_t>(survey.counted) + survey.uncounted, survey.counted);
      MessageBox(p.waits, WarningCaption(), {kMoreThanCounted, numbers});
      break;
    }
    case RegisterVerdict::kRegister: break;
  }
}

// A file found to be no register is one a save never writes over; a register found at one
// of them later (written there since) is one again.
void noteVerdict(Register& reg, const struct stat& st, RegisterVerdict verdict) {
  auto& files = reg.notRegisters;
  const std::pair<dev_t, ino_t> file{st.st_dev, st.st_ino};
  const auto at = std::find(files.begin(), files.end(), file);
  if (verdict == RegisterVerdict::kNotARegister && at == files.end()) files.push_back(file);
  if (verdict != RegisterVerdict::kNotARegister && at != files.end()) files.erase(at);
}

// Whether `path` leads (links followed) to a file an Open found to be no register.
bool leadsToNoRegister(Register& reg, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::pair<dev_t, ino_t> file{st.st_dev, st.st_ino};
  return std::find(reg.notRegisters.begin(), reg.notRegisters.end(), file) != reg.notRegisters.end();
}

// The save's name leads to a file that was found to be no register: the name is asked for
// as Save As asks, row 24 saying why. True when the name typed leads elsewhere; a name left
// as it was saves nothing, and a box says so once.
bool nameAwayFromNoRegister(Program& p) {
  Register& reg = p.reg;
  if (!leadsToNoRegister(reg, registerPath(reg))) return true;
  SetRow24Note(reg, p.menus, p.loop, FieldText(reg.fname) + cp866::fromUtf8(" не файл реестра: введите другое имя для записи"));
  do FileDialog(reg, p.waits);
  while (hasNoFile(reg));
  if (!leadsToNoRegister(reg, registerPath(reg))) return true;
  MessageBox(p.waits, ErrorCaption(), {kSaveFailed, FieldText(reg.fname), kNotWrittenOver});
  return false;
}

// Row 24 after a save: the name and the tenants written.
void tellSaved(Program& p) {
  Register& reg = p.reg;
  SetRow24Note(reg, p.menus, p.loop, cp866::fromUtf8("Записано: ") + FieldText(reg.fname) + ", " + TenantsCounted(reg.maxRec));
}

// A program that died while writing this file in place left its old bytes kept: the user
// chooses between them and what the file holds now, before it is read.
void offerInterruptedWrite(Program& p, const std::string& path) {
  Register& reg = p.reg;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !HasInterruptedWrite(st)) return;
  if (AskBox(p.waits, WarningCaption(), {kInterrupted, FieldText(reg.fname), kGiveBack}) == FALSE) {
    DiscardInterruptedWrite(st);
    return;
  }
  if (!RestoreInterruptedWrite(path, st))
    MessageBox(p.waits, ErrorCaption(), {kNotRestored, FieldText(reg.fname), WriteFailureText(errno)});
}

}  // namespace

void Open(Program& p) {
  FileDialog(p.reg, p.waits);
  OpenRegister(p);
}

void OpenRegister(Program& p) {
  Register& reg = p.reg;
  keepUnsaved(reg);
  ForgetFile(reg.noted);
  const std::string path = registerPath(reg);
  const bool refused = reg.fname[0] == '\0' || controlInName(reg);
  if (!refused) offerInterruptedWrite(p, path);
  ByteHash hash;
  struct stat st {};
  RegisterSurvey survey;
  if (refused || !readRegister(reg, path, hash, st, survey)) {
    Close(p);
    return;
  }
  const bool regular = S_ISREG(st.st_mode);
  reg.lastFile = path;
  long other = 0;
  if (regular) other = NoteFile(reg.noted, path, st, hash.value());
  ShowFromFirst(reg);
  if (other != 0) {
    char process[64] = "";
    if (other > 0) std::snprintf(process, sizeof process, kProcess.c_str(), other);
    std::vector<std::string> lines = {kOpenElsewhere, FieldText(reg.fname)};
    if (other > 0) lines.emplace_back(process);
    lines.push_back(kBothMayWork);
    MessageBox(p.waits, WarningCaption(), lines);
  }
  noteVerdict(reg, st, JudgeRegister(survey));
  tellDamage(p, survey);
  OfferJournals(reg, p.waits);
}

// A save that succeeds changes nothing on screen but row 24, which tells it until the next
// key: the current record and row stay as they are. A name that leads to a file an Open
// found to be no register is never written over (nameAwayFromNoRegister).
// A register emptied by deletes is written with the count 0; one that never held a tenant
// is not written. The check of the file and the write are made under the writers' lock;
// a file another program saved since is merged with (SaveOverTheirs), one it removed is
// written anew.
void Save(Program& p) {
  Register& reg = p.reg;
  if (reg.fdist == nullptr && (!reg.unsaved || hasNoFile(reg))) return;
  while (hasNoFile(reg)) FileDialog(reg, p.waits);
  if (!nameAwayFromNoRegister(p)) return;
  const std::string path = registerPath(reg);
  if (controlInName(reg)) {
    MessageBox(p.waits, ErrorCaption(), {kSaveFailed, FieldText(reg.fname), WriteFailureText(EINVAL)});
    return;
  }
  WriterLock lock;
  if (!lock.take(path)) {
    MessageBox(p.waits, ErrorCaption(), {kSaveFailed, FieldText(reg.fname), WriteFailureText(EWOULDBLOCK)});
    return;
  }
  // The write insists on the very file found as noted, so a name swapped in between is
  // taken as another program's change, never written through.
  const bool noted = IsNotedFile(reg.noted, path);
  struct stat seen {};
  const NotedState state = noted ? CheckNoted(reg.noted, &seen) : NotedState::kAsNoted;
  if (state == NotedState::kChanged) {
    if (SaveOverTheirs(p, path, lock)) tellSaved(p);
    return;
  }
  NamedFileRules rules;
  rules.onPurpose = true;
  rules.expect = noted && state == NotedState::kAsNoted ? &seen : nullptr;
  struct stat st {};
  std::uint64_t hash = 0;
  // the journal tells the save, with the hash of its bytes, before the file takes them
  if (!WriteRegister(reg, path, rules, &st, hash, [&path, &reg](std::uint64_t h) { JournalSaving(reg, h, path); })) {
    const int err = errno;
    if (rules.expect != nullptr && err == ESTALE) {
      if (SaveOverTheirs(p, path, lock)) tellSaved(p);
      return;
    }
    lock.release();
    NoteAgain(reg.noted, st, hash);
    Relock(reg.noted);
    MessageBox(p.waits, ErrorCaption(), {kSaveFailed, FieldText(reg.fname), WriteFailureText(err)});
    return;
  }
  // what the window showed of other programs' saves is told as the merge it is part of
  const TheirsShown shown = reg.shown;
  NoteWritten(reg, path, st, hash);
  if (noted && shown.any()) TellTheirSaves(p, shown);
  tellSaved(p);
}

void SaveAs(Program& p) {
  FileDialog(p.reg, p.waits);
  Save(p);
}

// The desktop comes back under the register window even when none is shown. Unsaved
// tenants are kept in a copy first.
void Close(Program& p) {
  Register& reg = p.reg;
  SavedScreens& saved = p.saved;
  keepUnsaved(reg);
  ForgetFile(reg.noted);
  reg.lastFile.clear();
  DeleteSpisok(reg);
  std::strcpy(reg.fname, "nofiles");
  reg.path.clear();
  reg.maxRec = 0;
  reg.curRec = 0;
  puttext(win.left, win.top, win.right + 2, win.bottom + 1, saved.winscr);
}
