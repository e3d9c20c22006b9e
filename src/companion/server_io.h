// server_io.h: a register on the server where the commands read a register file (its bytes
// as its file would hold them, so every reading command says of it what it says of the
// file), and written whole where they write one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "register/register_content.h"

// Reads register NAME from the server; false with what went wrong in `why`.
bool ReadServerRegister(const std::string& name, RegisterContent& content, std::string& why);

// Writes `content` as register NAME in one transaction: a new register, or with `replace`
// one that exists (the same content changes nothing); false with what went wrong in `why`.
// A write whose connection breaks is sent again on a new one (a few tries over a few
// seconds) with the same save id, so it is applied once: a commit whose answer was lost is
// found applied, not applied twice.
bool WriteServerRegister(const std::string& name, const RegisterContent& content, bool replace, std::string& why);

// Adds `images` (96-byte records) after the tenants of register NAME as the server holds it
// at the write, in one transaction, sent again as WriteServerRegister sends it. A register
// that is not sound (its count not its tenants', bytes after them) takes none; `fits` is
// given the number of tenants held, and tells when they and the new ones are too many.
bool AppendServerRegister(const std::string& name, const std::string& images,
                          const std::function<bool(std::size_t held)>& fits, std::string& why);

// Changes register NAME as the server holds it at the write, in one transaction, sent again
// as WriteServerRegister sends it: `edit` is given its content and changes it, or returns
// false (with what it refuses in `why`) and nothing is written. `changed` tells whether the
// write changed the register (one that leaves it as it was changes nothing).
bool ChangeServerRegister(const std::string& name, const std::function<bool(RegisterContent&, std::string& why)>& edit,
                          bool& changed, std::string& why);
