// output_policy.h: whether a writer may put its bytes at a name that already holds something.
#pragma once

#include <string>

// What a write to a named file may do there.
enum class OutputWay {
  kNew,      // nothing is at the name: a new file, never over one that appears meanwhile
  kReplace,  // a file (or a disk) the user asked to replace: replaced whole, unless protected
  kInto,     // a FIFO, a terminal or another character device: it takes the bytes and stays
  kKept,     // a file (or a disk) the user did not ask to replace: kept, nothing written
  kFolder,   // a folder: nothing written, asked or not
};

// The one rule of both programs for an existing file: never replaced without being asked.
// A FIFO or a character device holds nothing that a write would replace, so it takes the
// bytes either way (a pipe, /dev/null, a terminal). A symbolic link counts as the file it
// names; one that names nothing still stands at the name, and counts as a file. A
// write-protected file is refused by the write itself (WriteNamedFile).
OutputWay OutputWayFor(const std::string& path, bool replaceAsked);
