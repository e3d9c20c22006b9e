// server_io.h: a register on the server where the commands read a register file (its bytes
// as its file would hold them, so every reading command says of it what it says of the
// file), and written whole where they write one.
#pragma once

#include <string>

#include "register/register_content.h"

// Reads register NAME from the server; false with what went wrong in `why`.
bool ReadServerRegister(const std::string& name, RegisterContent& content, std::string& why);

// Writes `content` as register NAME in one transaction: a new register, or with `replace`
// one that exists (the same content changes nothing); false with what went wrong in `why`.
bool WriteServerRegister(const std::string& name, const RegisterContent& content, bool replace, std::string& why);
