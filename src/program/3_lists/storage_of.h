// storage_of.h: the storage the program's register is kept in, held by the register and
// chosen by its name in one place.
#pragma once

#include <memory>
#include <string>

#include "program/3_lists/storage.h"

struct Register;

// The storage of the register `name`: the one `reg` holds when it keeps that name, else a
// new one chosen by the name, which replaces it (the one place a name picks its storage).
RegisterStorage& StorageFor(Register& reg, const std::string& name);

// The storage `reg` holds (a file storage when none is yet).
RegisterStorage& Storage(Register& reg);

// A storage in place of the one `reg` holds, which lets go of its base and locks first;
// nullptr for none (tests also drive the program over a storage of their own). Each one
// put in place is counted (Register::storages), so that what follows the storage held (the
// wait for their saves) tells it from one made later at the same address.
void UseStorage(Register& reg, std::unique_ptr<RegisterStorage> storage);
