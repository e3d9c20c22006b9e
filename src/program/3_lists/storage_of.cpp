// The storage the register is kept in, chosen by its name.
#include "program/3_lists/storage_of.h"

#include <utility>

#include "program/3_lists/file_storage.h"
#include "program/3_lists/record.h"
#include "program/3_lists/server_storage.h"
#include "register/server_name.h"

namespace {

// A new storage for registers of `name`. A register file is the default, which needs
// nothing: every name another storage does not claim is a file's. A storage of another
// kind is chosen here, by the name it claims (and keeps(name) says so).
std::unique_ptr<RegisterStorage> storageOf(const std::string& name) {
  if (ServerRegisterName(name)) return std::make_unique<ServerStorage>();
  return std::make_unique<FileStorage>();
}

}  // namespace

RegisterStorage& StorageFor(Register& reg, const std::string& name) {
  if (reg.storage == nullptr || !reg.storage->keeps(name)) UseStorage(reg, storageOf(name));
  return *reg.storage;
}

RegisterStorage& Storage(Register& reg) {
  if (reg.storage == nullptr) UseStorage(reg, std::make_unique<FileStorage>());
  return *reg.storage;
}

void UseStorage(Register& reg, std::unique_ptr<RegisterStorage> storage) {
  reg.storage = std::move(storage);
  ++reg.storages;
}
