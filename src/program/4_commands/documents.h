// documents.h: the receipt of the current tenant and the tenant card.
#pragma once

struct Program;

// Writes the current tenant's receipt to its file, numbered from the register's sequence
// (register/receipt_numbers.h).
void GenerateSchet(Program& p);
// Writes it as GenerateSchet does and prints it on the default printer.
void PrintSchet(Program& p);
// The current tenant's card until Esc.
void GetManInfo(Program& p);
