/*
 * Tests for car specs. normalized() keeps the six paint names listed here, replaces any other
 * paint with "sunburst", clamps the four size factors into fixed bands, and returns a copy without
 * touching the input. car_presets() yields five named specs in menu order, and each call gives its
 * own list. car_palette() gives three colours per paint. app::racer_car_spec turns an optional
 * menu index into a preset and the index actually used.
 */
#include "scene/car_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace car_spec_test {

using racer_mesh::CarSpec;
using racer_mesh::Rgba;

// Matching is exact, so case, a trailing space, the empty string or an unknown name all fall back
// to "sunburst".
TEST(CarSpecTest, PaintNamesMustMatchExactly) {
  struct Case {
    const char* paint;
    const char* normal;
  };
  const Case cases[] = {
      {"sunburst", "sunburst"}, {"turquoise", "turquoise"}, {"sandstone", "sandstone"},
      {"midnight", "midnight"}, {"viper", "viper"},         {"police", "police"},
      {"Police", "sunburst"},   {"viper ", "sunburst"},     {"", "sunburst"},
      {"VIPER", "sunburst"},    {"chrome", "sunburst"},
  };
  for (const Case& c : cases) {
    const CarSpec spec{c.paint, 1.0, 1.0, 1.0, 0.5};
    EXPECT_EQ(spec.normalized().paint, c.normal) << '"' << c.paint << '"';
  }
}

// The bands are length 0.8 to 1.3, width 0.8 to 1.25, height 0.7 to 1.3 and spoiler 0 to 1; for
// example, length 2.0 becomes 1.3 and width 0.5 becomes 0.8.
TEST(CarSpecTest, FactorsAreClampedIntoTheirBands) {
  const CarSpec wild{"viper", 2.0, 0.5, 1.3, -1.0};
  const CarSpec n = wild.normalized();
  EXPECT_EQ(n.length, 1.3);
  EXPECT_EQ(n.width, 0.8);
  EXPECT_EQ(n.height, 1.3);
  EXPECT_EQ(n.spoiler, 0.0);
  EXPECT_EQ(wild.length, 2.0) << "the input is left alone";

  const CarSpec low{"viper", 0.1, 9.0, 0.0, 4.0};
  EXPECT_EQ(low.normalized(), (CarSpec{"viper", 0.8, 1.25, 0.7, 1.0}));
  const CarSpec inside{"viper", 1.1, 1.0, 0.9, 0.25};
  EXPECT_EQ(inside.normalized(), inside);

  // A NaN factor comes out as NaN, so the clamp passes it through rather than replacing it with a
  // bound.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CarSpec odd{"viper", nan, nan, nan, nan};
  const CarSpec on = odd.normalized();
  EXPECT_TRUE(std::isnan(on.length));
  EXPECT_TRUE(std::isnan(on.width));
  EXPECT_TRUE(std::isnan(on.height));
  EXPECT_TRUE(std::isnan(on.spoiler));
}

TEST(CarSpecTest, PresetsInMenuOrder) {
  const auto presets = racer_mesh::car_presets();
  ASSERT_EQ(presets.size(), 5u);
  const std::pair<const char*, CarSpec> expected[] = {
      {"standard", {"sunburst", 1.0, 1.0, 1.0, 0.6}},
      {"muscle", {"viper", 1.2, 1.15, 0.85, 1.0}},
      {"dune", {"sandstone", 0.9, 1.1, 1.15, 0.0}},
      {"phantom", {"midnight", 1.25, 0.9, 0.75, 0.4}},
      {"hornet", {"turquoise", 1.0, 0.95, 1.0, 0.8}},
  };
  // Each preset must already be normal, and none uses police paint, even though normalized() keeps
  // that name.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(presets[i].first, expected[i].first);
    EXPECT_EQ(presets[i].second, expected[i].second) << i;
    EXPECT_EQ(presets[i].second.normalized(), presets[i].second) << "every preset is normal";
    EXPECT_NE(presets[i].second.paint, "police");
  }
}

// Editing one returned list leaves later calls equal to the earlier copy, so the presets are
// handed out by value.
TEST(CarSpecTest, PresetListsAreIndependent) {
  auto a = racer_mesh::car_presets();
  const auto b = racer_mesh::car_presets();
  EXPECT_EQ(a, b);
  a[0].second.paint = "viper";
  a[1].second.length = 0.9;
  EXPECT_EQ(racer_mesh::car_presets(), b);
  EXPECT_EQ(b[0].second.paint, "sunburst");
}

TEST(CarSpecTest, PaletteRows) {
  struct Row {
    const char* paint;
    std::array<Rgba, 3> colours;
  };
  const Row rows[] = {
      {"sunburst", {{{0.82f, 0.45f, 0.10f, 1}, {0.16f, 0.14f, 0.13f, 1}, {1.0f, 0.62f, 0.20f, 1}}}},
      {"turquoise",
       {{{0.10f, 0.55f, 0.52f, 1}, {0.90f, 0.85f, 0.70f, 1}, {0.30f, 0.95f, 0.90f, 1}}}},
      {"sandstone",
       {{{0.72f, 0.62f, 0.44f, 1}, {0.30f, 0.24f, 0.18f, 1}, {1.0f, 0.80f, 0.40f, 1}}}},
      {"midnight", {{{0.10f, 0.10f, 0.16f, 1}, {0.45f, 0.30f, 0.65f, 1}, {0.60f, 0.40f, 1.0f, 1}}}},
      {"viper", {{{0.35f, 0.08f, 0.10f, 1}, {0.85f, 0.75f, 0.40f, 1}, {1.0f, 0.30f, 0.15f, 1}}}},
      {"police", {{{0.92f, 0.93f, 0.95f, 1}, {0.06f, 0.06f, 0.08f, 1}, {1.0f, 0.15f, 0.12f, 1}}}},
  };
  // An empty or differently cased name gets sunburst's row.
  for (const Row& r : rows) EXPECT_EQ(racer_mesh::car_palette(r.paint), r.colours) << r.paint;
  EXPECT_EQ(racer_mesh::car_palette(""), rows[0].colours);
  EXPECT_EQ(racer_mesh::car_palette("Police"), rows[0].colours);
}

TEST(CarSpecTest, MenuChoiceToPreset) {
  const auto presets = racer_mesh::car_presets();
  // With no choice, index 0, the standard preset, is reported and used.
  const auto none = app::racer_car_spec(std::nullopt);
  EXPECT_EQ(none.first, 0u);
  EXPECT_EQ(none.second, (CarSpec{"sunburst", 1, 1, 1, 0.6}));
  EXPECT_EQ(none.second, presets[0].second);
  for (size_t i = 0; i < 5; ++i) {
    const auto picked = app::racer_car_spec(i);
    EXPECT_EQ(picked.first, i);
    EXPECT_EQ(picked.second, presets[i].second);
  }
  // Any index past the end, including SIZE_MAX, is clamped to 4, the last preset, and index 4 is
  // reported.
  for (size_t past : {size_t{5}, size_t{7}, SIZE_MAX}) {
    const auto picked = app::racer_car_spec(past);
    EXPECT_EQ(picked.first, 4u);
    EXPECT_EQ(picked.second, presets[4].second) << "the hornet";
  }
}

}  // namespace car_spec_test
