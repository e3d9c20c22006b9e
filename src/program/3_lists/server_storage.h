// server_storage.h: the register kept on a PostgreSQL server (ServerStorage), named
// "pg:NAME": read in one statement as the bytes its file would hold, written in one
// transaction that carries a save id, its saves told by the register's version and
// watched through LISTEN on a connection of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "program/3_lists/storage.h"
#include "register/register_content.h"
#include "server/server.h"

class ServerStorage final : public RegisterStorage {
 public:
  ServerStorage() = default;
  ~ServerStorage() override;

  bool keeps(const std::string& name) const override;
  // a write is one transaction: none is ever left half-way
  bool settleInterruptedWrite(const std::string&, const std::function<bool()>&) override { return true; }
  StorageRead read(const std::string& name, const RegisterBytes& bytes) override;
  void judged(RegisterVerdict verdict) override;
  bool refusesWrite(const std::string& name) override;
  void forget() override;
  bool noted() const override { return base_.held; }
  std::string notedName() const override { return base_.name; }

  // the register's row is locked by the write's own transaction
  bool lockWriters(const std::string&) override { return true; }
  void unlockWriters() override {}
  SavedSince savedSince(const std::string& name) override;
  bool readTheirs(const std::string& name, TheirRegister& theirs, std::size_t room, bool asBase) override;
  StorageWrite write(const std::string& name, int count, const RecordSource& next,
                     const BeforeCommit& beforeCommit) override;
  void noteWritten(const std::string& name) override;
  void writeFailed() override { pending_ = Held{}; }
  void noteTheirs(const std::string& name) override;

  int watchFd() override;
  bool watch() override;
  bool takeWord() override;
  bool watchBlind() override { return false; }

  JournalBase journalBase(const std::string& name) override;
  bool holdsSave(const std::string& savedAs, std::uint64_t hash) override;
  std::string receiptsKey(const std::string& name) override;

  // What the last step that failed was told by the server.
  const ServerError& lastError() const { return error_; }

 private:
  // A register as read or written here: what a save must still find there.
  struct Held {
    bool held = false;
    std::string name;
    std::int64_t id = 0;
    std::int64_t version = 0;
    RegisterContent content;
    std::uint64_t hash = 0;  // ByteHash of its file's bytes
  };

  ServerConnection* connection();
  bool failed(const ServerError& e);
  bool readWhole(const std::string& name, ServerRegister& reg, ServerError& e);
  void hold(Held& into, const std::string& name, const ServerRegister& reg, std::uint64_t hash);
  void unlisten();
  std::string keyOf(std::int64_t registerId);
  std::string keyFor(const std::string& name);

  std::unique_ptr<ServerConnection> server_;  // made at first use, again after it broke
  std::unique_ptr<ServerConnection> listener_;
  std::string databaseId_;
  ServerError error_;
  Held base_;
  Held expect_;   // what savedSince or readTheirs found, insisted on by the write
  Held pending_;  // what the write placed, the base once noted
  Held watched_;  // the register (id and version) the watch was set for
  int epoll_ = -1;
  std::int64_t listenTried_ = 0;  // when a listen last failed (steady seconds), 0: never
  std::map<std::string, std::string> keys_;  // the journal's key of each name met
  std::vector<std::string> notRegisters_;  // names a read found to be no register
};
