// schema.h: the tables, policies and functions of the register on a server, as the steps
// that bring a database's schema from one version to the next.
#pragma once

#include <string>
#include <vector>

// The schema every register on the server lives in, and the one channel its changes are
// notified on (the payload a register's id, a hint only).
inline constexpr const char* kSchemaName = "tenants";
inline constexpr const char* kChangeChannel = "tenants_changed";

// The SQL of each step: the first makes version 1 in an empty schema; step k brings version
// k to k + 1. The version this program writes and reads is their number.
const std::vector<std::string>& SchemaSteps();
