// A console file that reaches up into the terminal and the program.
#include "console/model.h"
#include "terminal/device.h"
#include <ncursesw/curses.h>
#  include <termios.h>
#include <term.h>
#include <curses.h>
#include "program/3_lists/record.h"
// #include <curses.h> in a comment is no include
#include "register/tenant_record.h"
