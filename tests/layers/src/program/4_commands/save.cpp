// A command that reaches past the console to the terminal, and a header without its layer.
#include "program/3_lists/menu.h"
#include "terminal/terminal.h"
#include "menu.h"
#include "files/journal.h"
