// fault_shim.h: the environment that gives a built program a fault from outside, through the
// preloaded library of fault_shim.cpp (whose path the build gives as FAULT_SHIM).
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// The `at`-th call `call` on a file whose name ends in `name` ("" for any) does `act`: "kill",
// "tear" or an errno's name (see fault_shim.cpp).
inline std::vector<std::pair<std::string, std::string>> FaultAt(const std::string& call, const std::string& name,
                                                                 int at, const std::string& act) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"LD_PRELOAD", FAULT_SHIM},      {"FAULT_SHIM_CALL", call}, {"FAULT_SHIM_AT", std::to_string(at)},
      {"FAULT_SHIM_DO", act}};
  if (!name.empty()) env.emplace_back("FAULT_SHIM_NAME", name);
#ifdef FAULT_SHIM_ASAN_OPTIONS
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                                       FAULT_SHIM_ASAN_OPTIONS);
#endif
  return env;
}
