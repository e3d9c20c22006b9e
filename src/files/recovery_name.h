// recovery_name.h: the copies that keep unsaved tenants and their names, short enough to be
// typed back into the "Open a file" box.
#pragma once

#include <string>

// The "Open a file" box and `tenants FILE` take at most this many characters, path included.
constexpr int kFileNameChars = 12;

// How many copies one register name can have: .sav, then .s01 to .s99.
constexpr int kRecoveryCopies = 100;

// The name of copy `n` (0 to kRecoveryCopies - 1) of the register named `registerName`, a
// UTF-8 name of at most 12 code page 866 characters as it was typed. The folder part is kept,
// the file's name up to its first dot (at most 8 characters, fewer where the folder leaves
// less room) gets ".sav" for copy 0 and ".s01" to ".s99" after: "reg.dat" gives "reg.sav",
// "reg.s01", ...; "register.dat" gives "register.sav"; "d/Иванов.reg" gives "d/Иванов.sav".
// A name with nothing before its dot, and no name at all (""), give "tenants.sav". The
// result fits the box, so the copy opens by the name it is told by. "" when no name fits
// (a folder part of more than 7 characters) or `n` is out of range.
std::string RecoveryCopyName(const std::string& registerName, int n);

// Writes a register file's `bytes` to a copy of its own, named as RecoveryCopyName names it
// from `registerName` (reg.sav, reg.s01, ...), never over an existing file; where that
// folder takes no new file or no name fits there, or the register is on the server
// (pg:NAME), tenants.sav here, then in the home folder.
// Every name but the last can be typed back into the box as it is returned. A copy is as
// readable as the register it comes from. Returns the name written, or "" with `error`
// set when none could be.
std::string WriteRecoveryCopy(const std::string& registerName, const std::string& bytes, int& error);
