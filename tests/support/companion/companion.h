// companion.h: running the built tenants-file in a test, in a directory of the test's own,
// and registers made as the program's entry makes them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "register/tenant_record.h"

namespace companion {

// What a run of tenants-file gave.
using Result = files::Ran;

// Runs tenants-file with `args` in the current directory, `input` on its standard input;
// `binary` names another copy of it than the build's.
Result Tool(const std::vector<std::string>& args, const std::string& input = "", const std::string& binary = "");

// The same run inside the test's process, for many runs on many files: what it prints to
// its standard output and error is captured. It reads no standard input.
Result InProcess(const std::vector<std::string>& args);

// A tenant as typed: texts in UTF-8, the answers and the tariffs.
struct Tenant {
  std::string last, first, middle, addr;
  bool gas = false, water = false, light = false;
  std::string gasTariff, waterTariff, lightTariff;
};

// The record the program's entry makes of `t`: the blank record, the texts typed over it,
// the services and the sum derived.
TenantRecord Entered(const Tenant& t);

// A register file's bytes holding these tenants.
std::string RegisterOf(const std::vector<Tenant>& tenants);
std::string RegisterOf(const std::vector<TenantRecord>& records);

// Tenant number i (from 1): "Фамилия<i>" "Имя<i>" "Отчество<i>" "ул. Мира, <i>", gas and
// water at tariffs i and 2i.
Tenant Numbered(int i);

using files::Entries;
using files::ReadFile;
using files::WriteFile;
std::string Utf8(const std::string& cp866);
std::string Cp866(const std::string& utf8);

// Each test runs in a fresh temporary directory with a state folder of its own.
using files::InTempDir;

}  // namespace companion
