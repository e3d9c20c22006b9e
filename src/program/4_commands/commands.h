// commands.h: the command table's functions, declared and bound from its rows, and the run
// of a command by its code.
#pragma once

#include <cstddef>
#include <iterator>

#include "program/3_lists/command_table.h"

struct Program;

// Each row's function; the command's own file defines it.
#define TENANTS_COMMAND_FUNCTION(command, function, acts, ...) void function(Program& p);
TENANTS_COMMANDS(TENANTS_COMMAND_FUNCTION)
#undef TENANTS_COMMAND_FUNCTION

namespace command_table {

using Function = void (*)(Program&);

// The functions in the rows' order, so a command indexes its own.
inline constexpr Function kFunctions[] = {
#define TENANTS_COMMAND_POINTER(command, function, acts, ...) &function,
    TENANTS_COMMANDS(TENANTS_COMMAND_POINTER)
#undef TENANTS_COMMAND_POINTER
};
static_assert(std::size(kFunctions) == kCommandCount);

}  // namespace command_table

// Runs what the command does.
inline void Run(Program& p, Command c) { command_table::kFunctions[static_cast<std::size_t>(c)](p); }
