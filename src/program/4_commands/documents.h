// documents.h: the receipt of the current tenant and the tenant card.
#pragma once

// Writes the current tenant's receipt to its file, numbered from the register's sequence
// (register/receipt_numbers.h).
void GenerateSchet();
// Writes it as GenerateSchet does and prints it on the default printer.
void PrintSchet();
// The current tenant's card until Esc.
void GetManInfo();
