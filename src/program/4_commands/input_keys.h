// input_keys.h: the keys that pastes and mouse clicks become where the program waits.
#pragma once

struct Program;

// Plugs the translation into the console: from then on a paste is typed into the field it
// arrives at and does nothing elsewhere, and a mouse click becomes the keys that would do
// the same thing where it lands. Every key and click taken ends the row-24 note. Forgets
// any paste under way.
void UseInputKeys(Program& p);
