// The names of recovery copies: an 8.3 name beside the register.
#include "register/recovery_name.h"

#include <algorithm>
#include <cstdio>

#include "register/cp866.h"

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
  const int room = kFileNameChars - static_cast<int>(folder.size()) - 4;
  if (room < 1) return {};
  stem.resize(std::min(stem.size(), static_cast<std::size_t>(std::min(room, 8))));
  return cp866::toUtf8(folder + stem + ext);
}
