// The register file and its commands: open, save, save as, close.
#include <cstring>

#include "main.h"

void FileDialog() {}
void Open() {}
void Save() {}
void SaveAs() {}
void Close() { std::strcpy(fname, "nofiles"); }
std::string EmergencySave() { return {}; }
