// The tenant list as a register file's bytes, and back.
#include "register_bytes.h"

#include <new>
#include <utility>

std::string EncodeRegister() {
  RegisterEncoder encoder(reg.maxRec);
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) encoder.add(*r);
  return std::move(encoder.bytes());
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
