// A console header as it may be: its own headers, the code page and the standard library.
#pragma once
#include <cstdint>
#include "console/cells.h"
#include "base/cp866.h"
