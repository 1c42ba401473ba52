#pragma once
// The world generator's randomness: every generated thing is a pure function of
// an integer index and a fixed 32-bit seed, so a dropped road block rebuilds bit
// for bit. The simulation's seeded choices use SplitMix64 over a 64-bit seed.
//
// All arithmetic is on unsigned 32- or 64-bit values and wraps. Operands are
// kept at least 32 bits wide so that nothing is promoted to a signed int.
#include <cstdint>

namespace skorv_racer_sim::road {

// Fixed generation seeds. Map presets carry copies of some of these, but the
// generators always use the constants.
inline constexpr std::uint32_t SPINE_CURVATURE_SEED = 0xF022D5u;  // curvature per spine segment
inline constexpr std::uint32_t FORK_SEED =
    0xF0A11E7u;  // secret edges; fork billboards (bit 63 set)
inline constexpr std::uint32_t RAMP_SEED = 0xAA271F5u;       // the ramp of an edge
inline constexpr std::uint32_t SCATTER_SEED = 0xB57AC1Eu;    // roadside obstacles and scatter
inline constexpr std::uint32_t BUILDING_SEED = 0xC17B10Cu;   // building plots along an edge
inline constexpr std::uint32_t FURNITURE_SEED = 0xF0A57E5u;  // street furniture along an edge
inline constexpr std::uint32_t DRESSING_SEED = 0xFA2D2E5u;   // large roadside dressing
inline constexpr std::uint32_t MIDGROUND_SEED = 0x311D6D0u;  // midground mesas (scene building)

inline constexpr std::uint32_t LCG_MULTIPLIER = 1664525u;
inline constexpr std::uint32_t LCG_INCREMENT = 1013904223u;
inline constexpr std::uint32_t GOLDEN_32 = 0x9E3779B9u;
inline constexpr std::uint64_t GOLDEN_64 = 0x9E3779B97F4A7C15ull;

inline constexpr std::uint32_t lo32(std::uint64_t k) {
  return static_cast<std::uint32_t>(k);
}
inline constexpr std::uint32_t hi32(std::uint64_t k) {
  return static_cast<std::uint32_t>(k >> 32);
}

// The 32-bit finaliser.
inline constexpr std::uint32_t mix32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x21F0AAADu;
  x ^= x >> 15;
  x *= 0x735A2D97u;
  x ^= x >> 15;
  return x;
}

// One linear congruential step.
inline constexpr std::uint32_t lcg_next(std::uint32_t s) {
  return s * LCG_MULTIPLIER + LCG_INCREMENT;
}

// A uniform in [0, 1) from the top 24 bits of a state; the low 8 bits are weak
// and never used.
inline constexpr double lcg_unit(std::uint32_t s) {
  return static_cast<double>(s >> 8) / 16777216.0;
}

// The first state of the stream of one index. The first draw is lcg_unit of this
// state; each further draw applies lcg_next first.
inline constexpr std::uint32_t hash_stream(std::uint64_t index, std::uint32_t seed) {
  std::uint32_t h = lo32(index) ^ seed ^ (hi32(index) * GOLDEN_32);
  h += GOLDEN_32;
  h = mix32(h);
  return lcg_next(h);
}

// Index of everything generated per edge: bit 62 set, the from-junction in bits 1
// and up, the kind (0 MAIN, 1 secret) in bit 0.
inline constexpr std::uint64_t edge_key(std::uint64_t from, std::uint8_t kind) {
  return (std::uint64_t{1} << 62) + std::uint64_t{2} * from + std::uint64_t{kind};
}

// A seedless hash of a key composed by the caller from the fields of the object
// being dressed.
inline constexpr std::uint32_t key_hash(std::uint64_t k) {
  return mix32((lo32(k) ^ hi32(k)) + GOLDEN_32);
}

// SplitMix64 stream; the state lives in its owner.
struct SplitMix64 {
  std::uint64_t state = 0;

  constexpr std::uint64_t next() {
    state += GOLDEN_64;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  constexpr bool operator==(const SplitMix64&) const = default;
};

// The first output of a SplitMix64 stream started at seed.
inline constexpr std::uint64_t splitmix64(std::uint64_t seed) {
  SplitMix64 stream{seed};
  return stream.next();
}

}  // namespace skorv_racer_sim::road
