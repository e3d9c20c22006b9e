// Telling a register on the server from a file by its name.
#include "register/server_name.h"

#include "base/cp866.h"

namespace {

// A letter of code page 866: Latin, the Russian alphabet with Ё, and the letters of
// 0xF2-0xF7 (Є є Ї ї Ў ў).
bool IsLetter866(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= 0x80 && b <= 0xAF) ||
         (b >= 0xE0 && b <= 0xF7);
}

}  // namespace

bool IsServerRegisterName(std::string_view name) {
  const std::string bytes = cp866::fromUtf8(name);
  // a character that code page 866 lacks (or invalid UTF-8) is dropped by the conversion
  if (bytes.empty() || bytes.size() > kServerNameMost || cp866::toUtf8(bytes) != name) return false;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!IsLetter866(b) && !(b >= '0' && b <= '9') && b != '_' && b != '-') return false;
  }
  return true;
}

std::optional<std::string> ServerRegisterName(std::string_view path) {
  if (path.substr(0, kServerPrefix.size()) != kServerPrefix) return std::nullopt;
  const std::string_view name = path.substr(kServerPrefix.size());
  if (!IsServerRegisterName(name)) return std::nullopt;
  return std::string(name);
}
