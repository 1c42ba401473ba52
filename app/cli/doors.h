#pragma once
#include "cli/args.h"

namespace skorv_racer {

// Runs the first door whose flag is among the arguments (the global options
// are already applied) and returns the exit status.
int run_door(const Args& args);

// The unrecognized-arguments text for the arguments after the program path:
// ["a", "b"] with quotes, backslashes and control characters escaped.
std::string quoted_list(const Args& args);

}  // namespace skorv_racer
