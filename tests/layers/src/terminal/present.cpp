// A terminal file that reaches into the program for what it should be told.
#include <curses.h>
#include "console/model.h"
#include "program/3_lists/row24.h"
#include "terminal/device.h"
