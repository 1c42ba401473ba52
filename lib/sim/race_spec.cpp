#include "sim/race_spec.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "sim/authored_graph.h"

namespace skorv_racer_sim::race {
namespace {

using skorv3d_gameplay::car::GroundVehicleTuning;

// A finite number that is not below zero; -0 counts as 0.
bool sound(double v) {
  return std::isfinite(v) && !(v < 0.0);
}

// A finite number above zero.
bool positive(double v) {
  return std::isfinite(v) && v > 0.0;
}

bool tuning_is_sound(const GroundVehicleTuning& t) {
  for (double v : {t.accel,
                   t.over_top_decay,
                   t.over_top_drag,
                   t.nitro_accel_factor,
                   t.nitro_top_speed,
                   t.brake_decel,
                   t.nitro_seconds,
                   t.coast_drag,
                   t.slide_grip,
                   t.gravity,
                   t.grip,
                   t.drift_push,
                   t.drift_min_speed,
                   t.drift_speed_decay,
                   t.drift_steer_factor,
                   t.landing_loss,
                   t.reverse_max_speed,
                   t.top_speed,
                   t.steer_rate,
                   t.downshift_margin,
                   t.kick_decay,
                   t.kick_per_upshift,
                   t.shift_time}) {
    if (!sound(v)) return false;
  }
  // Both are finite by now, so plain comparisons decide.
  if (!(t.top_speed > 0.0) || t.nitro_top_speed < t.top_speed) return false;
  for (std::size_t i = 0; i < t.shift_up_fractions.size(); ++i) {
    const double f = t.shift_up_fractions[i];
    if (!positive(f) || !(f < 1.0)) return false;
    if (i > 0 && !(t.shift_up_fractions[i - 1] < f)) return false;
  }
  for (double g : t.gear_accel) {
    if (!positive(g)) return false;
  }
  // nitro_charges is exempt: any count is a valid start.
  return true;
}

bool header_is_sound(const RaceSpec& spec) {
  return spec.version == PROFILE_VERSION && !spec.name.empty() && spec.tick_rate >= 1 &&
         spec.tick_rate <= MAX_TICK_RATE;
}

}  // namespace

std::optional<std::string> RaceSpec::validate() const {
  if (!tuning_is_sound(tuning)) return std::string(INVALID_TUNING);
  if (!header_is_sound(*this)) return std::string(INVALID_HEADER);
  // MapSpec equality compares numbers as numbers, so a NaN field never
  // matches its normalised copy and is refused here.
  if (!(map.normalized() == map)) return std::string(MAP_OUT_OF_BANDS);
  if (map_drawing) {
    auto graph = road::AuthoredGraph::from_svg(*map_drawing);
    if (!graph) return graph.error().to_string();
  }
  return std::nullopt;
}

RaceSpec couch_profile(std::string name, const road::MapSpec& map) {
  RaceSpec spec;
  spec.name = std::move(name);
  spec.map = map.normalized();
  spec.map_drawing.reset();
  spec.tuning = GroundVehicleTuning{};
  spec.tuning.nitro_charges = 3;
  spec.seed = 61474;
  spec.version = PROFILE_VERSION;
  spec.tick_rate = 60;
  spec.two_racers = true;
  return spec;
}

}  // namespace skorv_racer_sim::race
