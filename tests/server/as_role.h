// as_role.h: tenants-file and psql run as a role of the test cluster.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "companion.h"
#include "pg_cluster.h"

// tenants-file run as the server's role `user`.
inline companion::Result As(const std::string& user, const std::vector<std::string>& args) {
  setenv("PGUSER", user.c_str(), 1);
  companion::Result run = companion::Tool(args);
  setenv("PGUSER", pg::kSuperuser, 1);
  return run;
}

// One SQL answer as psql prints it, its lines trimmed of the last line end.
inline std::string Answer(const std::string& user, const std::string& sql) {
  const pg::Sql r = pg::Psql(user, sql);
  EXPECT_EQ(r.status, 0) << sql << "\n" << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
