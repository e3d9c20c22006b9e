// The connection to the server and the register's statements, each value a parameter.
#include "server/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "base/i18n.h"
#include "files/syscalls.h"
#include "server/libpq.h"
#include "server/schema.h"

namespace {

// Where the user's settings give none: a server that does not answer is given up within
// seconds, also one that goes away under an open connection.
const std::pair<const char*, const char*> kLiveness[] = {
    {"connect_timeout", "5"},    {"tcp_user_timeout", "10000"}, {"keepalives", "1"},
    {"keepalives_idle", "10"},   {"keepalives_interval", "3"},  {"keepalives_count", "3"},
};

// libpq's default would ask for a key's passphrase on the terminal.
int NoPassphrase(char*, int, PGconn*) { return 0; }

void DropNotice(void*, const char*) {}

std::string FirstLine(const char* text) {
  std::string s = text != nullptr ? text : "";
  const std::size_t end = s.find('\n');
  if (end != std::string::npos) s.resize(end);
  return s;
}

std::uint64_t BigEndian(const char* p, int size) {
  std::uint64_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

}  // namespace

// One statement's result, cleared when it goes.
class Result {
 public:
  Result(const LibPq* pq, PGresult* r) : pq_(pq), r_(r) {}
  ~Result() {
    if (r_ != nullptr) pq_->clear(r_);
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return r_; }
  bool ok() const {
    const ExecStatusType s = r_ != nullptr ? pq_->resultStatus(r_) : PGRES_FATAL_ERROR;
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  int rows() const { return pq_->ntuples(r_); }
  bool null(int row, int col) const { return pq_->getisnull(r_, row, col) != 0; }
  std::string text(int row, int col) const {
    return std::string(pq_->getvalue(r_, row, col), static_cast<std::size_t>(pq_->getlength(r_, row, col)));
  }
  std::int64_t integer(int row, int col) const {  // a binary int2, int4 or int8
    const int size = pq_->getlength(r_, row, col);
    const std::uint64_t v = BigEndian(pq_->getvalue(r_, row, col), size);
    if (size == 2) return static_cast<std::int16_t>(v);
    if (size == 4) return static_cast<std::int32_t>(v);
    return static_cast<std::int64_t>(v);
  }
  long affected() const { return std::strtol(pq_->cmdTuples(r_), nullptr, 10); }
  std::string sqlState() const {
    const char* s = r_ != nullptr ? pq_->resultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
    return s != nullptr ? s : "";
  }
  std::string message() const {
    const char* s = r_ != nullptr ? pq_->resultErrorField(r_, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return s != nullptr ? s : "";
  }

 private:
  const LibPq* pq_;
  PGresult* r_;
};

// A register whole, by its name, in one statement: its row first (its id, count, tail and
// version), then its tenants' images in their order, 512 to a row: a row for each image
// costs the client more than the server takes to send them, and one aggregate of them all
// is sorted and built whole before the first byte goes.
constexpr const char* kReadRegister =
    "SELECT 0 AS part, r.id, r.count, r.tail, r.version FROM tenants.registers r WHERE r.name = $1"
    " UNION ALL"
    " SELECT 1 + (t.position - 1) / 512, NULL, NULL, string_agg(t.image, ''::bytea ORDER BY t.position), NULL"
    "   FROM tenants.tenants t JOIN tenants.registers r ON r.id = t.register_id WHERE r.name = $1 GROUP BY 1"
    " ORDER BY 1";

// The register of kReadRegister's rows; false when there are none (no register seen).
bool TakeRegister(const Result& r, ServerRegister& out) {
  if (r.rows() == 0 || r.integer(0, 0) != 0) return false;
  out.id = r.integer(0, 1);
  out.content.hasCount = !r.null(0, 2);
  out.content.count = out.content.hasCount ? static_cast<int>(r.integer(0, 2)) : 0;
  out.content.tail = r.text(0, 3);
  out.version = r.integer(0, 4);
  out.content.images.clear();
  for (int i = 1; i < r.rows(); ++i) out.content.images += r.text(i, 3);
  return true;
}

struct ServerConnection::Impl {
  const LibPq* pq = nullptr;
  PGconn* conn = nullptr;

  // A parameter: text, or bytes sent as they are.
  struct Param {
    std::string value;
    bool binary = false;
    bool null = false;
  };

  std::unique_ptr<Result> exec(const char* sql, const std::vector<Param>& params = {}, bool binaryResult = false) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
      values.push_back(p.null ? nullptr : p.value.data());
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(p.binary ? 1 : 0);
    }
    return std::make_unique<Result>(
        pq, pq->execParams(conn, sql, static_cast<int>(params.size()), nullptr, values.data(), lengths.data(),
                           formats.data(), binaryResult ? 1 : 0));
  }

  // The failure of a statement, as the caller tells it.
  bool fail(const Result& r, ServerError& error) {
    const std::string state = r.sqlState();
    if (pq->status(conn) != CONNECTION_OK || state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) {
      error = {ServerFailure::kUnreachable,
               i18n::Format(_("the server cannot be reached: %s"), {FirstLine(pq->errorMessage(conn))})};
    } else if (state == "42501") {
      error = {ServerFailure::kNotGranted, _("not granted to you on the server")};
    } else if (state == "3F000" || state == "42P01" || state == "42883") {
      error = {ServerFailure::kNoSchema,
               _("the database holds no registers ('tenants-file server init' makes their tables)")};
    } else if (state == "23505") {  // made at the same moment by another writer
      error = {ServerFailure::kExists, _("exists; --force replaces it")};
    } else if (state == "P0002") {
      error = {ServerFailure::kNoRegister, _("no such register on the server")};
    } else if (state == "42704") {
      error = {ServerFailure::kOther, _("no such role on the server")};
    } else {
      error = {ServerFailure::kOther, i18n::Format(_("the server refused it: %s"), {r.message()})};
    }
    return false;
  }

  bool run(const char* sql, ServerError& error, const std::vector<Param>& params = {}) {
    const auto r = exec(sql, params);
    return r->ok() || fail(*r, error);
  }

  void rollback() {
    if (pq->transactionStatus(conn) != PQTRANS_IDLE) exec("ROLLBACK");
  }

  // A register this role does not see: one not granted to it, or none of that name.
  bool missing(const std::string& name, ServerError& error) {
    const auto exists = exec("SELECT tenants.register_exists($1)::text", {{name}});
    if (exists->ok() && exists->rows() == 1 && exists->text(0, 0) == "true")
      error = {ServerFailure::kNotGranted, _("not granted to you on the server")};
    else
      error = {ServerFailure::kNoRegister, _("no such register on the server")};
    return false;
  }

  // A step of a write refused: the transaction ended, and a register this role may read but
  // not change told as such.
  bool failWrite(const Result& r, const std::string& name, ServerError& error) {
    fail(r, error);
    rollback();
    if (error.kind != ServerFailure::kNotGranted) return false;
    const auto seen = exec("SELECT 1 FROM tenants.registers WHERE name = $1", {{name}});
    if (seen->ok() && seen->rows() > 0) error.text = _("granted to you for reading only");
    return false;
  }

  // Begins a write: the register's row locked first (the same save sent twice at once waits
  // here for the first, and then finds it in saves), and whether this save is there already
  // (then the transaction is ended, `written` told). `id` is empty when this role sees no
  // register `name`.
  enum class Locked { kFailed, kSavedBefore, kHeld };
  Locked lock(const std::string& name, const std::string& saveId, std::string& id,
              ServerConnection::Written& written, ServerError& error) {
    // a write of ours left open by a connection that broke is ended by the server within
    // seconds, so that the write sent again does not wait for its lock until TCP gives up
    const Result begun(pq, pq->exec(conn, "BEGIN; SET LOCAL idle_in_transaction_session_timeout = '10s'"));
    if (!begun.ok()) {
      fail(begun, error);
      rollback();
      return Locked::kFailed;
    }
    const auto found = exec("SELECT id FROM tenants.registers WHERE name = $1 FOR UPDATE", {{name}});
    if (!found->ok()) return (failWrite(*found, name, error), Locked::kFailed);
    const auto saved = exec("SELECT 1 FROM tenants.saves WHERE id = $1::uuid", {{saveId}});
    if (!saved->ok()) return (failWrite(*saved, name, error), Locked::kFailed);
    id = found->rows() > 0 ? found->text(0, 0) : "";
    if (saved->rows() == 0) return Locked::kHeld;
    rollback();
    written = ServerConnection::Written::kSavedBefore;
    return Locked::kSavedBefore;
  }

  // Ends a write begun by lock(): the register `id` (just `made`, or its count and tail set)
  // given `content`'s rows, touching only those that differ, so the same content changes
  // nothing; the save recorded, and the commit.
  bool store(const std::string& name, const std::string& id, bool made, const RegisterContent& content,
             const std::string& saveId, ServerConnection::Written& written, ServerError& error) {
    bool changed = made;
    if (!made) {
      const Param count{std::to_string(content.count), false, !content.hasCount};
      const auto head = exec(
          "UPDATE tenants.registers SET count = $2::smallint, tail = $3"
          " WHERE id = $1::bigint AND (count IS DISTINCT FROM $2::smallint OR tail <> $3)",
          {{id}, count, {content.tail, true}});
      if (!head->ok()) return failWrite(*head, name, error);
      changed = head->affected() > 0;
    }
    const std::string n = std::to_string(content.records());
    const std::vector<Param> rows = {{id}, {content.images, true}, {n}};
    const char* const steps[] = {
        "UPDATE tenants.tenants t SET image = substring($2::bytea FROM (t.position - 1) * 96 + 1 FOR 96)"
        " WHERE t.register_id = $1::bigint AND t.position <= $3::integer"
        " AND t.image <> substring($2::bytea FROM (t.position - 1) * 96 + 1 FOR 96)",
        "DELETE FROM tenants.tenants WHERE register_id = $1::bigint AND position > $3::integer"
        " AND $2::bytea IS NOT NULL",
        "INSERT INTO tenants.tenants (register_id, position, image)"
        " SELECT $1::bigint, g, substring($2::bytea FROM (g - 1) * 96 + 1 FOR 96) FROM generate_series(1, $3::integer) g"
        " WHERE NOT EXISTS (SELECT 1 FROM tenants.tenants t WHERE t.register_id = $1::bigint AND t.position = g)",
    };
    for (const char* sql : steps) {
      const auto r = exec(sql, rows);
      if (!r->ok()) return failWrite(*r, name, error);
      changed = changed || r->affected() > 0;
    }
    if (!changed) {
      rollback();
      written = ServerConnection::Written::kUnchanged;
      return true;
    }
    const auto save = exec(
        "INSERT INTO tenants.saves (id, register_id, version) SELECT $1::uuid, id, version FROM tenants.registers"
        " WHERE id = $2::bigint",
        {{saveId}, {id}});
    if (!save->ok()) return failWrite(*save, name, error);
    const auto commit = exec("COMMIT");
    if (!commit->ok()) {
      fail(*commit, error);
      // sent, and no answer: the server may hold it or not; the save id tells which
      if (error.kind == ServerFailure::kUnreachable) error.kind = ServerFailure::kUnanswered;
      rollback();
      return false;
    }
    written = ServerConnection::Written::kWritten;
    return true;
  }
};

ServerConnection::ServerConnection() : impl_(std::make_unique<Impl>()) {}

ServerConnection::~ServerConnection() {
  if (impl_->conn != nullptr) impl_->pq->finish(impl_->conn);
}

bool ServerConnection::connect(ServerError& error) {
  std::string why;
  const LibPq* pq = LoadLibPq(why);
  if (pq == nullptr) {
    error = {ServerFailure::kUnreachable, i18n::Format(_("the PostgreSQL client library cannot be loaded: %s"), {why})};
    return false;
  }
  impl_->pq = pq;
  if (pq->setSSLKeyPassHook != nullptr) pq->setSSLKeyPassHook(NoPassphrase);
  // what the environment and the service file already set
  std::set<std::string> given;
  if (PQconninfoOption* defaults = pq->conndefaults()) {
    for (const PQconninfoOption* o = defaults; o->keyword != nullptr; ++o)
      if (o->val != nullptr && o->val[0] != '\0') given.insert(o->keyword);
    pq->conninfoFree(defaults);
  }
  std::vector<const char*> keys = {"fallback_application_name", "client_encoding"};
  std::vector<const char*> values = {"tenants", "UTF8"};
  for (const auto& [key, value] : kLiveness) {
    if (given.count(key) != 0) continue;
    keys.push_back(key);
    values.push_back(value);
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  impl_->conn = pq->connectdbParams(keys.data(), values.data(), 1);
  if (impl_->conn == nullptr) {
    error = {ServerFailure::kUnreachable, i18n::Format(_("the server cannot be reached: %s"), {std::strerror(ENOMEM)})};
    return false;
  }
  if (pq->status(impl_->conn) != CONNECTION_OK) {
    const std::string reason = FirstLine(pq->errorMessage(impl_->conn));
    if (pq->connectionNeedsPassword(impl_->conn) != 0)
      error = {ServerFailure::kUnreachable, _("the server asks for a password: put it in ~/.pgpass")};
    // a server that answers a ping is there and refused us: an unknown role, one that may not
    // log in, a database that is not there, a login its rules refuse
    else if (pq->pingParams(keys.data(), values.data(), 1) == PQPING_OK)
      error = {ServerFailure::kRefused, i18n::Format(_("the server does not let role %s into database %s: %s"),
                                                     {FirstLine(pq->user(impl_->conn)), FirstLine(pq->db(impl_->conn)),
                                                      reason})};
    else
      error = {ServerFailure::kUnreachable, i18n::Format(_("the server cannot be reached: %s"), {reason})};
    return false;
  }
  pq->setNoticeProcessor(impl_->conn, DropNotice, nullptr);
  return true;
}

bool ServerConnection::init(int& from, ServerError& error) {
  Impl& c = *impl_;
  const auto encoding = c.exec("SELECT current_setting('server_encoding')");
  if (!encoding->ok()) return c.fail(*encoding, error);
  if (encoding->text(0, 0) != "UTF8") {
    error = {ServerFailure::kOther, i18n::Format(_("the database's encoding is %s; the registers need UTF8"),
                                                 {encoding->text(0, 0)})};
    return false;
  }
  // one init at a time in a database; all of it or nothing
  const bool ok = c.run("BEGIN", error) && c.run("SELECT pg_advisory_xact_lock(7263484)", error) &&
                  c.run("CREATE SCHEMA IF NOT EXISTS tenants", error) &&
                  c.run("CREATE TABLE IF NOT EXISTS tenants.schema_version (version integer NOT NULL)", error);
  if (!ok) {
    c.rollback();
    return false;
  }
  const auto found = c.exec("SELECT max(version) FROM tenants.schema_version");
  if (!found->ok()) {
    c.fail(*found, error);
    c.rollback();
    return false;
  }
  from = found->null(0, 0) ? 0 : std::stoi(found->text(0, 0));
  const std::vector<std::string>& steps = SchemaSteps();
  const int latest = static_cast<int>(steps.size());
  if (from > latest) {
    c.rollback();
    error = {ServerFailure::kNewerSchema,
             i18n::Format(_("the registers' tables are of version %s, newer than this program's %s"),
                          {std::to_string(from), std::to_string(latest)})};
    return false;
  }
  for (int v = from; v < latest; ++v) {
    // a step is many statements: sent without parameters, as one simple query
    const Result r(c.pq, c.pq->exec(c.conn, steps[static_cast<std::size_t>(v)].c_str()));
    if (!r.ok()) {
      c.fail(r, error);
      // no table is missing here: what the server said is told as it is
      if (error.kind == ServerFailure::kNoSchema)
        error = {ServerFailure::kOther, i18n::Format(_("the server refused it: %s"), {r.message()})};
      c.rollback();
      return false;
    }
  }
  const bool done = c.run("DELETE FROM tenants.schema_version", error) &&
                    c.run("INSERT INTO tenants.schema_version VALUES ($1::integer)", error, {{std::to_string(latest)}}) &&
                    c.run("COMMIT", error);
  if (!done) c.rollback();
  return done;
}

bool ServerConnection::list(std::vector<ServerRegisterEntry>& out, ServerError& error) {
  const auto r = impl_->exec(
      "SELECT r.name, (SELECT count(*) FROM tenants.tenants t WHERE t.register_id = r.id)::bigint"
      " FROM tenants.registers r ORDER BY r.name",
      {}, true);
  out.clear();
  // a role given no register has not even the schema's use
  if (!r->ok() && r->sqlState() == "42501") return true;
  if (!r->ok()) return impl_->fail(*r, error);
  for (int i = 0; i < r->rows(); ++i) out.push_back({r->text(i, 0), r->integer(i, 1)});
  return true;
}

bool ServerConnection::grant(const std::string& name, const std::string& role, bool readOnly, ServerError& error) {
  return impl_->run("SELECT tenants.set_right($1, $2, $3::boolean)", error,
                    {{name}, {role}, {readOnly ? "false" : "true"}});
}

bool ServerConnection::revoke(const std::string& name, const std::string& role, ServerError& error) {
  return impl_->run("SELECT tenants.set_right($1, $2, NULL::boolean)", error, {{name}, {role}});
}

bool ServerConnection::read(const std::string& name, ServerRegister& out, ServerError& error) {
  Impl& c = *impl_;
  const auto r = c.exec(kReadRegister, {{name}}, true);
  if (!r->ok()) return c.fail(*r, error);
  return TakeRegister(*r, out) || c.missing(name, error);
}

bool ServerConnection::write(const std::string& name, const RegisterContent& content, bool replace,
                             const std::string& saveId, Written& written, ServerError& error) {
  Impl& c = *impl_;
  std::string id;
  const Impl::Locked locked = c.lock(name, saveId, id, written, error);
  if (locked != Impl::Locked::kHeld) return locked == Impl::Locked::kSavedBefore;
  const bool made = id.empty();
  if (!made && !replace) {
    c.rollback();
    error = {ServerFailure::kExists, _("exists; --force replaces it")};
    return false;
  }
  if (made) {
    const Impl::Param count{std::to_string(content.count), false, !content.hasCount};
    const auto row = c.exec("INSERT INTO tenants.registers (name, count, tail) VALUES ($1, $2::smallint, $3) RETURNING id",
                            {{name}, count, {content.tail, true}});
    // a role that may not make registers is told so, not that the row broke a policy
    if (!row->ok()) return c.failWrite(*row, name, error);
    id = row->text(0, 0);
  }
  return c.store(name, id, made, content, saveId, written, error);
}

bool ServerConnection::change(const std::string& name, const std::string& saveId, const Edit& edit,
                              Written& written, ServerError& error) {
  Impl& c = *impl_;
  std::string id;
  const Impl::Locked locked = c.lock(name, saveId, id, written, error);
  if (locked != Impl::Locked::kHeld) return locked == Impl::Locked::kSavedBefore;
  if (id.empty()) {
    c.rollback();
    return c.missing(name, error);
  }
  const auto r = c.exec(kReadRegister, {{name}}, true);
  if (!r->ok()) return c.failWrite(*r, name, error);
  ServerRegister held;
  if (!TakeRegister(*r, held)) return (c.rollback(), c.missing(name, error));
  if (!edit(held.content, error)) {
    c.rollback();
    return false;
  }
  return c.store(name, id, false, held.content, saveId, written, error);
}

bool ServerConnection::changesSince(const std::string& name, std::int64_t since, ServerChanges& out,
                                    ServerError& error) {
  Impl& c = *impl_;
  if (!c.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error)) return false;
  const auto failed = [&c, &error](const Result& r) {
    c.fail(r, error);
    c.rollback();
    return false;
  };
  const auto head = c.exec("SELECT id, count, tail, version FROM tenants.registers WHERE name = $1", {{name}}, true);
  if (!head->ok()) return failed(*head);
  if (head->rows() == 0) {
    c.rollback();
    error = {ServerFailure::kNoRegister, _("no such register on the server")};
    return false;
  }
  const std::string id = std::to_string(head->integer(0, 0));
  out = ServerChanges{};
  out.hasCount = !head->null(0, 1);
  out.count = out.hasCount ? static_cast<int>(head->integer(0, 1)) : 0;
  out.tail = head->text(0, 2);
  out.version = head->integer(0, 3);
  const std::string from = std::to_string(since);
  const auto rows = c.exec(
      "SELECT id, position, image, version FROM tenants.tenants"
      " WHERE register_id = $1::bigint AND version > $2::bigint ORDER BY position",
      {{id}, {from}}, true);
  if (!rows->ok()) return failed(*rows);
  for (int i = 0; i < rows->rows(); ++i)
    out.changed.push_back({rows->integer(i, 0), static_cast<int>(rows->integer(i, 1)), rows->text(i, 2),
                           rows->integer(i, 3)});
  const auto gone = c.exec(
      "SELECT tenant_id, position, version FROM tenants.deletes"
      " WHERE register_id = $1::bigint AND version > $2::bigint ORDER BY version, position",
      {{id}, {from}}, true);
  if (!gone->ok()) return failed(*gone);
  for (int i = 0; i < gone->rows(); ++i)
    out.deleted.push_back({gone->integer(i, 0), static_cast<int>(gone->integer(i, 1)), gone->integer(i, 2)});
  return c.run("COMMIT", error);
}

bool ServerConnection::databaseId(std::string& id, ServerError& error) {
  const auto r = impl_->exec("SELECT id::text FROM tenants.database");
  if (!r->ok()) return impl_->fail(*r, error);
  if (r->rows() != 1) {
    error = {ServerFailure::kNoSchema, _("the database holds no registers ('tenants-file server init' makes their tables)")};
    return false;
  }
  id = r->text(0, 0);
  return true;
}

bool ServerConnection::registerHead(const std::string& name, std::int64_t& id, std::int64_t& version,
                                    ServerError& error) {
  const auto r = impl_->exec("SELECT id, version FROM tenants.registers WHERE name = $1", {{name}}, true);
  if (!r->ok()) return impl_->fail(*r, error);
  if (r->rows() == 0) return impl_->missing(name, error);
  id = r->integer(0, 0);
  version = r->integer(0, 1);
  return true;
}

bool ServerConnection::savedVersion(const std::string& saveId, bool& found, std::int64_t& registerId,
                                    std::int64_t& version, ServerError& error) {
  const auto r = impl_->exec("SELECT register_id, version FROM tenants.saves WHERE id = $1::uuid", {{saveId}}, true);
  if (!r->ok()) return impl_->fail(*r, error);
  found = r->rows() > 0;
  if (found) {
    registerId = r->integer(0, 0);
    version = r->integer(0, 1);
  }
  return true;
}

bool ServerConnection::listen(ServerError& error) {
  // the channel is a name, not a value: one fixed name of ours, never one a user gives
  return impl_->run((std::string("LISTEN ") + kChangeChannel).c_str(), error);
}

int ServerConnection::socket() const { return impl_->conn != nullptr ? impl_->pq->socket(impl_->conn) : -1; }

bool ServerConnection::notified(std::vector<std::int64_t>& registerIds, ServerError& error) {
  Impl& c = *impl_;
  if (c.pq->consumeInput(c.conn) == 0) {
    error = {ServerFailure::kUnreachable,
             i18n::Format(_("the server cannot be reached: %s"), {FirstLine(c.pq->errorMessage(c.conn))})};
    return false;
  }
  while (PGnotify* n = c.pq->notifies(c.conn)) {
    if (std::string(n->relname) == kChangeChannel) registerIds.push_back(std::strtoll(n->extra, nullptr, 10));
    c.pq->freemem(n);
  }
  return true;
}

std::string NewSaveId() {
  unsigned char b[16] = {};
  const int fd = sys::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::size_t got = 0;
    while (got < sizeof b) {
      const ssize_t n = ::read(fd, b + got, sizeof b - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}
