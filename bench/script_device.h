// script_device.h: feeds the program keys from memory, as a keyboard would, so the real
// loop runs on the console model at full speed.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "program/4_commands/program.h"

namespace bench {

// Thrown when the program waits for a key after the script ran out.
struct ScriptEnded : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Plugs the script into the console. Between two keys the program gets one look at an empty
// keyboard, as between a user's keystrokes, so its idle passes run as they would. With
// `stopAtEnd` the first look after the last key ends the run with ScriptEnded.
void UseKeys(std::vector<std::uint16_t> keys, bool stopAtEnd = false);

// The keys of a text typed in UTF-8.
void AppendTyped(std::vector<std::uint16_t>& keys, const std::string& utf8);

// The program the measures drive; FreshProgram makes it new.
Program& MeasuredProgram();

// A new program (NewProgram) on a fresh console, with an empty script plugged in.
void FreshProgram();

}  // namespace bench

// The measured program and its parts, by the names the program's code gives them.
inline Program& program = bench::MeasuredProgram();
inline Register& reg = bench::MeasuredProgram().reg;
inline Loop& loop = bench::MeasuredProgram().loop;
