// The tenant list as a register file's bytes, and back.
#include "register_bytes.h"

#include <new>
#include <utility>

#include "filewatch.h"

std::string EncodeRegister() {
  RegisterEncoder encoder(reg.maxRec);
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) encoder.add(*r);
  return std::move(encoder.bytes());
}

bool WriteRegister(const std::string& path, const NamedFileRules& rules, struct stat* file, std::uint64_t& hash,
                   const std::function<void(std::uint64_t)>& beforeCommit) {
  NamedFileWriter writer;
  if (!writer.open(path, rules, file)) return false;
  // a piece on the stack, whose pages stay: a fresh buffer's would cost more than its bytes
  constexpr std::size_t kPiece = 256 * 1024;
  char piece[kPiece + kMostRecordBytes];
  ByteHash h;
  const auto pass = [&](char* end) {
    const auto size = static_cast<std::size_t>(end - piece);
    h.feed(reinterpret_cast<const std::uint8_t*>(piece), size);
    return writer.write(piece, size);
  };
  const std::string count = CountBytes(reg.maxRec);
  char* at = piece + count.copy(piece, count.size());
  bool written = true;
  for (const CVarsel* r = reg.fdist; r != nullptr && written; r = r->next) {
    // the records lie apart in memory: the next one is fetched while this one is encoded
    if (r->next != nullptr) __builtin_prefetch(r->next);
    at = PutRecordBytes(*r, at);
    if (at - piece < static_cast<std::ptrdiff_t>(kPiece)) continue;
    written = pass(at);
    at = piece;
  }
  if (written) written = pass(at);
  if (written && beforeCommit) beforeCommit(h.value());
  // after a failed piece the commit fails too, and says why
  if (!writer.commit(file)) return false;
  hash = h.value();
  return true;
}

RegisterReader::RegisterReader() : decoder_([this](const TenantRecord& r) { return link(r); }) {
  decoder_.readPastCount();
  DeleteSpisok();
  reg.maxRec = 0;
}

bool RegisterReader::finish() {
  const bool whole = decoder_.finish();
  reg.dist = reg.fdist;
  return whole;
}

// Records are linked at the tail as they are read: appending through the list head would
// walk it once per record.
bool RegisterReader::link(const TenantRecord& r) {
  auto* rec = new (std::nothrow) CVarsel{};
  if (rec == nullptr) return false;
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

bool LoadRegister(const std::uint8_t* data, std::size_t size) {
  RegisterReader reader;
  reader.feed(data, size);
  return reader.finish();
}
