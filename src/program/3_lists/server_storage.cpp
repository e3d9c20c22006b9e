// The register kept on a PostgreSQL server: read whole, written in a transaction with a
// save id, its saves told by its version, watched through LISTEN.
#include "program/3_lists/server_storage.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <utility>

#include "base/byte_hash.h"
#include "register/changes.h"
#include "register/register_file.h"
#include "register/server_name.h"

namespace {

// The tries of a write after its connection broke, and the wait before each, in seconds:
// the keyboard waits for them, so they are few.
constexpr unsigned kWaits[] = {0, 1};
// How long a watch that could not listen waits before it tries again, in seconds.
constexpr int kListenAgainSec = 30;

bool lost(const ServerError& e) {
  return e.kind == ServerFailure::kUnreachable || e.kind == ServerFailure::kUnanswered;
}

// The errno a failed step is told by (write_failure.h words it for the clerk).
int errnoOf(const ServerError& e) {
  switch (e.kind) {
    case ServerFailure::kUnreachable:
    case ServerFailure::kUnanswered:
    case ServerFailure::kRefused: return EHOSTUNREACH;
    case ServerFailure::kNotGranted: return EACCES;
    case ServerFailure::kExists: return EEXIST;
    default: return EIO;
  }
}

std::uint64_t hashOf(const std::string& bytes) {
  ByteHash hash;
  hash.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return hash.value();
}

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ServerStorage::~ServerStorage() {
  if (epoll_ >= 0) ::close(epoll_);
}

bool ServerStorage::keeps(const std::string& name) const { return ServerRegisterName(name).has_value(); }

// The connection the steps share, made at first use and again after it broke; nullptr, the
// failure in error_, when the server cannot be had.
ServerConnection* ServerStorage::connection() {
  if (server_ != nullptr) return server_.get();
  auto made = std::make_unique<ServerConnection>();
  if (!made->connect(error_)) return nullptr;
  if (databaseId_.empty()) {
    std::string id;
    if (made->databaseId(id, error_)) databaseId_ = id;
  }
  server_ = std::move(made);
  return server_.get();
}

// A step that failed: a connection that broke is made anew by the next one.
bool ServerStorage::failed(const ServerError& e) {
  error_ = e;
  if (lost(e)) server_.reset();
  errno = errnoOf(e);
  return false;
}

// Reads register `name` whole; a connection that broke since its last use (a server
// restarted meanwhile) is made again once. False, errno set, when it cannot be read.
bool ServerStorage::readWhole(const std::string& name, ServerRegister& reg, ServerError& e) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool held = server_ != nullptr;
    ServerConnection* s = connection();
    if (s == nullptr) return failed(e = error_);
    if (s->read(name, reg, e)) {
      error_ = {};
      return true;
    }
    failed(e);
    if (!held || !lost(e)) break;
  }
  return false;
}

void ServerStorage::hold(Held& into, const std::string& name, const ServerRegister& reg, std::uint64_t hash) {
  into.held = true;
  into.name = name;
  into.id = reg.id;
  into.version = reg.version;
  into.content = reg.content;
  into.hash = hash;
}

// The bytes are the file's that the same register gives (JoinRegisterFile), so the program
// takes them as it takes a file's and every screen is the same.
StorageRead ServerStorage::read(const std::string& name, const RegisterBytes& bytes) {
  forget();
  StorageRead r;
  const auto regName = ServerRegisterName(name);
  ServerRegister reg;
  ServerError e;
  // a register not there is one to make, as a file not there is
  if (!regName) return r;
  if (!readWhole(*regName, reg, e)) return (r.error = e.kind == ServerFailure::kNoRegister ? 0 : errno, r);
  const std::string file = JoinRegisterFile(reg.content);
  r.opened = true;
  (void)bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  hold(base_, name, reg, hashOf(file));
  keys_[name] = keyOf(reg.id);
  r.noted = true;
  return r;
}

void ServerStorage::judged(RegisterVerdict verdict) {
  if (verdict == RegisterVerdict::kNotARegister && base_.held) notRegisters_.push_back(base_.name);
}

bool ServerStorage::refusesWrite(const std::string& name) {
  for (const std::string& n : notRegisters_)
    if (n == name) return true;
  return false;
}

void ServerStorage::forget() {
  base_ = Held{};
  expect_ = Held{};
  pending_ = Held{};
}

// By the register's version, which goes up once in each transaction that changes it: the
// same version is the register as read or written here.
SavedSince ServerStorage::savedSince(const std::string& name) {
  expect_ = Held{};
  if (!base_.held || name != base_.name) return SavedSince::kNotBase;
  ServerConnection* s = connection();
  std::int64_t id = 0, version = 0;
  ServerError e;
  // not to be told: the write that follows fails as well, and says so
  if (s == nullptr) return (expect_ = base_, SavedSince::kNo);
  if (!s->registerHead(*ServerRegisterName(name), id, version, e)) {
    if (e.kind == ServerFailure::kNoRegister) return SavedSince::kGone;
    failed(e);
    return (expect_ = base_, SavedSince::kNo);
  }
  if (id != base_.id) return SavedSince::kYes;  // removed and made again: theirs to merge with
  if (version != base_.version) return SavedSince::kYes;
  expect_ = base_;
  return SavedSince::kNo;
}

// Read as the file storage reads a file's bytes, so that a merge takes the same images.
bool ServerStorage::readTheirs(const std::string& name, TheirRegister& theirs, std::size_t room, bool) {
  expect_ = Held{};
  const auto regName = ServerRegisterName(name);
  ServerRegister reg;
  ServerError e;
  if (!regName || !readWhole(*regName, reg, e)) return false;
  const std::string file = JoinRegisterFile(reg.content);
  theirs.tenants.reserve(reg.content.records() + room);
  RegisterDecoder decoder([&theirs](const TenantRecord& t) {
    theirs.tenants.push_back(ImageOf(t));
    return true;
  });
  decoder.readPastCount();
  decoder.feed(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  decoder.finish();
  theirs.sound = IsSoundRegister(decoder.survey());
  hold(expect_, name, reg, hashOf(file));
  return true;
}

// One transaction with a new save id. Over the register read here (expect_), it insists
// that the register is still what was found; a register not read here is made, never
// written over (Save As does not merge). A connection that breaks is made again and the
// same save sent again: a commit whose answer was lost is found by its id, not applied twice.
StorageWrite ServerStorage::write(const std::string& name, int count, const RecordSource& next,
                                  const BeforeCommit& beforeCommit) {
  StorageWrite w;
  pending_ = Held{};
  const auto regName = ServerRegisterName(name);
  if (!regName) return (w.error = EINVAL, w);
  RegisterContent content;
  content.hasCount = true;
  content.count = count;
  content.images.reserve(static_cast<std::size_t>(count < 0 ? 0 : count) * kRecordSize);
  while (const TenantRecord* r = next()) {
    const RecordImage image = ImageOf(*r);
    content.images.append(reinterpret_cast<const char*>(image.data()), image.size());
  }
  const std::string file = JoinRegisterFile(content);
  const std::uint64_t hash = hashOf(file);
  const std::string saveId = NewSaveId();
  if (beforeCommit) beforeCommit(hash, saveId);
  const bool over = expect_.held && expect_.name == name;
  bool meanwhile = false;
  ServerError e;
  bool done = false;
  for (std::size_t attempt = 0; !done; ++attempt) {
    if (attempt > 0) sleep(kWaits[attempt]);
    // a server that could not be reached at all is not tried again while the keyboard
    // waits: only a connection that broke under the write is made anew
    const bool connected = server_ != nullptr;
    ServerConnection* s = connection();
    if (s == nullptr) {
      e = error_;
      if (attempt == 0 && !connected) break;
    } else {
      ServerConnection::Written written{};
      e = {};
      if (over) {
        done = s->change(*regName, saveId, [&](RegisterContent& held, ServerError& why) {
          if (!(held == expect_.content)) {
            meanwhile = true;
            why = {ServerFailure::kOther, ""};
            return false;
          }
          held = content;
          return true;
        }, written, e);
      } else {
        done = s->write(*regName, content, false, saveId, written, e);
      }
      if (!done) failed(e);
    }
    if (done || meanwhile || !lost(e) || attempt + 1 == std::size(kWaits)) break;
  }
  expect_ = Held{};
  if (!done) {
    failed(e);
    w.theirsMeanwhile = meanwhile;
    w.error = meanwhile ? ESTALE : errnoOf(e);
    return w;
  }
  // the version the save left, from its own record (another save may follow it at once)
  bool found = false;
  std::int64_t id = 0, version = 0;
  ServerConnection* s = connection();
  if (s != nullptr) (void)s->savedVersion(saveId, found, id, version, e);
  pending_.held = true;
  pending_.name = name;
  pending_.content = std::move(content);
  pending_.hash = hash;
  if (found) {
    pending_.id = id;
    pending_.version = version;
  } else if (over) {  // the same content, nothing written: the register as it was found
    pending_.id = base_.id;
    pending_.version = base_.version;
  }
  w.written = w.placed = true;
  return w;
}

void ServerStorage::noteWritten(const std::string& name) {
  if (pending_.held) {
    base_ = std::move(pending_);
    base_.name = name;
    if (base_.id != 0) keys_[name] = keyOf(base_.id);
  }
  pending_ = Held{};
}

void ServerStorage::noteTheirs(const std::string& name) {
  if (!expect_.held) return;
  base_ = expect_;
  base_.name = name;
}

// The listening connection's socket lies in an epoll set of the storage's own, so that the
// descriptor the program waits on stays one while the connection is made again.
int ServerStorage::watchFd() {
  if (epoll_ < 0) epoll_ = epoll_create1(EPOLL_CLOEXEC);
  return epoll_;
}

void ServerStorage::unlisten() {
  if (listener_ != nullptr && epoll_ >= 0) (void)epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_->socket(), nullptr);
  listener_.reset();
  watched_ = Held{};
}

// Listens for the base's saves: on a connection of its own, so that no statement of ours
// takes the word off its socket. A server that could not be had is tried again only after
// a while, since a connect may wait seconds.
bool ServerStorage::watch() {
  if (!base_.held) {
    unlisten();
    return false;
  }
  if (listener_ == nullptr) {
    if (watchFd() < 0 || (listenTried_ != 0 && now() - listenTried_ < kListenAgainSec)) return false;
    listenTried_ = now();
    auto made = std::make_unique<ServerConnection>();
    ServerError e;
    if (!made->connect(e) || !made->listen(e)) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, made->socket(), &ev) != 0) return false;
    listener_ = std::move(made);
    listenTried_ = 0;
  }
  if (watched_.held && watched_.id == base_.id && watched_.version == base_.version) return false;
  watched_ = Held{};
  watched_.held = true;
  watched_.id = base_.id;
  watched_.version = base_.version;
  // a save that landed between the read and the LISTEN told no one: the version says so
  ServerConnection* s = connection();
  std::int64_t id = 0, version = 0;
  ServerError e;
  if (s == nullptr || !s->registerHead(*ServerRegisterName(base_.name), id, version, e)) return false;
  return id != base_.id || version != base_.version;
}

// Takes every notification queued; a listener whose connection broke is given up (its
// socket would stay readable) and made again by a later watch.
bool ServerStorage::takeWord() {
  if (listener_ == nullptr) return false;
  std::vector<std::int64_t> ids;
  ServerError e;
  if (!listener_->notified(ids, e)) {
    unlisten();
    return base_.held;
  }
  for (std::int64_t id : ids)
    if (base_.held && id == base_.id) return true;
  return false;
}

// Keyed by the database's own id and the register's, never by the connection's settings
// (they may hold a password); the base is the register's id, version and bytes' hash.
JournalBase ServerStorage::journalBase(const std::string& name) {
  JournalBase base;
  base.path = keyFor(name);
  if (base_.held && base_.name == name) {
    base.noted = true;
    base.ino = static_cast<std::uint64_t>(base_.id);
    base.size = base_.version;
    base.hash = base_.hash;
  }
  return base;
}

// A save entry names the save's id: the server holds the save when it recorded that id.
bool ServerStorage::holdsSave(const std::string& savedAs, std::uint64_t) {
  ServerConnection* s = connection();
  bool found = false;
  std::int64_t id = 0, version = 0;
  ServerError e;
  if (s == nullptr || !s->savedVersion(savedAs, found, id, version, e)) return false;
  return found;
}

std::string ServerStorage::receiptsKey(const std::string& name) { return keyFor(name); }

std::string ServerStorage::keyOf(std::int64_t registerId) {
  return std::string(kServerPrefix) + databaseId_ + "/" + std::to_string(registerId);
}

// The key of register `name`: its id asked of the server when it was not read or written
// in this run; "" when the server cannot tell it.
std::string ServerStorage::keyFor(const std::string& name) {
  const auto known = keys_.find(name);
  if (known != keys_.end()) return known->second;
  const auto regName = ServerRegisterName(name);
  ServerConnection* s = connection();
  std::int64_t id = 0, version = 0;
  ServerError e;
  if (!regName || s == nullptr || databaseId_.empty() || !s->registerHead(*regName, id, version, e)) return {};
  return keys_[name] = keyOf(id);
}
