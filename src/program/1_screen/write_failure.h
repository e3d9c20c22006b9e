// write_failure.h: why a write failed, or a file of the state folder is not used, in a
// clerk's words: the one place that words the reasons the boxes give.
#pragma once

#include <string>

#include "files/state_folder.h"

// Why a write failed (an errno value), in words a clerk understands, in code page 866.
std::string WriteFailureText(int error);

// Why a register could not be read (an errno value): as WriteFailureText words it, but
// rights refused are rights to read.
std::string ReadFailureText(int error);

// Why a folder or file of the state folder is not used, in the same words and code page.
std::string StateDoubtText(StateDoubt why);
