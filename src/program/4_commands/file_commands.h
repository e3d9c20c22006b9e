// file_commands.h: the register file commands: open, save, save as, close.
#pragma once

struct Program;

void Open(Program& p);
// Open without its box: the register that `fname` (or the whole path kept for it) names.
void OpenRegister(Program& p);
void Save(Program& p);
void SaveAs(Program& p);
void Close(Program& p);
