// their_saves.h: the register watched for another program's save (through its storage's
// watch), and the window brought up to date with it at the desktop.
#pragma once

struct Program;

// The descriptor the waits for input sleep on beside the keyboard, one for the whole run
// (the program's wait set, Program::watch): readable when the storage held has word of a
// change at the register (-1 where there is no such word), and what reads that word when it
// is.
int TheirSavesFd(Program& p);
void TheirSavesWoke(Program& p);

// A pass of the main loop at the desktop. The watch follows the base (for a file: the
// folder it really lies in, links followed, for a file renamed or made at its name, and the
// file, for a write in place). When the storage told of a save since (or, where its watch
// tells nothing, `keyRead`: a key was read), the words that keep coming are waited out, and
// another program's sound register there brings the window up to date
// (RefreshFromTheirs). Nothing is looked at while a menu, a box or an entry is open.
void CatchUpWithTheirs(Program& p, bool keyRead);
