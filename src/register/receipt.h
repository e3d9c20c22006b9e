// receipt.h: the receipt file of a tenant: its text, its name and the generator of its
// numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "register/tenant_record.h"

// The generator's state at the start of every run: the numbers follow the same sequence
// each time, as nothing seeds it.
constexpr std::uint32_t kReceiptSeed = 1;
// Receipt numbers are drawn below this.
constexpr int kReceiptNumbers = 65000;

// The generator behind the receipt numbers: 0 to 32767 from the state it advances. Its own,
// not the C library's, so that the numbers never depend on the platform.
int ReceiptRand(std::uint32_t& state);

// A number from 0 to n - 1 from the generator; the product is taken in 32 bits.
int RandomBelow(std::uint32_t& state, int n);

// The receipt file's name: at most 8 characters of the last name and ".txt". A "/" would
// lead into another directory, so it becomes "_", and an empty last name gives "_.txt";
// the name is in UTF-8.
std::string ReceiptName(const TenantRecord& r);

// The receipt's lines: the number's, the name's, the address's, two headings, the tariffs'
// and the sum's.
constexpr std::size_t kReceiptLines = 7;

// The receipt's lines of a record with its number, in code page 866, without line ends.
std::array<std::string, kReceiptLines> ReceiptLines(const TenantRecord& r, unsigned number);

// The receipt text of a record with its number, in code page 866, lines ending in CR LF,
// the last one bare.
std::string ReceiptText(const TenantRecord& r, unsigned number);

// The number a receipt text (as ReceiptText writes it) holds in its first line; false when
// that line is no number's line.
bool ReceiptNumberOf(const std::string& text, unsigned& number);
