// pg_cluster.h: a throwaway PostgreSQL cluster for a test binary: made with initdb in a
// temporary folder, listening only on a Unix socket there, started before the first test
// and stopped after the last (also when tests fail). Run as the user nobody when the tests
// run as root, since the server refuses root. The binary's tests talk to it through libpq's
// environment (PGHOST, PGPORT, PGDATABASE, PGUSER), which the cluster sets.
#pragma once

#include <string>

namespace pg {

// The roles the cluster is made with: the superuser, a role that owns the registers'
// databases, and three clerks, none a superuser.
inline constexpr const char* kSuperuser = "postgres";
inline constexpr const char* kAuthority = "authority";
inline constexpr const char* kClerks[] = {"clerk1", "clerk2", "clerk3"};
// A clerk the server asks a password of (kPassword); every other role is trusted on the socket.
inline constexpr const char* kPasswordClerk = "clerk_pw";
inline constexpr const char* kPassword = "s3cret:word";

// The folder that holds the cluster's socket.
const std::string& SocketDir();

struct Sql {
  int status = -1;  // psql's exit status
  std::string out, err;
};
// psql -X -A -t -v ON_ERROR_STOP=1 as `user` on the current PGDATABASE, running `sql`.
Sql Psql(const std::string& user, const std::string& sql);

// A new, empty database owned by kAuthority, made the current PGDATABASE; its name.
std::string UseNewDatabase();

// Stops the cluster with `pg_ctl stop -m immediate`, or starts it again.
bool Stop();
bool Start();

}  // namespace pg
