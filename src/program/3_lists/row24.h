// row24.h: the row-24 line: the debug line or the filler, and the note that stands in their
// place until the next key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/model.h"

struct Register;
struct Menus;
struct Loop;
struct Waits;

// Writes the row-24 line: the note while there is one, else the debug line or the filler
// line.
void WriteRow24(Register& reg, Menus& menus, Loop& loop);

// Shows one short line on row 24 (code page 866; what fits of it in 79 columns) in place of
// the debug line or the filler until the next key or click, wherever the program waits for
// it: what a command did, or why an answer was not taken. It is drawn at once and by every
// idle pass; then the row is as before. At 80 x 24 it takes the status line's place.
void SetRow24Note(Register& reg, Menus& menus, Loop& loop, std::string cp866Text);

// A key or a click arrived: the note, if any, gives way at once. A letter of a Cyrillic
// layout where a box waits for Y or N shows why it is not taken.
void Row24KeyTaken(Register& reg, Menus& menus, Loop& loop, Waits& waits, std::uint16_t code);
void Row24Clicked(Register& reg, Menus& menus, Loop& loop);

// The notes are the screen's own texts, Russian in any locale as the boxes are.
// "12 квартиросъёмщиков": a count of tenants with the word in its form for the count.
std::string TenantsCounted(int n);

// The note for an answer that is a Cyrillic letter: the answer is the Latin Y or N.
std::string LatinAnswerNote();

// The row the line is written on, and the filler's cells from column 1: a terminal one line
// short of the screen may leave the row out while it holds just these.
constexpr int kRow24 = 24;
std::vector<console::Cell> FillerCells();
