// Windows that use the screen helpers, as they may.
#include "program/2_windows/window.h"
#include "program/1_screen/io.h"
