// Where unsaved tenants go when the register is dropped, and the closing line that says so.
#include "program/4_commands/keep_unsaved.h"

#include <cstddef>

#include "program/3_lists/journaling.h"
#include "program/3_lists/record.h"
#include "base/i18n.h"
#include "files/recovery_name.h"
#include "program/3_lists/list_bytes.h"
#include "program/3_lists/storage_of.h"

// Unsaved tenants are kept in one of two ways: LeaveJournal is tried first, and only when it
// returns false is the whole list encoded into a recovery copy. Each copy's outcome gathers in
// `keptIn` and `keepFailed`, which RecoveryNote turns into text and ForgetRegisterFiles clears, so
// several registers dropped in one run are told together.
std::string writeCopy(Register& reg, const std::string& base, int& error) {
  return WriteRecoveryCopy(base, EncodeRegister(reg), error);
}

void keepUnsaved(Register& reg) {
  if (LeaveJournal(reg)) {
    reg.unsaved = false;
    return;
  }
  if (!reg.unsaved || reg.fdist == nullptr) return;
  int error = 0;
  const std::string name = writeCopy(reg, reg.lastFile, error);
  // `unsaved` stays set here, so a later call tries again while the list still stands.
  if (name.empty()) {
    reg.keepFailed = true;
    return;
  }
  reg.keptIn.push_back(name);
  reg.unsaved = false;
}

void ForgetRegisterFiles(Register& reg) {
  UseStorage(reg, nullptr);
  ForgetJournal(reg);
  reg.lastFile.clear();
  reg.keptIn.clear();
  reg.keepFailed = false;
}

std::string RecoveryNote(Register& reg) {
  std::string lines = JournalNote(reg);
  if (reg.keptIn.empty() && !reg.keepFailed) return lines;
  if (!lines.empty()) lines += "\n";
  // With no names, only `keepFailed` can have led past the return above.
  if (reg.keptIn.empty()) return lines + "tenants: " + _("unsaved tenants could not be kept");
  std::string names;
  // Copies "a" and "b" read "a, b".
  for (std::size_t i = 0; i < reg.keptIn.size(); ++i) names += (i > 0 ? ", " : "") + reg.keptIn[i];
  return lines + "tenants: " +
         i18n::Format(reg.keepFailed ? _("unsaved tenants were kept in %s; others could not be kept")
                                     : _("unsaved tenants were kept in %s"),
                      {names});
}

std::string EmergencySave(Register& reg) {
  keepUnsaved(reg);
  // the register is closed as a quit closes it: its open-register file goes with it
  if (reg.storage != nullptr) reg.storage->forget();
  return RecoveryNote(reg);
}
