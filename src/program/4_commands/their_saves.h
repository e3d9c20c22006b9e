// their_saves.h: the register's file watched for another program's save (inotify), and the
// window brought up to date with it at the desktop.
#pragma once

struct Program;
struct Watch;

// The descriptor the waits for input sleep on beside the keyboard: readable when the
// kernel told of a change at the register's file (-1 where there is no such word), and what
// reads that word when it is.
int TheirSavesFd(Watch& w);
void TheirSavesWoke(Watch& w);

// A pass of the main loop at the desktop. The watch follows the noted file: the folder it
// really lies in (links followed), for a file renamed or made at its name, and the file, for
// a write in place. When the kernel told of one since (or, on a file system that tells
// nothing, `keyRead`: a key was read), the words that keep coming are waited out, and
// another program's sound register there brings the window up to date
// (RefreshFromTheirs). Nothing is looked at while a menu, a box or an entry is open.
void CatchUpWithTheirs(Program& p, bool keyRead);
