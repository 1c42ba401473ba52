/*
 * Hands the process's arguments to the command-line entry and returns its exit code.
 */
#include "cli/entry.h"

int main(int argc, char** argv) { return skorv_racer::main(argc, argv); }
