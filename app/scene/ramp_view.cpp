#include "scene/ramp_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "route/route_quads.h"
#include "scene/scenery.h"
#include "sim/graph_source.h"

namespace playtest {

namespace ramp_view {

// Where a point lies along a wedge's length, in its own units (the low end
// at -0.5, the lip at +0.5): the model is a turn and a stretch, so its axes
// stand square.
double wedge_along(const std::array<float, 16>& model, const std::array<double, 3>& p) {
  double dot = 0.0, len2 = 0.0;
  for (std::size_t r = 0; r < 3; ++r) {
    const double axis = model[8 + r];
    dot += (p[r] - static_cast<double>(model[12 + r])) * axis;
    len2 += axis * axis;
  }
  return len2 > 0.0 ? dot / len2 : 0.0;
}

// The deck's band across the road (offsets from its centre line), cut to the
// road; the whole deck when the cut would leave nothing.
std::pair<double, double> deck_band(const skorv_racer_sim::road::RampSpec& spec,
                                    double road_half_width) {
  const double lo = spec.lateral - spec.width / 2.0;
  const double hi = spec.lateral + spec.width / 2.0;
  const double cut_lo = std::max(lo, -road_half_width);
  const double cut_hi = std::min(hi, road_half_width);
  if (road_half_width > 0.0 && cut_hi > cut_lo) return {cut_lo, cut_hi};
  return {lo, hi};
}

}  // namespace ramp_view

float ramp_view_alpha(const std::array<float, 16>& model, const SceneViewer& viewer) {
  if (wedge_blocks_view(model, viewer)) return SEE_THROUGH_ALPHA;
  // Looking back at the car from farther along the ramp, the view comes to
  // the wedge eye first: it thins out as the line of sight nears it, so it
  // is see-through by the time it would fill the view.
  if (!(ramp_view::wedge_along(model, viewer.eye) > ramp_view::wedge_along(model, viewer.car))) {
    return 1.0f;
  }
  const double gap = wedge_sight_gap(model, viewer, EYE_CLEARANCE + RAMP_FADE_REACH);
  const double t = std::clamp((gap - EYE_CLEARANCE) / RAMP_FADE_REACH, 0.0, 1.0);
  return static_cast<float>(SEE_THROUGH_ALPHA + (1.0 - SEE_THROUGH_ALPHA) * t);
}

render_gpu::renderer::CameraUniform ramp_block(const SceneFrame& frame,
                                               const skorv3d_contract::math::Mat4& model,
                                               const Rgba& color) {
  render_gpu::renderer::CameraUniform block = posed_block(frame, model, color);
  // The wedge's own x axis runs across the road, square to the slope's
  // normal, so the slope takes none of a light along it; the slats lean to
  // either side of it in turn.
  std::array<double, 3> across = {model.m[0], model.m[1], model.m[2]};
  const double length =
      std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
  if (!(length > 0.0)) return block;
  const double toward = across[0] * frame.block.light_dir[0] +
                        across[1] * frame.block.light_dir[1] + across[2] * frame.block.light_dir[2];
  const double side = toward < 0.0 ? -1.0 : 1.0;
  for (std::size_t i = 0; i < 3; ++i) {
    block.rim_dir[i] = static_cast<float>(side * across[i] / length);
  }
  // An exponent of almost nothing: the light does not fade with the angle
  // the surface is seen at.
  block.rim_dir[3] = 1e-3f;
  block.rim_color = RAMP_SLAT_LIGHT;
  return block;
}

ScenePlacement ramp_placement(const SceneRamp& ramp, double road_half_width, double base) {
  const auto& [spec, point] = ramp;
  const auto [lo, hi] = ramp_view::deck_band(spec, road_half_width);
  const double shift = (lo + hi) / 2.0 - spec.lateral;
  const double x = point.x - shift * std::sin(point.heading);
  const double z = point.y + shift * std::cos(point.heading);
  ScenePlacement p;
  p.trs = turned_trs(std::numbers::pi / 2.0 - point.heading, {x, base, z},
                     {hi - lo, spec.grade * spec.deck_length, spec.deck_length});
  p.color = RAMP_COLOR;
  return p;
}

std::vector<RampInReach> racer_ramps_in_reach(const skorv_racer_sim::racer::RacerSim& racer) {
  std::vector<RampInReach> out;
  if (!racer.network) return out;
  const skorv_racer_sim::road::GraphSource& source = racer.network->source;
  for (const SceneRamp& ramp :
       racer_scene_ramps(racer, racer.network->cursor.edge, racer.car.x, racer.car.z)) {
    out.push_back({ramp, source.edge(ramp.first.edge, ramp.first.kind).half_width});
  }
  return out;
}

std::vector<ScenePlacement> racer_ramp_placements(std::span<const RampInReach> ramps, double base,
                                                  const SceneFrame& frame,
                                                  const SceneViewer& viewer) {
  std::vector<ScenePlacement> out;
  out.reserve(ramps.size());
  for (const RampInReach& r : ramps) {
    ScenePlacement p = ramp_placement(r.ramp, r.road_half_width, base);
    p.color[3] = ramp_view_alpha(model_in_frame(frame, p.model()), viewer);
    out.push_back(p);
  }
  return out;
}

double ramp_ride_lift(const skorv_racer_sim::racer::RacerSim& racer,
                      std::span<const RampInReach> ramps, double gravity) {
  const skorv_racer_sim::racer::CarState& car = racer.car;
  if (!racer.network) return 0.0;
  if (!car.grounded) {
    // Launched at the lip, the car falls back to the road through a
    // parabola: its launch speed follows from its height and speed now, and
    // the share of the flight flown from how much of it gravity has taken.
    const double lip = skorv_racer_sim::road::RAMP_GRADE * skorv_racer_sim::road::RAMP_DECK_LENGTH;
    const double height = std::max(car.y - SCENE_GROUND_HEIGHT, 0.0);
    const double launch = std::sqrt(car.vy * car.vy + 2.0 * std::max(gravity, 0.0) * height);
    if (!(launch > 0.0)) return 0.0;
    const double flown = std::clamp((launch - car.vy) / (2.0 * launch), 0.0, 1.0);
    return lip * (1.0 - flown);
  }
  double lift = 0.0;
  for (const RampInReach& r : ramps) {
    const auto& [spec, point] = r.ramp;
    const double dx = car.x - point.x, dz = car.z - point.y;
    const double c = std::cos(point.heading), s = std::sin(point.heading);
    const double along = dx * c + dz * s + spec.deck_length / 2.0;
    const double across = spec.lateral - dx * s + dz * c;
    const auto [lo, hi] = ramp_view::deck_band(spec, r.road_half_width);
    if (along >= 0.0 && along <= spec.deck_length && across >= lo && across <= hi) {
      lift = std::max(lift, spec.grade * along);
    }
  }
  return lift;
}

std::optional<ScenePlacement> air_shadow_placement(const skorv_racer_sim::racer::CarState& shown,
                                                   double base) {
  const double height = shown.y - base;
  if (shown.grounded || !(height > 0.1)) return std::nullopt;
  // Up to the fade height the spot goes from the car's own footprint to 0.4
  // of it and from its full darkness to a fifth; above it stays so.
  const double t = std::clamp(height / AIR_SHADOW_FADE_HEIGHT, 0.0, 1.0);
  const double k = 1.0 - 0.6 * t;
  ScenePlacement p;
  p.trs = turned_trs(shown.heading, {shown.x, base + STRIP_LIFT + DASH_LIFT + 0.03, shown.z},
                     {2.2 * k, 1.0, 4.4 * k});
  p.color = AIR_SHADOW_COLOR;
  p.color[3] = static_cast<float>(AIR_SHADOW_COLOR[3] * (1.0 - 0.8 * t));
  return p;
}

skorv_racer_sim::racer::CarState shown_car(const skorv_racer_sim::racer::RacerSim& racer,
                                           std::span<const RampInReach> ramps, double gravity) {
  skorv_racer_sim::racer::CarState car = racer.car;
  car.y += ramp_ride_lift(racer, ramps, gravity);
  return car;
}

}  // namespace playtest
