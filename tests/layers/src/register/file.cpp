// A register file that reaches into the console and the terminal.
#include <string>
#include "base/cp866.h"
#include "console/console.h"
#include "terminal/terminal.h"
#include "files/named_file.h"
