// command_line.h: the full-screen program's command line: its options, its help and version,
// and the register file named on it, as the "Open a file" box takes it or else as a path.
#pragma once

#include <iosfwd>
#include <string>

struct CommandLine {
  bool run = true;   // false: nothing more to do but exit with `status`
  int status = 0;    // 0 after --help or --version, 2 for a wrong command line
  // The register to open at start: its name as the boxes show it, in code page 866 (empty
  // for none), and its whole path when the box cannot hold that (empty: the name is typed
  // into the box as it is).
  std::string file;
  std::string path;
  bool mouse = true;  // false with --no-mouse
};

// Reads the arguments in the locale's character set (UTF-8 in the C locale). Help and
// version go to `out`, a wrong command line to `err` as one line and the usage.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err);
