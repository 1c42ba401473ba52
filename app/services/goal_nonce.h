#pragma once
// Every new run of the game gets a fresh goal seed, so that the goal moves
// from run to run while a run itself stays deterministic: the one place where
// the wall clock enters the simulation's seeds.
#include <atomic>
#include <cstdint>

namespace app {

inline constexpr std::uint64_t GOAL_NONCE_MULTIPLIER = 0x9E3779B97F4A7C15ull;

// Runs started so far in this process; every goal nonce takes one.
extern std::atomic<std::uint64_t> RUN_COUNTER;

// The goal seed of run number `run` started at `wall_nanos` nanoseconds past
// the Unix epoch: the clock exclusive-or the run number times
// 0x9E3779B97F4A7C15 (wrapping).
constexpr std::uint64_t goal_nonce_of(std::uint64_t wall_nanos, std::uint64_t run) {
  return wall_nanos ^ (run * GOAL_NONCE_MULTIPLIER);
}

// The wall clock in nanoseconds since the Unix epoch; 0 when it reads earlier.
std::uint64_t wall_clock_nanos();

// A fresh goal seed for a new run or a restart of the couch race: the wall
// clock mixed with the next run number. Never fails; safe from any thread.
std::uint64_t racer_goal_nonce();

}  // namespace app
