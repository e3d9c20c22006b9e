// write_failure.h: why a write failed, in a clerk's words.
#pragma once

#include <string>

// Why a write failed (an errno value), in words a clerk understands, in code page 866.
std::string WriteFailureText(int error);
