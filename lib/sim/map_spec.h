#pragma once
// A map preset: the look, a row of road and density numbers, four 32-bit
// numbers and the flags that choose the road source. Every consumer passes a
// MapSpec through normalized() first; race-profile validation refuses any
// MapSpec that normalisation would change (operator== compares the numbers as
// numbers, so a NaN field never matches its normalised copy).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skorv_racer_sim::road {

struct MapSpec {
  // A default MapSpec is the plain desert highway, already normal.
  std::string style = "open";     // rail barrier: "open", "guard" or "curb"
  std::string ground = "desert";  // ground colours: "desert", "canyon" or "city"
  // The fields marked "carried" steer nothing (the generators use fixed values
  // of their own) but still take part in normalisation and validation.
  double road_half_width = 11.0;            // [6, 16], carried
  double shoulder_width = 3.5;              // [1, 6], carried
  double segment_length = 75.0;             // [40, 120], carried
  double fork_chance = 0.0;                 // [0, 1], carried
  double block_segments = 6.0;              // [3, 8], carried
  double scatter_scale = 1.0;               // [0.5, 2], carried
  double building_density = 0.0;            // [0, 1], share of building plots kept
  double ramp_density = 0.0;                // [0, 1], ramps of a generated road network
  std::uint32_t spine_seed = 0xF022D5u;     // carried
  std::uint32_t scatter_seed = 0xB57AC1Eu;  // carried
  std::uint32_t fork_seed = 0xF0A11E7u;     // carried
  std::uint32_t fork_period = 3;            // [2, 8], carried
  bool network = false;                     // runs on a generated road network
  bool authored = false;  // runs on the built-in authored city (wins over network)

  // Forces each field into its band. Numbers are clamped the way a clamp does,
  // so a NaN passes through unchanged and validation still sees it.
  MapSpec normalized() const;

  bool operator==(const MapSpec&) const = default;
};

// The four shipped presets in menu order; other parts address them by index.
std::vector<std::pair<std::string_view, MapSpec>> map_presets();

}  // namespace skorv_racer_sim::road
