#pragma once
// A race profile: everything one race needs (its name, the map, an optional
// map drawing, the car tuning, the seed, a small header and whether two racers
// take part). A match is only ever built from a profile that validated, and
// validation never changes the profile: it answers with nothing or with one
// error text.
#include <cstdint>
#include <optional>
#include <string>

#include "gameplay/car.h"
#include "sim/map_spec.h"

namespace skorv_racer_sim::race {

// The error texts of validation, in the order the checks run.
inline constexpr const char* INVALID_TUNING = "invalid ground vehicle tuning";
inline constexpr const char* INVALID_HEADER = "invalid race profile header";
inline constexpr const char* MAP_OUT_OF_BANDS = "map fields outside authored bands";

// The only header version there is.
inline constexpr std::uint32_t PROFILE_VERSION = 1;
// Steps per second a profile may ask for.
inline constexpr std::uint32_t MAX_TICK_RATE = 1000;

struct RaceSpec {
  std::string name;   // must not be empty
  road::MapSpec map;  // must already be normalised
  // The text of a map drawing; when present the racers drive on the graph
  // compiled from it instead of the map's own road source.
  std::optional<std::string> map_drawing;
  // Handed to every racer step of the match; its nitro_charges also sets each
  // racer's starting charges.
  skorv3d_gameplay::car::GroundVehicleTuning tuning;
  // Seeds the racers' simulations and is mixed into every event identity.
  std::uint64_t seed = 0;
  std::uint32_t version = PROFILE_VERSION;
  std::uint32_t tick_rate = 60;  // steps per second, 1..1000
  bool two_racers = false;       // a two-racer couch race instead of one racer

  // Nothing when the profile is sound, else the first failing check's text:
  // tuning, then header, then map, then the drawing (whose own import error
  // text is returned). Pure; compiles the drawing and throws the graph away.
  std::optional<std::string> validate() const;

  // A deep copy: the strings are copied, every number and flag as it is.
  RaceSpec clone() const { return *this; }

  bool operator==(const RaceSpec&) const = default;
};

// The profile the couch mode races: the given name ("live_couch_vs" for two
// players, "live_rival_race" against the rival) on a map preset, normalised,
// without drawing, with the default tuning, seed 61474, 60 steps a second and
// two racers.
RaceSpec couch_profile(std::string name, const road::MapSpec& map);

}  // namespace skorv_racer_sim::race
