// The recovery copies of unsaved tenants, their names, and the closing line that names them.
#include "recovery.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "filewatch.h"
#include "record.h"
#include "register/i18n.h"
#include "register/named_file.h"
#include "register/recovery_name.h"
#include "register_bytes.h"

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

void keepUnsaved() {
  if (!reg.unsaved || reg.fdist == nullptr) return;
  int error = 0;
  const std::string name = writeCopy(reg.lastFile, error);
  if (name.empty()) {
    reg.keepFailed = true;
    return;
  }
  reg.keptIn.push_back(name);
  reg.unsaved = false;
}

void ForgetRegisterFiles() {
  ForgetFile(reg.noted);
  reg.lastFile.clear();
  reg.keptIn.clear();
  reg.keepFailed = false;
}

std::string RecoveryNote() {
  if (reg.keptIn.empty()) return reg.keepFailed ? std::string("tenants: ") + _("unsaved tenants could not be kept") : "";
  std::string names;
  for (std::size_t i = 0; i < reg.keptIn.size(); ++i) names += (i > 0 ? ", " : "") + reg.keptIn[i];
  return "tenants: " + i18n::Format(reg.keepFailed ? _("unsaved tenants were kept in %s; others could not be kept")
                                                   : _("unsaved tenants were kept in %s"),
                                    {names});
}

std::string EmergencySave() {
  keepUnsaved();
  return RecoveryNote();
}
