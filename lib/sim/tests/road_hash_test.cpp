// Expected values come from tests/data/road_reference.py, which redoes the
// arithmetic with Python's unbounded integers masked to 32 and 64 bits.
#include "sim/road_hash.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace road = skorv_racer_sim::road;

namespace road_hash_test {

// Pins mix32 at four inputs, among them 0, which must map to 0, and the all-ones word, so a change
// to any shift or multiplier inside it fails here.
TEST(RoadHash, Mix32PinnedValues) {
  struct Case {
    std::uint32_t in, out;
  };
  const Case cases[] = {{0x0u, 0x00000000u},
                        {0x1u, 0x86d2fa73u},
                        {0xDEADBEEFu, 0x2a2acaf2u},
                        {0xFFFFFFFFu, 0x99b5e683u}};
  // The input is streamed in hex on failure so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(road::mix32(c.in), c.out) << std::hex << c.in;
}

// The all-ones state is the case that shows the step wraps modulo 2^32 instead of widening.
TEST(RoadHash, LcgStepWrapsModulo32Bits) {
  EXPECT_EQ(road::lcg_next(0u), 0x3c6ef35fu);
  EXPECT_EQ(road::lcg_next(1u), 0x3c88596cu);
  EXPECT_EQ(road::lcg_next(0xFFFFFFFFu), 0x3c558d52u);
}

// Worked case: 0x80000000 has top 24 bits 0x800000 = 8388608, and 8388608 / 16777216 = 0.5; all
// ones gives 16777215 / 16777216, the largest value, still below 1.
TEST(RoadHash, LcgUnitUsesTheTop24BitsAndNeverReachesOne) {
  EXPECT_EQ(road::lcg_unit(0u), 0.0);
  EXPECT_EQ(road::lcg_unit(0xFFu), 0.0);  // the low 8 bits are never used
  EXPECT_EQ(road::lcg_unit(0xFFFFFFFFu), 16777215.0 / 16777216.0);
  EXPECT_LT(road::lcg_unit(0xFFFFFFFFu), 1.0);
  EXPECT_EQ(road::lcg_unit(0x80000000u), 0.5);
}

// The indices cover index 0, an index past 32 bits, the edge key of (3, 1) and UINT64_MAX. The
// second check asks that a repeated call gives the same word.
TEST(RoadHash, HashStreamPinnedValues) {
  struct Case {
    std::uint64_t index;
    std::uint32_t seed, out;
  };
  const Case cases[] = {
      {0, road::SPINE_CURVATURE_SEED, 0x011107adu},
      {1, road::SPINE_CURVATURE_SEED, 0xf8acfa19u},
      {7, road::SCATTER_SEED, 0x1a11511bu},
      {std::uint64_t{1} << 32, road::SPINE_CURVATURE_SEED, 0x62a79591u},
      {(std::uint64_t{1} << 62) + 7, road::RAMP_SEED, 0x4db1aeebu},
      {UINT64_MAX, road::FORK_SEED, 0x814b5feau},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(road::hash_stream(c.index, c.seed), c.out) << std::hex << c.index;
    EXPECT_EQ(road::hash_stream(c.index, c.seed), road::hash_stream(c.index, c.seed));
  }
}

// Each hi from 1 to 63 shifted left 32 leaves the low 32 bits zero, exactly like index 0, so only
// the high bits can make the results differ.
TEST(RoadHash, HighIndexBitsChangeTheStream) {
  // Indices equal in their low 32 bits must still give their own streams.
  for (std::uint64_t hi = 1; hi < 64; ++hi) {
    EXPECT_NE(road::hash_stream(hi << 32, road::FORK_SEED), road::hash_stream(0, road::FORK_SEED))
        << hi;
  }
}

// The expected keys fit 2^62 + 2*from + branch modulo 2^64: (3, 1) gives 2^62 + 7, and for
// UINT64_MAX the doubled value wraps to 2^64 − 2, plus 1 is 2^64 − 1, and adding 2^62 wraps to
// 2^62 − 1.
TEST(RoadHash, EdgeKeys) {
  EXPECT_EQ(road::edge_key(0, 0), std::uint64_t{1} << 62);
  EXPECT_EQ(road::edge_key(3, 1), (std::uint64_t{1} << 62) + 7);
  // The from-junction wraps into the top bits rather than being undefined.
  EXPECT_EQ(road::edge_key(UINT64_MAX, 1), (std::uint64_t{1} << 62) - 1);
}

// The second input is edge_key(0, 0), tying key_hash to the keys built above.
TEST(RoadHash, KeyHashPinnedValues) {
  EXPECT_EQ(road::key_hash(0), 0x64625032u);
  EXPECT_EQ(road::key_hash(std::uint64_t{1} << 62), 0x5ae20b74u);
  EXPECT_EQ(road::key_hash(0x123456789ABCDEF0ull), 0xa8c6b6f8u);
}

// Each case pins the first three outputs of a stream started from the seed.
TEST(RoadHash, SplitMix64PinnedStreams) {
  struct Case {
    std::uint64_t seed, out[3];
  };
  const Case cases[] = {
      {0, {0xe220a8397b1dcdafull, 0x6e789e6aa1b965f4ull, 0x06c45d188009454full}},
      {1, {0x910a2dec89025cc1ull, 0xbeeb8da1658eec67ull, 0xf893a2eefb32555eull}},
      {61474, {0xb49773d23ffede78ull, 0x124d40dd4894e5d1ull, 0x69de6ca322f41b90ull}},
      {UINT64_MAX, {0xe4d971771b652c20ull, 0xe99ff867dbf682c9ull, 0x382ff84cb27281e9ull}},
  };
  for (const Case& c : cases) {
    road::SplitMix64 stream{c.seed};
    for (std::uint64_t want : c.out) EXPECT_EQ(stream.next(), want) << c.seed;
    // splitmix64(seed) must equal the stream's first output and splitmix64(seed + GOLDEN_64) its
    // second, so each next() moves the state on by GOLDEN_64.
    EXPECT_EQ(road::splitmix64(c.seed), c.out[0]);
    // The second output is the first of the stream one step further on.
    EXPECT_EQ(road::splitmix64(c.seed + road::GOLDEN_64), c.out[1]);
  }
}

// Every derived stream depends on these constants, so a changed one fails here before it silently
// changes all the generated content.
TEST(RoadHash, SeedTable) {
  EXPECT_EQ(road::SPINE_CURVATURE_SEED, 0xF022D5u);
  EXPECT_EQ(road::FORK_SEED, 0xF0A11E7u);
  EXPECT_EQ(road::RAMP_SEED, 0xAA271F5u);
  EXPECT_EQ(road::SCATTER_SEED, 0xB57AC1Eu);
  EXPECT_EQ(road::BUILDING_SEED, 0xC17B10Cu);
  EXPECT_EQ(road::FURNITURE_SEED, 0xF0A57E5u);
  EXPECT_EQ(road::DRESSING_SEED, 0xFA2D2E5u);
  EXPECT_EQ(road::MIDGROUND_SEED, 0x311D6D0u);
}

// The helpers are constexpr, so the same numbers hold at compile time.
static_assert(road::mix32(1u) == 0x86d2fa73u);
// Evaluated at compile time, these must agree with the runtime pins above.
static_assert(road::hash_stream(0, road::SPINE_CURVATURE_SEED) == 0x011107adu);
static_assert(road::splitmix64(0) == 0xe220a8397b1dcdafull);

}  // namespace road_hash_test
