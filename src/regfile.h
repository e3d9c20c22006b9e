// regfile.h: the register file commands: open, save, save as, close.
#pragma once

void Open();
void Save();
void SaveAs();
void Close();
