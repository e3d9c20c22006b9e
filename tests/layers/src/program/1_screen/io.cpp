// Screen helpers that reach up into the menus, which reach the windows and so these back.
#include "program/1_screen/io.h"
#include "program/3_lists/menu.h"
