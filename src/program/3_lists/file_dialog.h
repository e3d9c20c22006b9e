// file_dialog.h: the "Open a file" box and the rules for the register file name in `fname`.
#pragma once

#include <string>

struct Register;
struct Waits;

// Lets the user type the register file's name into `fname`; the screen under the box comes
// back when it closes. A name typed replaces the whole path kept for the name shown.
void FileDialog(Register& reg, Waits& waits);

// The register file name as a path: the whole path kept for it, else the CP866 text of
// `fname` in UTF-8.
std::string registerPath(Register& reg);

// An erased name counts as none, as "nofiles" does, unless a whole path is kept.
bool hasNoFile(Register& reg);

// A name with a control byte is refused: the file system would get the byte's picture.
bool controlInName(Register& reg);
