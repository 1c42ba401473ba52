#pragma once

namespace skorv_racer {

// The program's entry: collects the arguments, applies the global options and
// runs the first door whose flag is present. Returns the exit status.
int main(int argc, char** argv);

}  // namespace skorv_racer
