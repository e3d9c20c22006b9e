// A register file that reaches into the console and the terminal.
#include <string>
#include "register/cp866.h"
#include "console/console.h"
#include "terminal/terminal.h"
