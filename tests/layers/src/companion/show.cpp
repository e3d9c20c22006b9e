// A companion command that reaches into the program and the console.
#include "show.h"
#include "register/tenant_record.h"
#include "program/3_lists/record.h"
#include "console/keycodes.h"
#include <cups/cups.h>
