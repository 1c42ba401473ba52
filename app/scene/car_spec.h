#pragma once
// A car's look: a paint name and four shape factors. The car mesh builder
// turns it into geometry, the part staging takes its colours from the paint,
// and the flames and dust scale their offsets by its length.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace racer_mesh {

using Rgba = std::array<float, 4>;

struct CarSpec {
  std::string paint;     // palette row of the car
  double length = 1.0;   // scales every lengthwise (z) measure, 0.8..1.3 once normalised
  double width = 1.0;    // scales every sideways (x) measure, 0.8..1.25
  double height = 1.0;   // scales the canopy and the roll hoop's height, 0.7..1.3
  double spoiler = 0.0;  // size and height of the rear wing, 0..1; 0 means no wing

  // A copy with an unknown paint replaced by "sunburst" and every factor
  // clamped into its band (a NaN factor is passed on as it is).
  CarSpec normalized() const;

  bool operator==(const CarSpec&) const = default;
};

// The wheels' outer faces stand this far from the middle, times the width
// factor: the car's side. The widest car (width 1.25) reaches WIDEST_CAR_HALF_WIDTH.
inline constexpr double CAR_WHEEL_REACH = 0.66;
inline constexpr double CAR_MAX_WIDTH = 1.25;
inline constexpr double WIDEST_CAR_HALF_WIDTH = CAR_WHEEL_REACH * CAR_MAX_WIDTH;

// The five cars of the garage and car pickers, in menu order: "standard",
// "muscle", "dune", "phantom", "hornet". Every call builds a fresh list.
std::vector<std::pair<std::string_view, CarSpec>> car_presets();

// The three colours of a paint row (body, second, accent); an unknown paint
// gets the "sunburst" row.
std::array<Rgba, 3> car_palette(std::string_view paint);

}  // namespace racer_mesh

namespace app {

// The preset for an optional menu choice, as (preset index, spec): no choice
// is the standard car, and a choice past the last preset takes the last.
std::pair<size_t, racer_mesh::CarSpec> racer_car_spec(std::optional<size_t> choice);

}  // namespace app
