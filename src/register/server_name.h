// server_name.h: how a register on a PostgreSQL server is named wherever a register is
// named: "pg:NAME", NAME 1 to 9 characters of code page 866's letters, digits, '_' and '-'.
// Any other name, "./pg:x" among them, is a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The prefix that marks a server register.
inline constexpr std::string_view kServerPrefix = "pg:";
// The most characters of a server register's NAME: "pg:NAME" fits a 12-character name box.
inline constexpr std::size_t kServerNameMost = 9;

// Whether `path` names a register on the server; NAME in UTF-8 when it does.
std::optional<std::string> ServerRegisterName(std::string_view path);

// Whether `name` (UTF-8, without the prefix) is a register's NAME on the server.
bool IsServerRegisterName(std::string_view name);
