// server init | list | grant NAME ROLE [--read-only] | revoke NAME ROLE: the registers'
// tables on a PostgreSQL server and who may read and change each register.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "subcommands.h"
#include "base/i18n.h"
#include "register/server_name.h"
#include "server/server.h"
#include "shell.h"

namespace {

// The options of grant and revoke, which bind NAME and ROLE to the same two strings; they cannot
// clash, since one command line takes exactly one subcommand. Only grant has a flag for readOnly,
// so it stays false under revoke.
struct ServerOptions {
  std::string name, role;
  bool readOnly = false;
};

// "tenants-file: server: TEXT" (or the register's name) and 1.
int Told(const std::string& what, const ServerError& error) { return Fail(what, error.text); }

// Tells the failure itself, so a caller only returns kDataProblem and adds no message of its own.
bool Connected(ServerConnection& server) {
  ServerError error;
  if (server.connect(error)) return true;
  Told("server", error);
  return false;
}

// NAME as the register's name on the server: "pg:NAME" or NAME alone.
bool RegisterName(const std::string& given, std::string& name) {
  // A name without the prefix gives no value here and is checked as it stands. `name` is assigned
  // even when it is refused, so it is to be used only after true.
  const std::optional<std::string> named = ServerRegisterName(given);
  name = named ? *named : given;
  if (named || IsServerRegisterName(given)) return true;
  Fail(given, _("not a register's name on the server (1 to 9 letters, digits, _ or -)"));
  return false;
}

int runInit() {
  ServerConnection server;
  if (!Connected(server)) return kDataProblem;
  ServerError error;
  int from = 0;
  if (!server.init(from, error)) return Told("server", error);
  // Zero in `from` after init is told as tables newly made, any other value as tables up to date.
  std::printf("%s\n", from == 0 ? _("the registers' tables are made") : _("the registers' tables are up to date"));
  return kOk;
}

int runList() {
  ServerConnection server;
  if (!Connected(server)) return kDataProblem;
  ServerError error;
  std::vector<ServerRegisterEntry> registers;
  // A failure is told before any row is printed, so standard output never holds a heading without
  // its list.
  if (!server.list(registers, error)) return Told("server", error);
  // TRANSLATORS: server list's headings
  std::vector<std::vector<std::string>> rows = {{i18n::Utf8(_("Register")), i18n::Utf8(_("Tenants"))}};
  for (const ServerRegisterEntry& r : registers)
    rows.push_back({std::string(kServerPrefix) + r.name, std::to_string(r.tenants)});
  const std::string out = Columns(rows, {false, true});
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kOk;
}

// The name is checked before connecting, so a mistyped one is refused without reaching the server.
int runRight(const ServerOptions& o, bool grant) {
  std::string name;
  if (!RegisterName(o.name, name)) return kDataProblem;
  ServerConnection server;
  if (!Connected(server)) return kDataProblem;
  ServerError error;
  const bool done = grant ? server.grant(name, o.role, o.readOnly, error) : server.revoke(name, o.role, error);
  if (done) return kOk;
  // Two refusals get special wording. A missing role has no kind of its own and is known by its
  // translated text, so that text must stay identical to the one the server code sets; it is then
  // told under the role's name, not the register's.
  if (error.kind == ServerFailure::kNotGranted)
    error.text = _("only a role that owns the registers' tables may grant and revoke");
  else if (error.kind == ServerFailure::kOther && error.text == _("no such role on the server"))
    return Fail(o.role, error.text);
  // The prefix is put back, so abc and pg:abc are both told as pg:abc.
  return Told(std::string(kServerPrefix) + name, error);
}

}  // namespace

Command AddServerCommand(CLI::App& app) {
  // Parsing writes into these options after this function has returned; the copy of the pointer in
  // the returned lambda keeps them alive until the command has run.
  auto o = std::make_shared<ServerOptions>();
  CLI::App* server = app.add_subcommand("server", _("the registers on a PostgreSQL server: tables and rights"));
  server->require_subcommand(1);
  server->footer(_(
      "The server is the one libpq's own settings name (PGSERVICE, PGHOST, PGPORT,\n"
      "PGDATABASE, PGUSER, ~/.pgpass, ...); no password is ever asked for. A register on it\n"
      "is named pg:NAME wherever a register file is named."));
  CLI::App* init = server->add_subcommand("init", _("make the registers' tables in the database, or bring them up"));
  CLI::App* list = server->add_subcommand("list", _("the registers you may see, with their numbers of tenants"));
  CLI::App* grant = server->add_subcommand("grant", _("let a role read and change a register (--read-only: read)"));
  grant->add_option("NAME", o->name, _("the register (pg:NAME or NAME)"))->required();
  grant->add_option("ROLE", o->role, _("the role, as the server names it"))->required();
  grant->add_flag("--read-only", o->readOnly, _("reading only"));
  CLI::App* revoke = server->add_subcommand("revoke", _("take a register's rights from a role"));
  revoke->add_option("NAME", o->name, _("the register (pg:NAME or NAME)"))->required();
  revoke->add_option("ROLE", o->role, _("the role, as the server names it"))->required();
  return {server, [o, init, list, grant, revoke] {
            if (init->parsed()) return runInit();
            if (list->parsed()) return runList();
            if (grant->parsed()) return runRight(*o, true);
            if (revoke->parsed()) return runRight(*o, false);
            return kUsage;
          }};
}
