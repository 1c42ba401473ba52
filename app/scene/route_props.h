#pragma once
// Route quads turned into renderer props and kept in step cheaply. The
// visible road moves every time the car crosses a station step, but most
// frames it does not change at all: a change key made of the quads' own float
// bits decides whether anything is re-meshed, a layer whose vertex count holds
// is rewritten in place, and only a new count makes new GPU buffers. Rails
// become solid barriers, and the secret side roads that branch off near the
// racer get a strip and a barrier prop each.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "render/mesh.h"
#include "render/prop.h"
#include "render/renderer.h"
#include "render/uniform_arena.h"
#include "route/route_quads.h"
#include "route/route_stations.h"
#include "scene/view_clearance.h"
#include "sim/authored_graph.h"
#include "sim/graph_source.h"
#include "sim/map_spec.h"
#include "sim/racer.h"
#include "sim/route_edge.h"

namespace racer_mesh {

// A solid barrier per rail quad: its top facing up and its two long sides
// reaching `drop` below it; the short ends stay open. With the rail quads'
// tops at base + rail height and drop = rail height, each barrier stands on
// the base: a kerb for "curb", a guard rail for "guard".
render_gpu::mesh::Mesh rail_barrier_strip_mesh(std::span<const playtest::RoadQuad> quads,
                                               float drop);
// The same into `out`, whose room is kept.
void rail_barrier_strip_mesh_into(std::span<const playtest::RoadQuad> quads, float drop,
                                  render_gpu::mesh::Mesh& out);

}  // namespace racer_mesh

namespace playtest {

// The secret edge of a block as drawn beside the racer: none when the block
// has none, or when it is the very edge the cursor is on.
std::optional<skorv_racer_sim::road::RouteEdge> side_road_edge(
    const skorv_racer_sim::road::RouteCursor& cursor, std::uint64_t block_index);

// A side road's paved strip and its barrier meshes.
struct SideRoadMeshes {
  render_gpu::mesh::Mesh strip;
  render_gpu::mesh::Mesh barrier;
};
SideRoadMeshes side_road_meshes(const skorv_racer_sim::road::RouteEdge& edge, double base,
                                double rail_height);

}  // namespace playtest

namespace app {

using render_gpu::renderer::CameraUniform;
using render_gpu::renderer::Prop;
using render_gpu::renderer::Renderer;
using RouteColor = std::array<float, 4>;

// The colour of the centre line on every ground; the strip and the rails
// take theirs from the ground's palette (playtest::GroundPalette).
inline constexpr RouteColor ROUTE_CENTERLINE_COLOR = {0.85f, 0.68f, 0.12f, 1.0f};

// A change key: the height value handed in, then each quad's four corners'
// x, height and z. Keys are equal only when they match bit for bit.
using RouteKey = std::vector<float>;

// The race frames pass 0 for the strip and centre-line keys and the rail
// height for the rail key, so that a change of rail style alone re-meshes.
RouteKey route_quad_bits(std::span<const playtest::RoadQuad> quads, float height);
// Same length and the same bytes (so -0 differs from 0 and a NaN matches its
// own bit pattern).
bool same_route_key(const RouteKey& a, const RouteKey& b);

// One upward face per quad: the mesh of the road strip and the dashes.
render_gpu::mesh::Mesh route_surface_mesh(std::span<const playtest::RoadQuad> quads);
// The same into `out`, whose room is kept.
void route_surface_mesh_into(std::span<const playtest::RoadQuad> quads,
                             render_gpu::mesh::Mesh& out);

// Puts a mesh into an optional prop slot: a new prop for an empty slot or a
// new vertex count, the vertices rewritten in place (and the block restaged)
// when the count holds; an empty mesh empties the slot, so a layer without
// quads never holds a prop.
void reskin_optional_route_prop(Renderer& renderer, std::optional<Prop>& slot,
                                const render_gpu::mesh::Mesh& mesh, const CameraUniform& block,
                                bool outline);

// The same for the main road strip, which always exists: a mesh without
// vertices leaves a prop with nothing to draw, which frames skip.
void reskin_route_prop(Renderer& renderer, Prop& prop, const render_gpu::mesh::Mesh& mesh,
                       const CameraUniform& block);

// Route geometry on the GPU ---------------------------------------------------------

// The refusal line of a route mesh whose vertex or index buffer would not fit
// in one GPU buffer of `max_buffer_size` bytes; none when both fit.
std::optional<std::string> route_mesh_refusal(const render_gpu::mesh::Mesh& mesh,
                                              std::uint64_t max_buffer_size);
// Ends the race at once with that line on stderr and exit status 1: a map
// whose road the GPU cannot hold cannot be raced, and the player is told so
// rather than shown an abort.
[[noreturn]] void end_race_for_route(const std::string& line);
// A prop of route geometry, made after the buffer check above.
Prop create_route_prop(Renderer& renderer, const render_gpu::mesh::Mesh& mesh,
                       const CameraUniform& block);

// One optional route layer of a race state (centre line, rails): its prop and
// the key of the mesh it holds.
struct RouteLayer {
  std::optional<Prop> prop;
  std::optional<RouteKey> key;
};

// This frame's quads into a layer. When the layer is empty, has no key or
// its key differs, the quads are re-meshed (and true returned); otherwise the
// prop is only restaged with the block.
bool refresh_surface_layer(Renderer& renderer, RouteLayer& layer,
                           std::span<const playtest::RoadQuad> quads, const CameraUniform& block);
// The rails likewise, as outlined barriers reaching down `rail_height`.
bool refresh_rail_layer(Renderer& renderer, RouteLayer& layer,
                        std::span<const playtest::RoadQuad> rails, float rail_height,
                        const CameraUniform& block);
// A map without rails: the prop is dropped and the key forgotten.
void clear_route_layer(RouteLayer& layer);
// The main strip: re-meshed in place or recreated under the same key rule.
bool refresh_route_strip(Renderer& renderer, Prop& route, std::optional<RouteKey>& key,
                         std::span<const playtest::RoadQuad> quads, const CameraUniform& block);

// What a race view's route quads were built for. On an authored map they are
// a pure function of the graph, the runs of pieces in reach, the base height
// and the rail height, so while none of these changes (the car standing
// still, or driving where no piece enters or leaves reach) nothing is
// rebuilt; the car's reach square spares even the search for the runs while
// the car stays in it. Generated roads are rebuilt every frame: their window
// is a fixed 125 stations and their layers' keys already stop the re-meshing.
struct RouteBuiltFor {
  skorv_racer_sim::road::SharedAuthoredGraph graph;
  playtest::ReachCell cell;
  std::vector<playtest::PieceRun> runs;
  std::uint64_t base_bits = 0;
  std::optional<std::uint64_t> rail_bits;
};

// A race view's route quads and what they were built for. Their corners are
// placed relative to `anchor` (the ground point playtest::scene_origin_near
// gave for the car when they were built), where their props stand.
struct RouteQuadsCache {
  std::optional<RouteBuiltFor> built_for;
  playtest::RouteQuads route;
  std::vector<playtest::RoadQuad> dashes;
  skorv_racer_sim::road::PlanePoint anchor{};
  std::uint64_t builds = 0;  // times the quads were built
  // The rails that gave way to this view, held over to its next frame.
  playtest::RailGiveWay rails_given_way;
};

// This frame's route quads (those of racer_scene_route_quads and
// racer_scene_centerline_quads) into the cache; true when they were built
// anew, false when the cached ones still stand.
bool refresh_route_quads(RouteQuadsCache& cache, const skorv_racer_sim::racer::RacerSim& racer,
                         const skorv_racer_sim::road::MapSpec* map, double base);

// The refusal line of the first route layer of these quads (the strip, the
// centre line, then the rails when there is a rail height) whose mesh one GPU
// buffer of `max_buffer_size` bytes could not hold; none when all fit. This
// is the rule the route step ends a race on, for a view that must not end the
// game over it (a menu tile) to run before the step. Sinking the rails in a
// view's way moves them but keeps their size, so the rails are measured as
// they are.
std::optional<std::string> route_quads_refusal(const RouteQuadsCache& quads,
                                               std::optional<double> rail_height,
                                               std::uint64_t max_buffer_size);

// One race view's route layers and the quads behind them.
struct RouteViewProps {
  Prop& route;
  std::optional<RouteKey>& route_key;
  RouteLayer& centre;
  RouteLayer& rail;
  RouteQuadsCache& quads;
};
// The blocks each layer is staged with this frame, and the view's origin
// their models take the world to.
struct RouteViewBlocks {
  CameraUniform road;
  CameraUniform centre;
  CameraUniform rail;
  std::array<double, 3> origin{};
};
// The route step of a race frame, its blocks those of the view with the
// identity model (each layer is then placed at the quads' anchor, and the
// view's viewer, in the blocks' frame, is moved to it for the rails): the
// quads refreshed; while they stand and
// the strip holds a key, the strip and centre line are only restaged;
// otherwise they go through their layers' key rules. The rails (only with a
// rail height and rail quads, else the rail layer is cleared) go through
// theirs with the quads in the viewer's way sunk for this view (those the
// view's last frames sank held by the quads' record of them), so a view that
// comes to a kerb, or leaves it, re-meshes them in place.
void refresh_route_view(Renderer& renderer, RouteViewProps props,
                        const skorv_racer_sim::racer::RacerSim& racer,
                        const skorv_racer_sim::road::MapSpec* map, double base,
                        const RouteViewBlocks& blocks, const playtest::SceneViewer& viewer);

// Side roads ----------------------------------------------------------------------

// The blocks whose side roads are drawn around a cursor on block c: five from
// c - 1 (from 0 at block 0), fewer at the very top of the block range.
struct SideRoadBlocks {
  std::uint64_t first = 0;
  std::uint64_t count = 0;

  bool operator==(const SideRoadBlocks&) const = default;
};
SideRoadBlocks side_road_blocks(std::uint64_t cursor_block);

// Whether a racer's road source draws side roads at all: the spine walked as
// a graph and generated networks do, authored graphs never.
bool draws_side_roads(const skorv_racer_sim::road::GraphSource& source);

// The side roads of every view: for each block whose secret edge exists and is not the
// edge the cursor is on, a strip prop then a barrier prop (outline on), both
// made with `block`; each frame the caller restages strips (even entries) with
// the road colour and barriers (odd entries) with the rail colour.
std::vector<Prop> new_side_road_props(const skorv_racer_sim::road::GraphSource& source,
                                      const skorv_racer_sim::road::RouteCursor& cursor,
                                      SideRoadBlocks blocks, Renderer& renderer, double base,
                                      const CameraUniform& block, double rail_height);
// The step of one block: its strip and barrier props, or nothing.
std::optional<std::pair<Prop, Prop>> new_side_road_props_next(
    const skorv_racer_sim::road::RouteCursor& cursor, std::uint64_t block_index, Renderer& renderer,
    double base, const CameraUniform& block, double rail_height);

// The live side-road list of a race state: rebuilt only when the racer's
// block differs from the one it was built for, and only on sources that draw
// side roads (otherwise it is emptied).
struct SideRoadProps {
  std::vector<Prop> props;
  std::optional<std::uint64_t> built_for;
};
// Returns whether the list was rebuilt.
bool refresh_side_road_props(SideRoadProps& side_roads,
                             const skorv_racer_sim::road::GraphSource& source,
                             const skorv_racer_sim::road::RouteCursor& cursor, Renderer& renderer,
                             double base, const CameraUniform& block, double rail_height);
// Restages every side-road prop for this frame's camera and appends it to the
// draw list: strips with `road`, barriers with `rail`.
void stage_side_road_props(std::span<Prop> props, const playtest::SceneFrame& frame,
                           const RouteColor& road, const RouteColor& rail,
                           std::vector<const Prop*>& draw);

}  // namespace app
