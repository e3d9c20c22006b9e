// subcommands.h: the commands of tenants-file. Each lives in a file of its own and adds itself
// to the command line through one function here; main parses and runs the one chosen.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

// A command on the command line and what runs it once its options are parsed; the run
// returns the exit status (0 all went well, 1 a problem with the data or a file). Each is
// added to the list in RunCompanion.
struct Command {
  CLI::App* app;
  std::function<int()> run;
};

// Parses the command line and runs the command it names; returns the exit status (2 for
// a wrong command line). tenants-file's main.
int RunCompanion(int argc, const char* const* argv);

Command AddListCommand(CLI::App& app);
Command AddShowCommand(CLI::App& app);
Command AddExportCommand(CLI::App& app);
Command AddImportCommand(CLI::App& app);
Command AddSetCommand(CLI::App& app);
Command AddReceiptsCommand(CLI::App& app);
Command AddCheckCommand(CLI::App& app);
Command AddStatsCommand(CLI::App& app);
Command AddReportCommand(CLI::App& app);
Command AddPrintCommand(CLI::App& app);
Command AddCopyCommand(CLI::App& app);
Command AddServerCommand(CLI::App& app);
