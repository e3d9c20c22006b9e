// documents.h: the receipt of the current tenant (with the generator of its numbers) and
// the tenant card.
#pragma once

#include <cstdint>

extern std::uint32_t randomState;  // the receipt numbers' generator; 1 at start, never seeded

// Writes the current tenant's receipt to its file.
void GenerateSchet();
// A number from 0 to n - 1 from the receipt numbers' generator.
int random(int n);
// The current tenant's card until Esc.
void GetManInfo();
