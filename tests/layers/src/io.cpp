// Screen helpers that reach up into the menus, which reach the windows and so these back.
#include "io.h"
#include "menu.h"
