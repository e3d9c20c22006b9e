// The register file commands (open, save, save as, close) and the boxes they show.
#include "program/4_commands/file_commands.h"
#include "program/4_commands/program.h"
#include "program/4_commands/commands.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "program/1_screen/common.h"
#include "console/console.h"
#include "program/3_lists/file_dialog.h"
#include "program/3_lists/journaling.h"
#include "program/4_commands/merge.h"
#include "program/3_lists/record.h"
#include "program/4_commands/keep_unsaved.h"
#include "base/cp866.h"
#include "base/i18n.h"
#include "register/register_file.h"
#include "register/tenant_record.h"
#include "program/3_lists/list_bytes.h"
#include "program/3_lists/storage_of.h"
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
const std::string kNotOpened = cp866::fromUtf8("Не удалось открыть реестр");
const std::string kNotWrittenOver = cp866::fromUtf8("Это не файл реестра: он не перезаписывается");

// Loads the register from its storage as the bytes arrive: the list is emptied once there
// is something to read, and each record linked as soon as it is whole. False, the list
// untouched, when there is nothing to open.
bool readRegister(Register& reg, RegisterStorage& storage, const std::string& path, StorageRead& read,
                  RegisterSurvey& survey) {
  std::optional<RegisterReader> reader;
  read = storage.read(path, [&reader, &reg](const std::uint8_t* data, std::size_t size) {
    if (!reader) reader.emplace(reg);
    reader->feed(data, size);
    return reader->wantsMore();
  });
  if (!read.opened) return false;
  if (!reader) reader.emplace(reg);
  reader->finish();
  survey = reader->survey();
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

// The save's name leads to a file that was found to be no register: the name is asked for
// as Save As asks, row 24 saying why. True when the name typed leads elsewhere; a name left
// as it was saves nothing, and a box says so once.
bool nameAwayFromNoRegister(Program& p) {
  Register& reg = p.reg;
  if (!StorageFor(reg, registerPath(reg)).refusesWrite(registerPath(reg))) return true;
  SetRow24Note(reg, p.menus, p.loop, FieldText(reg.fname) + cp866::fromUtf8(" не файл реестра: введите другое имя для записи"));
  do FileDialog(reg, p.waits);
  while (hasNoFile(reg));
  if (!StorageFor(reg, registerPath(reg)).refusesWrite(registerPath(reg))) return true;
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
void offerInterruptedWrite(Program& p, RegisterStorage& storage, const std::string& path) {
  Register& reg = p.reg;
  const auto giveBack = [&p, &reg] {
    return AskBox(p.waits, WarningCaption(), {kInterrupted, FieldText(reg.fname), kGiveBack}) != FALSE;
  };
  if (!storage.settleInterruptedWrite(path, giveBack))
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
  Storage(reg).forget();
  const std::string path = registerPath(reg);
  RegisterStorage& storage = StorageFor(reg, path);
  const bool refused = reg.fname[0] == '\0' || controlInName(reg);
  if (!refused) offerInterruptedWrite(p, storage, path);
  StorageRead read;
  RegisterSurvey survey;
  if (refused || !readRegister(reg, storage, path, read, survey)) {
    if (read.error != 0) MessageBox(p.waits, ErrorCaption(), {kNotOpened, FieldText(reg.fname), ReadFailureText(read.error)});
    Close(p);
    return;
  }
  reg.lastFile = path;
  const long other = read.otherHolder;
  ShowFromFirst(reg);
  if (other != 0) {
    char process[64] = "";
    if (other > 0) std::snprintf(process, sizeof process, kProcess.c_str(), other);
    std::vector<std::string> lines = {kOpenElsewhere, FieldText(reg.fname)};
    if (other > 0) lines.emplace_back(process);
    lines.push_back(kBothMayWork);
    MessageBox(p.waits, WarningCaption(), lines);
  }
  storage.judged(JudgeRegister(survey));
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
  RegisterStorage& storage = StorageFor(reg, path);
  if (!storage.lockWriters(path)) {
    MessageBox(p.waits, ErrorCaption(), {kSaveFailed, FieldText(reg.fname), WriteFailureText(EWOULDBLOCK)});
    return;
  }
  const SavedSince since = storage.savedSince(path);
  if (since == SavedSince::kYes) {
    if (SaveOverTheirs(p, path)) tellSaved(p);
    return;
  }
  // the journal tells the save, with the hash of its bytes, before the register takes them
  const StorageWrite written = storage.write(path, reg.maxRec, ListRecords(reg),
                                             [&reg](std::uint64_t h, const std::string& savedAs) {
                                               JournalSaving(reg, h, savedAs);
                                             });
  if (!written.written) {
    if (written.theirsMeanwhile) {
      if (SaveOverTheirs(p, path)) tellSaved(p);
      return;
    }
    storage.writeFailed();
    MessageBox(p.waits, ErrorCaption(), {kSaveFailed, FieldText(reg.fname), WriteFailureText(written.error)});
    return;
  }
  // what the window showed of other programs' saves is told as the merge it is part of,
  // once the writers' lock is given up (NoteWritten)
  const TheirsShown shown = reg.shown;
  NoteWritten(reg, path);
  if (since != SavedSince::kNotBase && shown.any()) TellTheirSaves(p, shown);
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
  Storage(reg).forget();
  reg.lastFile.clear();
  DeleteSpisok(reg);
  std::strcpy(reg.fname, "nofiles");
  reg.path.clear();
  reg.maxRec = 0;
  reg.curRec = 0;
  puttext(win.left, win.top, win.right + 2, win.bottom + 1, saved.winscr);
}
