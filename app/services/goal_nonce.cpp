/*
 * Each run's goal seed mixes the wall clock with the next number from a shared atomic counter, so
 * runs started in the same nanosecond still get different seeds.
 */
#include "services/goal_nonce.h"

#include <chrono>

namespace app {

std::atomic<std::uint64_t> RUN_COUNTER{0};

std::uint64_t wall_clock_nanos() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const auto count = since_epoch.count();
  // A clock set before the epoch gives a negative count, which becomes 0 instead of wrapping to a
  // huge unsigned value.
  return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::uint64_t racer_goal_nonce() {
  const std::uint64_t nanos = wall_clock_nanos();
  const std::uint64_t run = RUN_COUNTER.fetch_add(1, std::memory_order_relaxed);
  return goal_nonce_of(nanos, run);
}

}  // namespace app
