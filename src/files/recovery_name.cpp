// Recovery copies and their names: an 8.3 name beside the register.
#include "files/recovery_name.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/cp866.h"
#include "files/named_file.h"
#include "register/server_name.h"

// Builds short names for recovery copies and writes a register's bytes under the first free one.
// WriteRecoveryCopy lists the places to try, asks RecoveryCopyName for one numbered name after
// another and hands each to WriteNamedFile in create-only mode. A name already taken (EEXIST)
// leads to the next number, while another failure leads to the next place.
std::string RecoveryCopyName(const std::string& registerName, int n) {
  if (n < 0 || n >= kRecoveryCopies) return {};
  // one byte a character, as the box counts them
  const std::string name = cp866::fromUtf8(registerName);
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string stem = name.substr(folder.size());
  stem = stem.substr(0, stem.find('.'));
  if (stem.empty()) stem = "tenants";
  char ext[8] = ".sav";
  if (n > 0) std::snprintf(ext, sizeof ext, ".s%02d", n);
  // Four characters are kept for the extension: for "d/register.dat" the folder takes 2 of the 12,
  // so room is 6 and copy 0 is "d/regist.sav".
  const int room = kFileNameChars - static_cast<int>(folder.size()) - 4;
  if (room < 1) return {};
  stem.resize(std::min(stem.size(), static_cast<std::size_t>(std::min(room, 8))));
  return cp866::toUtf8(folder + stem + ext);
}

std::string WriteRecoveryCopy(const std::string& registerName, const std::string& bytes, int& error) {
  mode_t mode = 0666;
  struct stat st {};
  // Execute bits are dropped and the owner gets read and write: a register with 0444 gives 0644.
  if (!registerName.empty() && ::stat(registerName.c_str(), &st) == 0) mode = (st.st_mode & 0666) | 0600;
  struct Place {
    std::string folder, base;
  };
  std::vector<Place> places;
  // a register on the server has no folder: its copy is named as one without a file's
  if (!registerName.empty() && !ServerRegisterName(registerName)) places.push_back({"", registerName});
  places.push_back({"", ""});
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') places.push_back({std::string(home) + "/", ""});
  NamedFileRules rules;
  rules.createOnly = true;
  rules.newMode = mode;
  for (const Place& place : places) {
    for (int n = 0; n < kRecoveryCopies; ++n) {
      const std::string copy = RecoveryCopyName(place.base, n);
      // The room left does not depend on n, so no later number would fit here either.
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
