// file_dialog.h: the "Open a file" box and the rules for the register file name in `fname`.
#pragma once

#include <string>

// Lets the user type the register file's name into `fname`; the screen under the box comes
// back when it closes.
void FileDialog();

// The register file name as a path: the CP866 text of `fname` in UTF-8.
std::string registerPath();

// An erased name counts as none, as "nofiles" does.
bool hasNoFile();

// A name with a control byte is refused: the file system would get the byte's picture.
bool controlInName();
