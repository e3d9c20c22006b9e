// The About box.
#include "window.h"

void Helper() {}
