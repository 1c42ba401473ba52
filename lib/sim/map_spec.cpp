/*
 * Normalises a MapSpec by snapping its two words to an allowed set and clamping each number into
 * its band, and builds the shipped presets from a default MapSpec plus a few chosen fields.
 * normalized() starts from a default MapSpec and copies every field through its rule, so a field
 * it does not copy takes its default value.
 */
#include "sim/map_spec.h"

#include <initializer_list>

namespace skorv_racer_sim::road {
namespace {

// Both comparisons fail for NaN, which therefore survives for validation to
// refuse.
double clamp_band(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// Keeps the word only on an exact, case-sensitive match with one of the allowed words; anything
// else becomes the fallback, so a style of "Guard" normalises to "open".
std::string one_of(const std::string& word, std::initializer_list<std::string_view> allowed,
                   std::string_view fallback) {
  for (std::string_view w : allowed) {
    if (word == w) return word;
  }
  return std::string(fallback);
}

MapSpec preset(std::string style, std::string ground, double fork_chance, double building_density,
               std::uint32_t fork_period, bool network, bool authored) {
  MapSpec m;
  m.style = std::move(style);
  m.ground = std::move(ground);
  // Road numbers, ramp density and seeds are the defaults on every preset.
  m.fork_chance = fork_chance;
  m.building_density = building_density;
  m.fork_period = fork_period;
  m.network = network;
  m.authored = authored;
  return m;
}

}  // namespace

MapSpec MapSpec::normalized() const {
  MapSpec m;
  m.style = one_of(style, {"open", "guard", "curb"}, "open");
  m.ground = one_of(ground, {"desert", "canyon", "city"}, "desert");
  m.road_half_width = clamp_band(road_half_width, 6.0, 16.0);
  m.shoulder_width = clamp_band(shoulder_width, 1.0, 6.0);
  m.segment_length = clamp_band(segment_length, 40.0, 120.0);
  m.fork_chance = clamp_band(fork_chance, 0.0, 1.0);
  m.block_segments = clamp_band(block_segments, 3.0, 8.0);
  m.scatter_scale = clamp_band(scatter_scale, 0.5, 2.0);
  m.building_density = clamp_band(building_density, 0.0, 1.0);
  m.ramp_density = clamp_band(ramp_density, 0.0, 1.0);
  // Any 32-bit value is in band, so the seeds are copied unchanged.
  m.spine_seed = spine_seed;
  m.scatter_seed = scatter_seed;
  m.fork_seed = fork_seed;
  // An integer clamp, for example 0 becomes 2, 12 becomes 8 and 5 stays 5.
  m.fork_period = fork_period < 2 ? 2 : (fork_period > 8 ? 8 : fork_period);
  m.network = network;
  m.authored = authored;
  return m;
}

// Every preset value lies inside its band, so normalising a preset leaves it equal to itself and
// passes the map check of validation.
std::vector<std::pair<std::string_view, MapSpec>> map_presets() {
  return {
      {"DESERT HIGHWAY", preset("open", "desert", 0.0, 0.0, 3, false, false)},
      {"CANYON FORKS", preset("guard", "canyon", 0.85, 0.15, 3, true, false)},
      {"CITY", preset("curb", "city", 0.95, 0.8, 2, true, false)},
      {"SKORV CITY", preset("curb", "city", 0.0, 0.8, 3, true, true)},
  };
}

}  // namespace skorv_racer_sim::road
