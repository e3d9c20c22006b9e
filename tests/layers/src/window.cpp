// Windows that use the screen helpers.
#include "window.h"
#include "io.h"
