#pragma once
// The ramps as the views show them: each wedge placed over the part of the
// road its deck covers, see-through where it would hide the car, and the car
// drawn riding up the slope and flying off the lip with a soft spot on the
// road under it. Pure functions of the racer's state and the view.
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "render/uniform_arena.h"
#include "route/route_stations.h"
#include "scene/scene_placement.h"
#include "scene/view_clearance.h"
#include "sim/racer.h"

namespace playtest {

// The see-through alpha of a ramp that blocks the view.
inline constexpr float SEE_THROUGH_ALPHA = 0.4f;
// How far off the line of sight a ramp starts to thin out for a view that
// looks back at the car.
inline constexpr double RAMP_FADE_REACH = 6.0;
// The alpha of a ramp's wedge (placed by the model) in a view: see-through
// while it blocks the view; for a view looking back at the car from farther
// along the ramp, thinning from opaque to see-through as the line of sight
// comes from RAMP_FADE_REACH to EYE_CLEARANCE of it, so that it never turns
// in one frame; opaque otherwise.
float ramp_view_alpha(const std::array<float, 16>& model, const SceneViewer& viewer);

// The ramps' wedges.
inline constexpr Rgba RAMP_COLOR = {0.86f, 0.72f, 0.2f, 1.0f};

// The low light that rakes across a wedge from the side of the key light:
// the slats leaning toward that side catch it, the bare slope and the slats
// leaning away do not. The key light's bands alone cannot show those slats:
// where the slope faces the light it already takes the top band, and a slat
// can take no higher one.
inline constexpr std::array<float, 4> RAMP_SLAT_LIGHT = {0.32f, 0.3f, 0.26f, 0.0f};
// A ramp's block over the frame's (posed_block), with that light set across
// the wedge of this model toward the frame's key light.
render_gpu::renderer::CameraUniform ramp_block(const SceneFrame& frame,
                                               const skorv3d_contract::math::Mat4& model,
                                               const Rgba& color);

// Where a ramp's wedge stands: its high end down the road at the lip, as long
// as the deck and as high as its grade lifts the deck, on the base. It is
// as wide as the part of the road the deck covers: a drawn ramp stroke
// longer than the road is wide still launches from anywhere on it, but the
// wedge stops at the road's edges. `road_half_width` is the half width of
// the ramp's edge.
ScenePlacement ramp_placement(const SceneRamp& ramp, double road_half_width, double base);

// A ramp around a racer with the half width of its road.
struct RampInReach {
  SceneRamp ramp;
  double road_half_width = 0.0;
};
// The ramps around a racer: racer_scene_ramps from its cursor's block, none
// off road graphs. A frame finds them once for all its steps.
std::vector<RampInReach> racer_ramps_in_reach(const skorv_racer_sim::racer::RacerSim& racer);

// Those ramps placed on the base, each see-through while it blocks the view:
// tested as the view draws them, placed relative to its frame's origin, with
// the viewer relative to it too.
std::vector<ScenePlacement> racer_ramp_placements(std::span<const RampInReach> ramps, double base,
                                                  const SceneFrame& frame,
                                                  const SceneViewer& viewer);

// How far above the simulated car the car is drawn. The simulation keeps a
// car on the road over a ramp's deck and launches it from the road at the
// lip; drawn, the car rides up the wedge's slope instead, and in the air that
// lift runs down evenly to nothing by the landing, so the car leaves the lip
// at the lip's height and lands where the simulation lands it. `gravity` is
// the car tuning's. Nothing off the decks, on the ground.
double ramp_ride_lift(const skorv_racer_sim::racer::RacerSim& racer,
                      std::span<const RampInReach> ramps, double gravity);
// The soft spot on the road under a car in the air (`shown` as shown_car
// gives it): about the car's footprint just off the ground, shrinking to
// 0.4 of it and fading to a fifth as the car climbs, just over the centre
// line; none for a car on the ground or up a ramp's slope, or within a
// hand's breadth of the base. Its alpha is one layer's of air_shadow_mesh:
// the layers darken its middle to about half and leave its rim faint.
inline constexpr Rgba AIR_SHADOW_COLOR = {0.02f, 0.02f, 0.025f, 0.2f};
// The height at which the spot is smallest and faintest.
inline constexpr double AIR_SHADOW_FADE_HEIGHT = 12.0;
std::optional<ScenePlacement> air_shadow_placement(const skorv_racer_sim::racer::CarState& shown,
                                                   double base);

// The racer's car as the views draw and follow it: lifted by that much.
skorv_racer_sim::racer::CarState shown_car(const skorv_racer_sim::racer::RacerSim& racer,
                                           std::span<const RampInReach> ramps, double gravity);

}  // namespace playtest
