// The tenant list as a register file's bytes, and back.
#include "program/3_lists/list_bytes.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "program/3_lists/filewatch.h"
#include "program/1_screen/quiet_thread.h"

std::string EncodeRegister(Register& reg) {
  RegisterEncoder encoder(reg.maxRec);
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) encoder.add(*r);
  return std::move(encoder.bytes());
}

namespace {

// Writes the pieces of a register, one after another, on a thread of its own, so that the
// next piece is encoded while the last one goes to the file (a quiet thread: the signals
// sent to the program wake the main thread's wait, as they always did).
class PieceWriter {
 public:
  // Where no thread can be had, each piece is written as it is handed.
  explicit PieceWriter(NamedFileWriter& writer) : writer_(writer), thread_(StartQuietThread([this] { run(); })) {}
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;
  ~PieceWriter() { finish(); }

  // Hands on a piece, which stays untouched until the next hand or finish; false once a
  // piece before it failed, and then this one is not written.
  bool hand(const char* data, std::size_t size) {
    if (!thread_.joinable()) return writer_.write(data, size);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return data_ == nullptr; });
    if (!ok_) return false;
    data_ = data;
    size_ = size;
    handed_.notify_one();
    return true;
  }

  // Waits until every piece handed on is written; false when one failed.
  bool finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      handed_.notify_one();
      thread_.join();
    }
    return ok_;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      handed_.wait(lock, [this] { return data_ != nullptr || stop_; });
      if (data_ == nullptr) return;
      lock.unlock();
      const bool ok = writer_.write(data_, size_);
      lock.lock();
      ok_ = ok_ && ok;
      data_ = nullptr;
      done_.notify_one();
    }
  }

  NamedFileWriter& writer_;
  std::mutex mutex_;
  std::condition_variable handed_, done_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = true;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

RecordSource ListRecords(const Register& reg) {
  const CVarsel* r = reg.fdist;
  return [r]() mutable -> const TenantRecord* {
    const CVarsel* at = r;
    if (at == nullptr) return nullptr;
    r = at->next;
    // the records lie apart in memory: the next one is fetched while this one is encoded
    if (r != nullptr) __builtin_prefetch(r);
    return at;
  };
}

namespace {

// WriteRecords' and WriteImages' write: `put(at)` puts the next record's bytes at `at` (room
// for kMostRecordBytes) and returns where they end, or nullptr after the last.
template <typename Put>
bool writePieces(int count, const Put& put, const std::string& path, const NamedFileRules& rules, struct stat* file,
                 std::uint64_t& hash, const std::function<void(std::uint64_t)>& beforeCommit) {
  NamedFileWriter writer;
  if (!writer.open(path, rules, file)) return false;
  // Two pieces, one encoded while the other is written. They are kept from one save to the
  // next, whose pages then stay: fresh pages would cost more than the bytes. Only the main
  // thread saves.
  constexpr std::size_t kPiece = 256 * 1024;
  static char pieces[2][kPiece + kMostRecordBytes];
  ByteHash h;
  bool written = true;
  {
    PieceWriter out(writer);
    int current = 0;
    char* piece = pieces[current];
    const auto pass = [&](char* end) {
      const auto size = static_cast<std::size_t>(end - piece);
      h.feed(reinterpret_cast<const std::uint8_t*>(piece), size);
      const bool handed = out.hand(piece, size);
      current = 1 - current;
      piece = pieces[current];
      return handed;
    };
    const std::string counted = CountBytes(count);
    char* at = piece + counted.copy(piece, counted.size());
    for (char* end = put(at); end != nullptr && written; end = put(at)) {
      at = end;
      if (at - piece < static_cast<std::ptrdiff_t>(kPiece)) continue;
      written = pass(at);
      at = piece;
    }
    if (written) written = pass(at);
    written = out.finish() && written;
  }
  if (written && beforeCommit) beforeCommit(h.value());
  // after a failed piece the commit fails too, and says why
  const bool committed = writer.commit(file);
  hash = committed || writer.placed() ? h.value() : 0;
  return committed;
}

}  // namespace

bool WriteRecords(int count, const std::function<const TenantRecord*()>& next, const std::string& path,
                  const NamedFileRules& rules, struct stat* file, std::uint64_t& hash,
                  const std::function<void(std::uint64_t)>& beforeCommit) {
  const auto put = [&next](char* at) -> char* {
    const TenantRecord* r = next();
    return r != nullptr ? PutRecordBytes(*r, at) : nullptr;
  };
  return writePieces(count, put, path, rules, file, hash, beforeCommit);
}

bool WriteImages(const std::vector<RecordImage>& images, const std::string& path, const NamedFileRules& rules,
                 struct stat* file, std::uint64_t& hash, const std::function<void(std::uint64_t)>& beforeCommit) {
  std::size_t next = 0;
  const auto put = [&images, &next](char* at) -> char* {
    return next < images.size() ? PutImageBytes(images[next++].data(), at) : nullptr;
  };
  return writePieces(static_cast<int>(images.size()), put, path, rules, file, hash, beforeCommit);
}

RegisterReader::RegisterReader(Register& reg) : reg(reg), decoder_([this](const TenantRecord& r) { return link(r); }) {
  decoder_.readPastCount();
  DeleteSpisok(reg);
  reg.maxRec = 0;
}

RegisterReader::~RegisterReader() { GiveBackRecords(places_, left_); }

bool RegisterReader::finish() {
  const bool whole = decoder_.finish();
  GiveBackRecords(places_, left_);
  places_ = nullptr;
  left_ = 0;
  reg.dist = reg.fdist;
  return whole;
}

// Records are linked at the tail as they are read: appending through the list head would
// walk it once per record. Their places are taken as many at a time as the count still
// wants, so that a whole register takes the pool's lock a few times, not once a record.
bool RegisterReader::link(const TenantRecord& r) {
  if (left_ == 0) {
    const int want = std::min(std::max(decoder_.count() - reg.maxRec, 1), kMaxTenants);
    places_ = TakeRecords(want, left_);
    if (places_ == nullptr) return false;
  }
  auto* rec = new (places_) CVarsel{};
  ++places_;
  --left_;
  static_cast<TenantRecord&>(*rec) = r;
  rec->origin = reg.maxRec;  // what is read is the base
  rec->prev = last_;
  if (last_ == nullptr) {
    reg.fdist = rec;
  } else {
    last_->next = rec;
  }
  last_ = rec;
  ++reg.maxRec;
  return true;
}

bool LoadRegister(Register& reg, const std::uint8_t* data, std::size_t size) {
  RegisterReader reader(reg);
  reader.feed(data, size);
  return reader.finish();
}
