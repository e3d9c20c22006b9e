// file_commands.h: the register file commands: open, save, save as, close.
#pragma once

void Open();
// Open without its box: the register that `fname` (or the whole path kept for it) names.
void OpenRegister();
void Save();
void SaveAs();
void Close();
