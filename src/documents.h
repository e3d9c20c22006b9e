// documents.h: the receipt of the current tenant (with the generator of its numbers) and
// the tenant card.
#pragma once

#include <cstdint>

#include "register/receipt.h"

// The generator of the receipts' numbers.
struct ReceiptNumbers {
  std::uint32_t randomState = kReceiptSeed;  // 1 at start, never seeded
};

// The program's receipt generator (program.h makes it).
extern ReceiptNumbers& receipts;

// Writes the current tenant's receipt to its file.
void GenerateSchet();
// Writes it as GenerateSchet does and prints it on the default printer.
void PrintSchet();
// A number from 0 to n - 1 from the receipt numbers' generator.
int random(int n);
// The current tenant's card until Esc.
void GetManInfo();
