// register_files.h: register files as the program stores them, for tests to open, and the
// tenants read back from one.
#pragma once

#include <string>
#include <vector>

#include "register/tenant_record.h"

// The bytes of a register file of these records: its count, their images, DOS line ends,
// put together here rather than by the program's encoder, so that a file a test opens does
// not rest on the code under test.
std::string RegisterFile(const std::vector<TenantRecord>& records);

// The bytes of a register of tenants with these last names (at most 12 bytes each), every
// other field blank, with its count and DOS line ends.
std::string RegisterWith(const std::vector<std::string>& lastNames);

// A register of `n` tenants named Tenant01, Tenant02, ... (the number modulo 100).
std::string NumberedRegister(int n);

// A register of three records whose bytes run through every value, line ends as they fall:
// no NUL in many of the texts.
std::string AllByteValues();

// The last names of the tenants of the register file at `path`, as the chunked reader reads
// them: those of its whole records, in order.
std::vector<std::string> LastNamesIn(const std::string& path);
