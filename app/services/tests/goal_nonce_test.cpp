/*
 * Checks that a goal nonce is the wall clock in nanoseconds XORed with the run number times a
 * fixed multiplier, wrapping modulo 2^64. Also checks that racer_goal_nonce reads the current
 * clock and takes the next value of RUN_COUNTER, so no two calls share a run number, even across
 * threads.
 */
#include "services/goal_nonce.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(GoalNonce, MixesTheClockWithTheRunNumberTimesTheGoldenRatio) {
  struct Case {
    std::uint64_t nanos;
    std::uint64_t run;
    std::uint64_t nonce;
  };
  // The multiplication wraps: run 2 gives 2 × 0x9E3779B97F4A7C15 = 0x13C6EF372FE94F82A, which
  // keeps only the low 64 bits, 0x3C6EF372FE94F82A. An all-ones clock XOR gives the complement.
  const Case cases[] = {
      {0, 0, 0},
      {123456789, 0, 123456789},
      {0, 1, 0x9E3779B97F4A7C15ull},
      {0, 2, 0x3C6EF372FE94F82Aull},  // wraps round 2^64
      {0xFFFFFFFFFFFFFFFFull, 1, ~0x9E3779B97F4A7C15ull},
      {1700000000000000000ull, 3, 1700000000000000000ull ^ (3 * 0x9E3779B97F4A7C15ull)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::goal_nonce_of(c.nanos, c.run), c.nonce) << c.nanos << " " << c.run;
  }
}

TEST(GoalNonce, EachCallTakesTheNextRunNumberAndTheCurrentClock) {
  for (int i = 0; i < 5; ++i) {
    const std::uint64_t before = app::wall_clock_nanos();
    // The load and the following call match only while no other thread calls racer_goal_nonce in
    // between.
    const std::uint64_t run = app::RUN_COUNTER.load();
    const std::uint64_t nonce = app::racer_goal_nonce();
    const std::uint64_t after = app::wall_clock_nanos();
    EXPECT_EQ(app::RUN_COUNTER.load(), run + 1);
    // Undo the run number: what is left is the clock at the call.
    const std::uint64_t clock = nonce ^ (run * app::GOAL_NONCE_MULTIPLIER);
    EXPECT_GE(clock, before);
    EXPECT_LE(clock, after);
  }
}

TEST(GoalNonce, ConcurrentRunsEachGetTheirOwnRunNumber) {
  const std::uint64_t first = app::RUN_COUNTER.load();
  constexpr int kThreads = 4;
  constexpr int kCalls = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kCalls; ++i) app::racer_goal_nonce();
    });
  }
  for (std::thread& t : threads) t.join();
  // Four threads of 250 calls each must add exactly 1000, so no increment is lost.
  EXPECT_EQ(app::RUN_COUNTER.load(), first + kThreads * kCalls);
}

TEST(GoalNonce, TheClockReadsAfterTheEpoch) {
  // A clock counting from boot would read far below this.
  EXPECT_GT(app::wall_clock_nanos(), 1'600'000'000'000'000'000ull);
}

}  // namespace
