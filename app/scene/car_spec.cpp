/*
 * Holds the paint palette and the preset cars, clamps a spec's factors into their bands, and maps
 * a menu choice to a preset. find_paint looks up a row by exact name, and both normalized and
 * car_palette use it. A paint missing from kPalette therefore becomes the first row, "sunburst",
 * in both the name and the colours.
 */
#include "scene/car_spec.h"

#include "route/route_stations.h"

#include <algorithm>

// The road's rails are drawn a widest car's side beyond where the edge holds
// a car's middle; a wider car would run its body through them.
static_assert(racer_mesh::WIDEST_CAR_HALF_WIDTH == playtest::WALL_CAR_HALF_WIDTH);

namespace racer_mesh {
namespace {

struct PaintRow {
  std::string_view name;
  std::array<Rgba, 3> colours;
};

// kPalette[0] is the fallback row of car_palette, and its name must match the "sunburst" default
// in normalized. Each row holds body, second and accent colours in that order.
constexpr PaintRow kPalette[] = {
    {"sunburst",
     {{{0.82f, 0.45f, 0.10f, 1.0f}, {0.16f, 0.14f, 0.13f, 1.0f}, {1.0f, 0.62f, 0.20f, 1.0f}}}},
    {"turquoise",
     {{{0.10f, 0.55f, 0.52f, 1.0f}, {0.90f, 0.85f, 0.70f, 1.0f}, {0.30f, 0.95f, 0.90f, 1.0f}}}},
    {"sandstone",
     {{{0.72f, 0.62f, 0.44f, 1.0f}, {0.30f, 0.24f, 0.18f, 1.0f}, {1.0f, 0.80f, 0.40f, 1.0f}}}},
    {"midnight",
     {{{0.10f, 0.10f, 0.16f, 1.0f}, {0.45f, 0.30f, 0.65f, 1.0f}, {0.60f, 0.40f, 1.0f, 1.0f}}}},
    {"viper",
     {{{0.35f, 0.08f, 0.10f, 1.0f}, {0.85f, 0.75f, 0.40f, 1.0f}, {1.0f, 0.30f, 0.15f, 1.0f}}}},
    {"police",
     {{{0.92f, 0.93f, 0.95f, 1.0f}, {0.06f, 0.06f, 0.08f, 1.0f}, {1.0f, 0.15f, 0.12f, 1.0f}}}},
};

const PaintRow* find_paint(std::string_view paint) {
  for (const PaintRow& row : kPalette) {
    if (row.name == paint) return &row;
  }
  return nullptr;
}

// Clamps by comparison so that a NaN is neither raised nor lowered.
double into_band(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

}  // namespace

CarSpec CarSpec::normalized() const {
  CarSpec out;
  // The comparison is exact and case-sensitive, so "Viper" becomes "sunburst".
  out.paint = find_paint(paint) != nullptr ? paint : std::string("sunburst");
  out.length = into_band(length, 0.8, 1.3);
  // The width cap is the same constant the static_assert ties to the road's rail offset.
  out.width = into_band(width, 0.8, CAR_MAX_WIDTH);
  out.height = into_band(height, 0.7, 1.3);
  out.spoiler = into_band(spoiler, 0.0, 1.0);
  return out;
}

std::vector<std::pair<std::string_view, CarSpec>> car_presets() {
  return {
      {"standard", CarSpec{"sunburst", 1.0, 1.0, 1.0, 0.6}},
      {"muscle", CarSpec{"viper", 1.2, 1.15, 0.85, 1.0}},
      {"dune", CarSpec{"sandstone", 0.9, 1.1, 1.15, 0.0}},
      {"phantom", CarSpec{"midnight", 1.25, 0.9, 0.75, 0.4}},
      {"hornet", CarSpec{"turquoise", 1.0, 0.95, 1.0, 0.8}},
  };
}

std::array<Rgba, 3> car_palette(std::string_view paint) {
  const PaintRow* row = find_paint(paint);
  return row != nullptr ? row->colours : kPalette[0].colours;
}

}  // namespace racer_mesh

namespace app {

std::pair<size_t, racer_mesh::CarSpec> racer_car_spec(std::optional<size_t> choice) {
  // Builds the same spec as the "standard" preset at index 0 without making the preset list.
  if (!choice.has_value()) return {0, racer_mesh::CarSpec{"sunburst", 1.0, 1.0, 1.0, 0.6}};
  auto presets = racer_mesh::car_presets();
  // With five presets, a choice of 9 gives index 4 ("hornet"). The list is never empty, so size()
  // - 1 cannot wrap.
  const size_t k = std::min(*choice, presets.size() - 1);
  return {k, presets[k].second};
}

}  // namespace app
