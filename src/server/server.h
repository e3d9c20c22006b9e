// server.h: a register kept on a PostgreSQL server: the connection (made as every libpq
// client makes it, from the user's own settings), the schema, the rights, and reading and
// writing a register whole. Every value reaches the server as a parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "register/register_content.h"

// What went wrong, for the caller's message and for its choice of what to do next.
enum class ServerFailure {
  kNone,
  kUnreachable,  // no connection, or it broke: nothing of the step was applied
  kRefused,      // the server answered, and would not let this role into this database
  kUnanswered,   // it broke after the commit was sent: applied or not, its save id tells
  kNoSchema,     // the database has no schema of ours (server init makes it)
  kNewerSchema,  // made by a newer program
  kNoRegister,   // no register of that name
  kNotGranted,   // the register (or the step) is not granted to this role
  kExists,       // the destination exists and may not be replaced
  kOther,        // the server refused it otherwise (its own message told)
};

struct ServerError {
  ServerFailure kind = ServerFailure::kNone;
  std::string text;  // in the user's language, for "tenants-file: NAME: TEXT"
};

// A register as the server holds it, read in one statement.
struct ServerRegister {
  std::int64_t id = 0;
  std::int64_t version = 0;  // the register's version when it was read
  RegisterContent content;
};

struct ServerRegisterEntry {
  std::string name;
  std::int64_t tenants = 0;
};

// What changed in a register since a version: the rows added or changed (with their ids and
// versions) and the tenants deleted, and the register's count, tail and version now.
struct ServerChanges {
  std::int64_t version = 0;
  bool hasCount = false;
  int count = 0;
  std::string tail;
  struct Row {
    std::int64_t id = 0;
    int position = 0;
    std::string image;  // 96 bytes
    std::int64_t version = 0;
  };
  std::vector<Row> changed;  // by position
  struct Gone {
    std::int64_t tenantId = 0;
    int position = 0;
    std::int64_t version = 0;
  };
  std::vector<Gone> deleted;
};

class ServerConnection {
 public:
  ServerConnection();
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Connects with libpq's own settings (PGSERVICE, PGHOST, ~/.pgpass, ...), adding a
  // connect timeout, a TCP user timeout and keepalives only where those give none. Never
  // asks for a password: a server that wants one not in ~/.pgpass is told as unreachable.
  bool connect(ServerError& error);

  // Makes or brings up the schema; `from` is the version found (0: none).
  bool init(int& from, ServerError& error);
  // The registers this role may see, by name, with their numbers of tenants.
  bool list(std::vector<ServerRegisterEntry>& out, ServerError& error);
  bool grant(const std::string& name, const std::string& role, bool readOnly, ServerError& error);
  bool revoke(const std::string& name, const std::string& role, ServerError& error);

  bool read(const std::string& name, ServerRegister& out, ServerError& error);

  enum class Written { kWritten, kUnchanged, kSavedBefore };
  // Writes `content` as register `name` in one transaction: a new register, or with
  // `replace` one that exists (only its changed rows are touched; the same content changes
  // nothing). `saveId` (a UUID) is recorded with it: a save of that id already applied is
  // not applied again (kSavedBefore).
  bool write(const std::string& name, const RegisterContent& content, bool replace, const std::string& saveId,
             Written& written, ServerError& error);

  // Changes register `name` as it stands, in one transaction with `saveId`: the register is
  // read under its row's lock and given to `edit`, and what edit leaves is written as write()
  // writes it. When edit returns false (its `error` told) nothing is written.
  using Edit = std::function<bool(RegisterContent&, ServerError&)>;
  bool change(const std::string& name, const std::string& saveId, const Edit& edit, Written& written,
              ServerError& error);

  // Only the rows changed after `since` (a version read before), read in one snapshot.
  bool changesSince(const std::string& name, std::int64_t since, ServerChanges& out, ServerError& error);

  // The id `server init` made for this database: what names it for the programs' own
  // files, never the connection settings.
  bool databaseId(std::string& id, ServerError& error);

  // The id and version of register `name` as this role sees it, in one statement; false
  // (kNoRegister, kNotGranted) when it sees none.
  bool registerHead(const std::string& name, std::int64_t& id, std::int64_t& version, ServerError& error);
  // Whether a save of id `saveId` was committed, and then the register it changed and its
  // version right after it.
  bool savedVersion(const std::string& saveId, bool& found, std::int64_t& registerId, std::int64_t& version,
                    ServerError& error);

  // Listens on the one channel every change is notified on. socket() is then waited on
  // with the keyboard (poll); notified() takes what arrived without waiting: the ids of the
  // registers that changed, a hint to fetch changesSince, never data.
  bool listen(ServerError& error);
  int socket() const;
  bool notified(std::vector<std::int64_t>& registerIds, ServerError& error);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A new save id: a random UUID.
std::string NewSaveId();
