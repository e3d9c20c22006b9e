// Paper that reaches into the program; and the companion that loads a PDF library.
#include "shell.h"
#include "register/receipt.h"
#include "program/3_lists/record.h"
#include <cairo.h>
