// The files layer reaching up into the program.
#include "files/journal.h"
#include "register/changes.h"
#include "program/3_lists/menu.h"
