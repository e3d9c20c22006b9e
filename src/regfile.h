// regfile.h: the register file commands (open, save, save as, close) and the file-name box.
#pragma once

void FileDialog();
void Open();
void Save();
void SaveAs();
void Close();

