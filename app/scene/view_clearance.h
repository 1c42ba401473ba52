#pragma once
// What gives way to a view so that the car it follows stays in sight: a
// solid prop whose box holds the eye or the car or stands between them is
// left out, a ramp's wedge where the solid under its slope does so, and the
// rail quads in the line of sight sink under the road. Every view (the live
// frames and the race picture) asks these rules.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "render/prop.h"
#include "route/route_quads.h"

namespace playtest {

// How near the eye may come to a prop's box before a view leaves the prop out:
// the near plane sits 0.1 ahead of the eye and its corners reach a little
// farther, so an eye just outside a wall would still see the wall's inside.
inline constexpr double EYE_CLEARANCE = 0.25;

// The points of the segment from a to b inside a box (centre and half size in
// model space) placed by the column-major model matrix and widened by
// `clearance` world units, as the fractions [enter, leave] of the segment;
// nothing when the segment misses it, the model flattens the box to nothing
// or a point is not a number. The margin is exact for models made of a turn
// and a scale.
std::optional<std::pair<double, double>> segment_in_box(const std::array<float, 16>& model,
                                                        const std::array<float, 3>& center,
                                                        const std::array<float, 3>& half_extent,
                                                        const std::array<double, 3>& a,
                                                        const std::array<double, 3>& b,
                                                        double clearance);
// The box of ramp_wedge_mesh's unit wedge (scene/race_poses.h), slats
// included: the box a wedge's give-way cuts the view against.
inline constexpr std::array<float, 3> RAMP_WEDGE_CENTER = {0.0f, 0.5f, 0.0f};
inline constexpr std::array<float, 3> RAMP_WEDGE_HALF_EXTENT = {0.5f, 0.5f, 0.5f};

// The same for the solid under a ramp wedge's slope, the wedge placed by the
// model (in the box above): the air over the slope does not count.
std::optional<std::pair<double, double>> segment_in_wedge(const std::array<float, 16>& model,
                                                          const std::array<double, 3>& a,
                                                          const std::array<double, 3>& b,
                                                          double clearance);

// Whether the eye stands in the box placed by the model, or within
// EYE_CLEARANCE world units of it; a point on that margin counts as in. A
// model that flattens the box to nothing holds no point, and neither does a
// NaN eye.
bool box_holds_eye(const std::array<float, 16>& model, const std::array<float, 3>& center,
                   const std::array<float, 3>& half_extent, const std::array<double, 3>& eye);
// The same for a prop's box under the model it was last staged with.
bool prop_holds_eye(const render_gpu::renderer::Prop& prop, const std::array<double, 3>& eye);

// What a view must keep clear: its eye and the middle of the car it follows.
struct SceneViewer {
  std::array<double, 3> eye{};
  std::array<double, 3> car{};
};
// The middle of a car standing (or flying) at (x, y, z): half a body up.
inline constexpr double CAR_MIDDLE_LIFT = 0.5;
SceneViewer scene_viewer(const std::array<double, 3>& eye, double car_x, double car_y,
                         double car_z);

// Whether the line of sight from the eye to the car's middle passes through
// the box (widened by EYE_CLEARANCE as above) or ends in it: the eye or the
// car inside, or the box standing between them. A solid prop that does so
// would hide the car behind, or around, one flat wall, so a view leaves it
// out (a ramp is drawn see-through instead).
bool box_blocks_view(const std::array<float, 16>& model, const std::array<float, 3>& center,
                     const std::array<float, 3>& half_extent, const SceneViewer& viewer);
bool prop_blocks_view(const render_gpu::renderer::Prop& prop, const SceneViewer& viewer);

// The same for a ramp wedge placed by the model: only the solid under its
// slope counts, not the air over it.
bool wedge_blocks_view(const std::array<float, 16>& model, const SceneViewer& viewer);

// How near the line of sight comes to a box (as in box_blocks_view), or to
// the solid under a wedge's slope, in world units, found to a hundredth up
// to `reach` (reach when it stays farther).
double box_sight_gap(const std::array<float, 16>& model, const std::array<float, 3>& center,
                     const std::array<float, 3>& half_extent, const SceneViewer& viewer,
                     double reach);
double wedge_sight_gap(const std::array<float, 16>& model, const SceneViewer& viewer, double reach);

// How far off the line of sight (beyond EYE_CLEARANCE) a solid prop starts
// to sink for a view, how much of the line by the car counts only nearer,
// and how near.
inline constexpr double SOLID_SINK_REACH = 3.0;
inline constexpr double SOLID_SINK_CAR_KEEP = 5.0;
inline constexpr double SOLID_SINK_CAR_REACH = 1.5;
// How far below where it stands a view draws a solid prop (its box under the
// model): nothing while the line of sight keeps SOLID_SINK_REACH beyond
// EYE_CLEARANCE clear of it, its whole height by the time the line comes
// within EYE_CLEARANCE (where the view leaves it out), in proportion
// between. So a prop that must give way goes down into the ground as the
// line nears it, and is never there in one frame and gone in the next.
// The last SOLID_SINK_CAR_KEEP of the line, by the car, counts only within
// SOLID_SINK_CAR_REACH beyond EYE_CLEARANCE: a rock a little way beside the
// car hides nothing and stays where the car may hit it, while one the line
// comes to by the car (passing the car's side, looking back) still goes down
// to nothing before the view leaves it out.
double solid_sink_depth(const std::array<float, 16>& model, const std::array<float, 3>& center,
                        const std::array<float, 3>& half_extent, const SceneViewer& viewer);
// Restages the prop that much lower, when it sinks at all.
void sink_for_view(render_gpu::renderer::Prop& prop, const SceneViewer& viewer);

// How a rail run that gave way to a view comes back. It sinks once the line
// of sight comes within EYE_CLEARANCE of one of its quads' barriers, and it
// shows again only after the line has kept RAIL_SHOW_CLEARANCE clear of every
// quad of it for RAIL_SHOW_FRAMES frames of the view in a row. A line that
// grazes a rail (a car riding it, a camera swinging past a kerb) would
// otherwise draw and drop the whole run from one frame to the next. Counted
// in the view's frames, not in seconds, so a run's pictures are the same
// whatever the machine.
inline constexpr double RAIL_SHOW_CLEARANCE = 1.0;
inline constexpr int RAIL_SHOW_FRAMES = 15;

// What one view remembers of the rails that gave way to it, from one of its
// frames to the next: the quads held sunk, each with the frames the line of
// sight has been clear of it by the wider margin, and where the eye stood
// from the car. A cut of the camera (looking back, say) starts afresh, and so
// does a view with no history (one picture): the empty record.
struct RailGiveWay {
  struct Held {
    RoadQuad quad{};
    int clear_frames = 0;
  };
  std::vector<Held> held;
  std::optional<std::array<double, 3>> eye_from_car;
};

// How far beyond the widest car's side a rail still stands beside the car: the
// rail that holds it, or that it reaches within a tick or two. A view never
// sinks such a rail's run, whatever the line of sight does, so that the wall
// the car rides is always drawn while it rides it (a line of sight from an
// eye swung wide round the car grazes that rail only where it passes the
// car's own side, and there the rail hides nothing of the car).
inline constexpr double RAIL_BESIDE_CAR_REACH = 1.5;

// The rail quads that give way to a view: every quad whose barrier (the
// quad's top reaching `drop` down) blocks the view as a box would, with the
// whole run of its rail near the line of sight (within two station steps of
// the eye or the car), so that a stretch in the way goes as one and stays
// gone while it is in the way. No quad of a run that stands beside the car
// (its centre line within its half width, WALL_CAR_HALF_WIDTH and
// RAIL_BESIDE_CAR_REACH of the car's middle, across the ground) gives way.
// Indices in order.
std::vector<std::size_t> rails_in_view(std::span<const RoadQuad> rails, float drop,
                                       const SceneViewer& viewer,
                                       std::span<const RailRun> runs = {});
// The same for one frame of a view that remembers: a quad it held sunk last
// frame (one standing where it stood, should the quads be rebuilt) stays sunk
// with its run until the show rule above lets it go; `memory` is brought up
// to this frame.
// The rails come with their runs as the builder made them
// (RouteQuads::rail_runs, on drawn and generated roads alike): a quad in the
// way takes the quads of its own run near the line of sight with it; a quad
// in no run sinks alone.
std::vector<std::size_t> rails_in_view(std::span<const RoadQuad> rails, float drop,
                                       const SceneViewer& viewer, RailGiveWay& memory,
                                       std::span<const RailRun> runs = {});
// Those quads sunk 40 below the road, as rails by a ramp or a crossing are.
void sink_rail_quads(std::span<RoadQuad> rails, std::span<const std::size_t> which);
// The rails a view draws: `rails` itself while nothing is in its way, else
// `scratch` filled with them and the quads in the way sunk; with a memory,
// by the rule that remembers.
std::span<const RoadQuad> rails_for_view(std::span<const RoadQuad> rails, float drop,
                                         const SceneViewer& viewer, std::vector<RoadQuad>& scratch,
                                         std::span<const RailRun> runs = {});
std::span<const RoadQuad> rails_for_view(std::span<const RoadQuad> rails, float drop,
                                         const SceneViewer& viewer, RailGiveWay& memory,
                                         std::vector<RoadQuad>& scratch,
                                         std::span<const RailRun> runs = {});

}  // namespace playtest
