// Reading a register from the server for the commands that read a register, and writing it
// once, also across a connection that breaks.
#include "server_io.h"

#include <unistd.h>

#include <iterator>
#include <utility>

#include "base/i18n.h"
#include "server/server.h"

namespace {

// The tries of a write after its connection broke, and the wait before each, in seconds.
constexpr unsigned kWaits[] = {0, 1, 2};

// Runs `step` (one transaction that carries `saveId`) on a connection of its own; when the
// connection breaks under it, on a new one again. Told in `why`: a failure, or that the
// server went away after a commit was sent and before it answered, and did not come back
// to tell whether it took it.
bool Once(const std::function<bool(ServerConnection&, ServerError&)>& step, std::string& why) {
  ServerError error;
  bool unanswered = false;
  for (std::size_t attempt = 0;; ++attempt) {
    ServerConnection server;
    const bool connected = server.connect(error);
    if (connected && step(server, error)) return true;
    unanswered = unanswered || error.kind == ServerFailure::kUnanswered;
    // a first connection not made sent nothing; one that broke is made again
    const bool again = (connected || attempt > 0) &&
                       (error.kind == ServerFailure::kUnreachable || error.kind == ServerFailure::kUnanswered);
    if (!again || attempt == std::size(kWaits)) break;
    sleep(kWaits[attempt]);
  }
  const bool lost = error.kind == ServerFailure::kUnreachable || error.kind == ServerFailure::kUnanswered;
  why = unanswered && lost ? std::string(_("the server went away after the write was sent, before it answered: whether it "
                                   "took it is not known (a list of the register shows it)"))
                   : error.text;
  return false;
}

}  // namespace

bool ReadServerRegister(const std::string& name, RegisterContent& content, std::string& why) {
  ServerConnection server;
  ServerError error;
  ServerRegister reg;
  if (!server.connect(error) || !server.read(name, reg, error)) {
    why = error.text;
    return false;
  }
  content = std::move(reg.content);
  return true;
}

bool WriteServerRegister(const std::string& name, const RegisterContent& content, bool replace, std::string& why) {
  const std::string saveId = NewSaveId();
  return Once(
      [&](ServerConnection& server, ServerError& error) {
        ServerConnection::Written written{};
        return server.write(name, content, replace, saveId, written, error);
      },
      why);
}

bool AppendServerRegister(const std::string& name, const std::string& images,
                          const std::function<bool(std::size_t held)>& fits, std::string& why) {
  const std::string saveId = NewSaveId();
  const auto append = [&](RegisterContent& held, ServerError& error) {
    // as for a file: what a rewrite would not keep (bytes after the counted tenants, a count
    // that is not theirs) is not lost to an append
    const std::size_t tenants = held.records();
    if (!held.tail.empty() || tenants != static_cast<std::size_t>(held.count < 1 ? 0 : held.count)) {
      error = {ServerFailure::kOther, _("is not a sound register (see tenants-file check); nothing written")};
      return false;
    }
    if (!fits(tenants)) {
      error = {ServerFailure::kOther, _("nothing written")};
      return false;
    }
    if (images.empty()) return true;
    held.images += images;
    held.hasCount = true;
    held.count = static_cast<int>(held.records());
    return true;
  };
  return Once(
      [&](ServerConnection& server, ServerError& error) {
        ServerConnection::Written written{};
        return server.change(name, saveId, append, written, error);
      },
      why);
}

bool ChangeServerRegister(const std::string& name, const std::function<bool(RegisterContent&, std::string& why)>& edit,
                          bool& changed, std::string& why) {
  const std::string saveId = NewSaveId();
  changed = false;
  const auto change = [&](RegisterContent& held, ServerError& error) {
    std::string refused;
    if (edit(held, refused)) return true;
    error = {ServerFailure::kOther, refused};
    return false;
  };
  return Once(
      [&](ServerConnection& server, ServerError& error) {
        ServerConnection::Written written{};
        if (!server.change(name, saveId, change, written, error)) return false;
        changed = written != ServerConnection::Written::kUnchanged;
        return true;
      },
      why);
}
