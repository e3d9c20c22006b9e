// register_files.h: register files as the program stores them, for the end-to-end tests to
// open.
#pragma once

#include <string>
#include <vector>

// The bytes of a register of tenants with these last names (at most 12 bytes each), every
// other field blank, with its count and DOS line ends.
std::string RegisterWith(const std::vector<std::string>& lastNames);

// A register of `n` tenants named Tenant01, Tenant02, ... (the number modulo 100).
std::string NumberedRegister(int n);
