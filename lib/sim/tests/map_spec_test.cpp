/*
 * Checks the map presets and MapSpec::normalized. The four presets must come back in menu order
 * with their words, numbers, seeds and flags, and each call must return a list of its own.
 * Normalizing sends style and ground words outside their sets to "open" and "desert", clamps each
 * number into its band, clamps fork_period into 2 to 8, and copies seeds and flags unchanged. A
 * spec that normalizes to itself is what these tests count as valid; NaN is the one input shown
 * that never does.
 */
#include "sim/map_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace road = skorv_racer_sim::road;

namespace map_spec_test {

// Only the fields that differ between presets are in Want; the shared ones (half width 11,
// shoulder 3.5, segment 75, block 6, scale 1, ramp 0 and the three seeds) are checked against
// literals in the loop.
TEST(MapPresets, NamesAndNumbersInMenuOrder) {
  struct Want {
    const char* name;
    const char* style;
    const char* ground;
    double fork_chance, building_density;
    std::uint32_t fork_period;
    bool network, authored;
  };
  const Want want[] = {
      {"DESERT HIGHWAY", "open", "desert", 0.0, 0.0, 3, false, false},
      {"CANYON FORKS", "guard", "canyon", 0.85, 0.15, 3, true, false},
      {"CITY", "curb", "city", 0.95, 0.8, 2, true, false},
      {"SKORV CITY", "curb", "city", 0.0, 0.8, 3, true, true},
  };
  const auto presets = road::map_presets();
  ASSERT_EQ(presets.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& [name, m] = presets[i];
    const Want& w = want[i];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(name, w.name);
    EXPECT_EQ(m.style, w.style);
    EXPECT_EQ(m.ground, w.ground);
    EXPECT_EQ(m.road_half_width, 11.0);
    EXPECT_EQ(m.shoulder_width, 3.5);
    EXPECT_EQ(m.segment_length, 75.0);
    EXPECT_EQ(m.fork_chance, w.fork_chance);
    EXPECT_EQ(m.block_segments, 6.0);
    EXPECT_EQ(m.scatter_scale, 1.0);
    EXPECT_EQ(m.building_density, w.building_density);
    EXPECT_EQ(m.ramp_density, 0.0);
    EXPECT_EQ(m.spine_seed, 0xF022D5u);
    EXPECT_EQ(m.scatter_seed, 0xB57AC1Eu);
    EXPECT_EQ(m.fork_seed, 0xF0A11E7u);
    EXPECT_EQ(m.fork_period, w.fork_period);
    EXPECT_EQ(m.network, w.network);
    EXPECT_EQ(m.authored, w.authored);
    // Every shipped preset passes validation: normalising changes nothing.
    EXPECT_EQ(m.normalized(), m);
  }
}

// Editing the first preset of one list must reach neither another list nor a later call, so
// map_presets hands out a fresh copy each time rather than shared state.
TEST(MapPresets, EachCallGivesItsOwnEqualList) {
  auto a = road::map_presets();
  const auto b = road::map_presets();
  EXPECT_EQ(a, b);
  a[0].second.style = "guard";
  EXPECT_EQ(b[0].second.style, "open");
  EXPECT_EQ(road::map_presets(), b);
}

TEST(MapSpec, DefaultIsNormal) {
  const road::MapSpec m;
  EXPECT_EQ(m.normalized(), m);
}

// Matching is exact: a capital letter, a trailing space or a trailing newline is enough to fall
// back, as the last three cases show.
TEST(MapSpec, WordsOutsideTheirSetsFallBack) {
  struct Case {
    const char* style;
    const char* style_out;
    const char* ground;
    const char* ground_out;
  };
  const Case cases[] = {
      {"open", "open", "desert", "desert"}, {"guard", "guard", "canyon", "canyon"},
      {"curb", "curb", "city", "city"},     {"Curb", "open", "", "desert"},
      {"guard ", "open", "City", "desert"}, {"", "open", "canyon\n", "desert"},
  };
  for (const Case& c : cases) {
    road::MapSpec m;
    m.style = c.style;
    m.ground = c.ground;
    const road::MapSpec n = m.normalized();
    EXPECT_EQ(n.style, c.style_out) << '"' << c.style << '"';
    EXPECT_EQ(n.ground, c.ground_out) << '"' << c.ground << '"';
    EXPECT_EQ(m.style, c.style);  // the input is left untouched
  }
}

TEST(MapSpec, NumbersAreClampedIntoTheirBands) {
  struct Field {
    const char* name;
    double road::MapSpec::*field;
    double lo, hi;
  };
  const Field fields[] = {
      {"road_half_width", &road::MapSpec::road_half_width, 6.0, 16.0},
      {"shoulder_width", &road::MapSpec::shoulder_width, 1.0, 6.0},
      {"segment_length", &road::MapSpec::segment_length, 40.0, 120.0},
      {"fork_chance", &road::MapSpec::fork_chance, 0.0, 1.0},
      {"block_segments", &road::MapSpec::block_segments, 3.0, 8.0},
      {"scatter_scale", &road::MapSpec::scatter_scale, 0.5, 2.0},
      {"building_density", &road::MapSpec::building_density, 0.0, 1.0},
      {"ramp_density", &road::MapSpec::ramp_density, 0.0, 1.0},
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    const double mid = (f.lo + f.hi) / 2.0;
    const double cases[][2] = {{f.lo - 0.5, f.lo}, {-inf, f.lo}, {f.hi + 0.5, f.hi}, {inf, f.hi},
                               {f.lo, f.lo},       {f.hi, f.hi}, {mid, mid}};
    for (const auto& c : cases) {
      road::MapSpec m;
      m.*f.field = c[0];
      EXPECT_EQ(m.normalized().*f.field, c[1]) << c[0];
    }
    // A NaN passes through, so validation still sees and refuses it.
    road::MapSpec m;
    m.*f.field = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(m.normalized().*f.field));
    // NaN compares unequal to itself, so the normalized copy differs from the input even though
    // the field passed through.
    EXPECT_NE(m.normalized(), m);
  }
  // Values far outside the band clamp the same way as values just outside it.
  road::MapSpec m;
  m.road_half_width = 3.0;
  EXPECT_EQ(m.normalized().road_half_width, 6.0);
  m.road_half_width = 40.0;
  EXPECT_EQ(m.normalized().road_half_width, 16.0);
  m.building_density = -0.5;
  EXPECT_EQ(m.normalized().building_density, 0.0);
}

// The band is 2 to 8: 0 and 1 rise to 2, while 9 and UINT32_MAX fall to 8.
TEST(MapSpec, ForkPeriodBand) {
  const std::uint32_t cases[][2] = {{0, 2}, {1, 2}, {2, 2},         {5, 5},
                                    {8, 8}, {9, 8}, {UINT32_MAX, 8}};
  for (const auto& c : cases) {
    road::MapSpec m;
    m.fork_period = c[0];
    EXPECT_EQ(m.normalized().fork_period, c[1]) << c[0];
  }
}

// For this spec normalizing must move nothing at all, which the whole-struct comparison below
// confirms.
TEST(MapSpec, SeedsAndFlagsAreCopied) {
  road::MapSpec m;
  m.spine_seed = 1;
  m.scatter_seed = UINT32_MAX;
  m.fork_seed = 0;
  m.network = false;
  m.authored = true;  // the authored city still wins without the network flag
  const road::MapSpec n = m.normalized();
  EXPECT_EQ(n.spine_seed, 1u);
  EXPECT_EQ(n.scatter_seed, UINT32_MAX);
  EXPECT_EQ(n.fork_seed, 0u);
  EXPECT_FALSE(n.network);
  EXPECT_TRUE(n.authored);
  EXPECT_EQ(n, m);
}

}  // namespace map_spec_test
