// main_loop.h: the main loop: start-up, the passes until quit, shut-down.
#pragma once

#include <string>

struct Loop;
struct Program;

// Start-up, the loop until quit, shut-down. Returns the exit status. A `startFile` (code
// page 866) is opened before the first key, as F3 and that name typed into the box open it;
// with a `startPath`, that path is opened and `startFile` is the name the boxes show.
int tenantsMain(Program& p, const std::string& startFile = {}, const std::string& startPath = {});

// The start-up screen: cursor hidden, the screen found at start kept, desktop, status line
// and menu bar drawn.
void StartUp(Program& p);

// Why the last tenantsMain could not start, for the user once the terminal is given back;
// null when it started.
const char* StartFailure(Loop& loop);

