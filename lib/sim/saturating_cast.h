#pragma once
// Float-to-integer conversions that never hit undefined behaviour: NaN and
// negative values give 0, values past the top give the largest integer.
#include <cstdint>

namespace skorv_racer_sim {

// Truncates toward zero, then saturates into [0, 2^64 - 1].
inline constexpr std::uint64_t saturating_u64(double v) {
  if (!(v > 0.0)) return 0;  // also NaN
  // 2^64 is the first double that no longer fits.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

}  // namespace skorv_racer_sim
