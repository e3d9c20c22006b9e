// fixture.h: registers of many tenants for the benchmarks, and their temporary directories.
#pragma once

#include <string>
#include <vector>

#include "register/tenant_record.h"

namespace bench {

// Tenant n's texts in UTF-8, as they show on screen.
std::string LastName(int n);
std::string FirstName(int n);
std::string Patronymic(int n);
std::string Address(int n);

// Tenant n as the benchmarks' registers hold it: its texts, all three services, their tariffs.
TenantRecord Tenant(int n);

// The bytes of a register file of `count` tenants (tenant 1 first), through the program's
// own record image and line-end translation; and of the tenants numbered `numbers`.
std::string RegisterBytes(int count);
std::string RegisterBytesOf(const std::vector<int>& numbers);

void WriteFile(const std::string& path, const std::string& bytes);

// Commits what the file system holds of earlier writes before a timed one: a rename left
// unsynced (as the plain references leave theirs) is otherwise committed by the next fsync,
// whoever makes it, and its time counted there.
void Settle(const std::string& dir);

// A fresh directory under the system's temporary directory, removed by RemoveDir.
std::string MakeTempDir();
void RemoveDir(const std::string& dir);

}  // namespace bench
