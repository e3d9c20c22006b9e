// tenants-file: the register files of tenants from the shell.
#include "commands.h"

int main(int argc, char** argv) { return RunCompanion(argc, argv); }
