// bool.h: BOOL, the 16-bit flag of the record image that the program uses for every flag.
#pragma once

#include <cstdint>

enum BOOL : std::int16_t { FALSE = 0, TRUE = 1 };
