/*
 * Runs the program with an unknown flag and expects a status other than -1.
 */
#include <gtest/gtest.h>

#include "run_program.h"

namespace {

using program_test::run_program;

TEST(Program, StartsAndEnds) {
  const auto run = run_program({"--unknown-door"});
  EXPECT_NE(run.status, -1);
}

}  // namespace
