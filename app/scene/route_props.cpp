/*
 * Turns the road quads from the route geometry into render props and keeps those props current
 * from frame to frame. Surface quads become one upward face each, and rail quads become a top plus
 * two dropped sides. Each layer stores a key made of the height and its quads' float bits, so a
 * frame whose quads match only restages the existing prop instead of re-meshing it. For authored
 * roads, refresh_route_quads caches the built quads by graph, reach cell, runs and the bit
 * patterns of base and rail height, and refresh_route_view places every layer at the cache's
 * anchor. On generated maps, side roads are kept as strip and barrier prop pairs that are rebuilt
 * only when the cursor's edge changes; a mesh too large for a GPU buffer ends the process.
 */
#include "scene/route_props.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene/race_poses.h"
#include "scene/scene_placement.h"
#include "sim/road_network.h"

namespace {

namespace road = skorv_racer_sim::road;
using playtest::Corner;
using playtest::RoadQuad;
using render_gpu::mesh::Mesh;
using render_gpu::mesh::Vec3;

constexpr Vec3 kUp = {0.0f, 1.0f, 0.0f};

// A corner moved straight down by drop, used for the foot of a rail's side face.
Vec3 lowered(const Corner& c, float drop) {
  return {c[0], c[1] - drop, c[2]};
}

}  // namespace

namespace racer_mesh {

// Allocating wrapper over rail_barrier_strip_mesh_into, for callers that keep no mesh of their
// own.
Mesh rail_barrier_strip_mesh(std::span<const RoadQuad> quads, float drop) {
  Mesh m;
  rail_barrier_strip_mesh_into(quads, drop, m);
  return m;
}

// Each rail quad gives three faces: its top, and one vertical side along each long edge (corners
// 0-3 and 1-2) reaching drop below the top. The ends and the underside stay open. Any previous
// contents of m are replaced, but its storage is kept.
void rail_barrier_strip_mesh_into(std::span<const RoadQuad> quads, float drop, Mesh& m) {
  m.vertices.clear();
  m.indices.clear();
  // Room for three four-cornered faces per quad: 12 vertices and 18 indices.
  m.vertices.reserve(quads.size() * 12);
  m.indices.reserve(quads.size() * 18);
  for (const RoadQuad& q : quads) {
    const Corner& p0 = q.corners[0];
    const Corner& p1 = q.corners[1];
    const Corner& p2 = q.corners[2];
    const Corner& p3 = q.corners[3];
    render_gpu::mesh::push_face4(m.vertices, m.indices, p0, p1, p2, p3, kUp);
    // The side through corners 0 and 3 faces away from the other edge: its normal is the
    // horizontal vector from corner 1 to corner 0.
    render_gpu::mesh::push_face4(m.vertices, m.indices, p0, p3, lowered(p3, drop),
                                 lowered(p0, drop), {p0[0] - p1[0], 0.0f, p0[2] - p1[2]});
    // The mirror of the side above, for corners 1 and 2, facing from corner 0 toward corner 1.
    render_gpu::mesh::push_face4(m.vertices, m.indices, p1, p2, lowered(p2, drop),
                                 lowered(p1, drop), {p1[0] - p0[0], 0.0f, p1[2] - p0[2]});
  }
}

}  // namespace racer_mesh

namespace playtest {

// block_index is compared with cursor.edge, so the cursor's edge number is its block. A cursor of
// any kind other than 1 skips no block.
std::optional<road::RouteEdge> side_road_edge(const road::RouteCursor& cursor,
                                              std::uint64_t block_index) {
  // The side road the racer is driving is drawn by the main strip already.
  if (block_index == cursor.edge && cursor.kind == 1) return std::nullopt;
  return road::secret_edge(block_index);
}

// The barrier sides drop by the full rail height, so they reach from the rail tops down to the
// base.
SideRoadMeshes side_road_meshes(const road::RouteEdge& edge, double base, double rail_height) {
  const std::vector<road::RouteStation> stations = secret_edge_stations(edge);
  SideRoadMeshes out;
  out.strip = app::route_surface_mesh(route_strip_quads(stations, base));
  // The side road leaves the main road from its centre line: its barriers
  // start where it leaves the main carriageway, not across it.
  std::vector<RoadQuad> rails = route_rail_quads(stations, base, rail_height);
  // The main road from the side road's start junction to its end junction is the carriageway the
  // rails give way to; the rail quad count stays the same.
  clear_rails_over(rails, main_road_stations(edge.from, edge.to));
  out.barrier = racer_mesh::rail_barrier_strip_mesh(rails, static_cast<float>(rail_height));
  return out;
}

}  // namespace playtest

namespace app {

namespace {

// The key of these quads written over the stored one, keeping its room.
void rekey(std::optional<RouteKey>& stored, std::span<const RoadQuad> quads, float height) {
  if (!stored) stored.emplace();
  RouteKey& key = *stored;
  key.clear();
  // Key layout: the height, then the twelve floats of each quad's four corners in order. A
  // two-quad list gives 25 floats, and needs_remesh reads this same layout.
  key.reserve(1 + 12 * quads.size());
  key.push_back(height);
  for (const RoadQuad& q : quads) {
    for (const Corner& c : q.corners) key.insert(key.end(), c.begin(), c.end());
  }
}

}  // namespace

// A fresh key for callers that keep no stored one.
RouteKey route_quad_bits(std::span<const RoadQuad> quads, float height) {
  std::optional<RouteKey> key;
  rekey(key, quads, height);
  return std::move(*key);
}

bool same_route_key(const RouteKey& a, const RouteKey& b) {
  // The comparison is bitwise: a -0.0 corner differs from +0.0, and a NaN matches itself. Empty
  // keys compare equal without their data being read.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

Mesh route_surface_mesh(std::span<const RoadQuad> quads) {
  Mesh m;
  route_surface_mesh_into(quads, m);
  return m;
}

// One upward face per quad, from its corners in strip order. Any previous contents of m are
// replaced, but its storage is kept.
void route_surface_mesh_into(std::span<const RoadQuad> quads, Mesh& m) {
  m.vertices.clear();
  m.indices.clear();
  m.vertices.reserve(quads.size() * 4);
  m.indices.reserve(quads.size() * 6);
  for (const RoadQuad& q : quads) {
    render_gpu::mesh::push_face4(m.vertices, m.indices, q.corners[0], q.corners[1], q.corners[2],
                                 q.corners[3], kUp);
  }
}

// The vertex and index buffers must each fit the limit, so the larger of the two decides. For
// example, 400000 indices need 1600000 bytes, which a 1048576-byte limit refuses.
std::optional<std::string> route_mesh_refusal(const Mesh& mesh, std::uint64_t max_buffer_size) {
  const std::uint64_t vertex_bytes =
      static_cast<std::uint64_t>(mesh.vertices.size()) * sizeof(render_gpu::mesh::Vertex);
  const std::uint64_t index_bytes = static_cast<std::uint64_t>(mesh.indices.size()) * 4;
  const std::uint64_t need = std::max(vertex_bytes, index_bytes);
  if (need <= max_buffer_size) return std::nullopt;
  char line[200];
  std::snprintf(line, sizeof line,
                "map: the road in reach of the car needs a GPU buffer of %llu bytes, more than "
                "the %llu the GPU allows; the race ends",
                static_cast<unsigned long long>(need),
                static_cast<unsigned long long>(max_buffer_size));
  return std::string(line);
}

// _Exit skips destructors and atexit handlers and need not flush streams, so the line is flushed
// first.
void end_race_for_route(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  // Nothing of the race is worth unwinding: its GPU objects go with the
  // process.
  std::_Exit(1);
}

// This never returns a prop for a mesh over the device's buffer limit: the process ends first.
Prop create_route_prop(Renderer& renderer, const Mesh& mesh, const CameraUniform& block) {
  if (std::optional<std::string> refusal =
          route_mesh_refusal(mesh, renderer.device.limits().max_buffer_size)) {
    end_race_for_route(*refusal);
  }
  return renderer.create_prop(mesh, block);
}

namespace {

// Strips and dashes pass false for outline; rails and barriers pass true.
Prop made_prop(Renderer& renderer, const Mesh& mesh, const CameraUniform& block, bool outline) {
  Prop p = create_route_prop(renderer, mesh, block);
  p.outline = outline;
  return p;
}

// Rewrites a prop of the same vertex count in place and restages it.
void rewrite(Renderer& renderer, Prop& prop, const Mesh& mesh, const CameraUniform& block) {
  // Only the vertices are uploaded and the prop's indices are kept, which holds while equal vertex
  // counts mean equal quad counts. An empty vertex list uploads nothing.
  if (!mesh.vertices.empty()) renderer.update_prop_vertices(prop, mesh.vertices);
  prop.restage(block);
}

// The mesh a re-meshed layer is built in, kept for its room: a road's meshes
// keep their size while the road moves on, so re-meshing allocates nothing.
Mesh& scratch_mesh() {
  // One mesh per thread is shared by every re-mesh and by route_quads_refusal, so each caller must
  // be done with it before the next one fills it.
  thread_local Mesh mesh;
  return mesh;
}

// Whether the stored key is not the key of these quads, read in place: most
// frames the road holds still, and building a fresh key to compare would cost
// an allocation the size of the road every frame.
bool needs_remesh(const std::optional<RouteKey>& stored, std::span<const RoadQuad> quads,
                  float height) {
  // The length is checked first. Two quads need 1 + 24 = 25 floats, so any change in quad count
  // re-meshes without reading the data.
  if (!stored || stored->size() != 1 + 12 * quads.size()) return true;
  const float* at = stored->data();
  // Values are compared as bits, so the stored key must have been written by rekey from the same
  // floats.
  if (std::memcmp(at, &height, sizeof(float)) != 0) return true;
  ++at;
  for (const RoadQuad& q : quads) {
    for (const Corner& c : q.corners) {
      if (std::memcmp(at, c.data(), 3 * sizeof(float)) != 0) return true;
      at += 3;
    }
  }
  return false;
}

}  // namespace

void reskin_optional_route_prop(Renderer& renderer, std::optional<Prop>& slot, const Mesh& mesh,
                                const CameraUniform& block, bool outline) {
  // A mesh with no vertices or no indices leaves no prop, so the layer draws nothing.
  if (mesh.vertices.empty() || mesh.indices.empty()) {
    slot.reset();
    return;
  }
  // An equal vertex count keeps the prop and its outline flag; only its vertices are replaced.
  if (slot && slot->vertex_count == mesh.vertices.size()) {
    rewrite(renderer, *slot, mesh, block);
    return;
  }
  // Made before the old one goes, as a replacement.
  Prop fresh = made_prop(renderer, mesh, block, outline);
  slot.reset();
  slot = std::move(fresh);
}

// For a prop that must always exist, any other vertex count replaces the prop and carries its
// outline flag over.
void reskin_route_prop(Renderer& renderer, Prop& prop, const Mesh& mesh,
                       const CameraUniform& block) {
  if (prop.vertex_count == mesh.vertices.size()) {
    rewrite(renderer, prop, mesh, block);
    return;
  }
  const bool outline = prop.outline;
  prop = made_prop(renderer, mesh, block, outline);
}

bool refresh_surface_layer(Renderer& renderer, RouteLayer& layer, std::span<const RoadQuad> quads,
                           const CameraUniform& block) {
  // A matching key only restages the prop with this frame's camera block, and false tells the
  // caller nothing was re-meshed. With no prop (after an empty mesh), the layer re-meshes on every
  // call.
  if (layer.prop && !needs_remesh(layer.key, quads, 0.0f)) {
    layer.prop->restage(block);
    return false;
  }
  Mesh& mesh = scratch_mesh();
  route_surface_mesh_into(quads, mesh);
  reskin_optional_route_prop(renderer, layer.prop, mesh, block, false);
  // Surface layers store 0 as the key's height, so their keys differ only by their quads.
  rekey(layer.key, quads, 0.0f);
  return true;
}

bool refresh_rail_layer(Renderer& renderer, RouteLayer& layer, std::span<const RoadQuad> rails,
                        float rail_height, const CameraUniform& block) {
  // The rail height is both the key's first value and the sides' drop. A change from curb (0.3) to
  // guard (0.85) therefore re-meshes even when the quads are unchanged.
  if (layer.prop && !needs_remesh(layer.key, rails, rail_height)) {
    layer.prop->restage(block);
    return false;
  }
  Mesh& mesh = scratch_mesh();
  racer_mesh::rail_barrier_strip_mesh_into(rails, rail_height, mesh);
  reskin_optional_route_prop(renderer, layer.prop, mesh, block, true);
  rekey(layer.key, rails, rail_height);
  return true;
}

// Dropping the key as well as the prop makes the next refresh re-mesh whatever it is given.
void clear_route_layer(RouteLayer& layer) {
  layer.prop.reset();
  layer.key.reset();
}

// An unchanged key only restages the main strip; otherwise the strip is re-meshed, and
// reskin_route_prop keeps or replaces its prop.
bool refresh_route_strip(Renderer& renderer, Prop& route, std::optional<RouteKey>& key,
                         std::span<const RoadQuad> quads, const CameraUniform& block) {
  if (!needs_remesh(key, quads, 0.0f)) {
    route.restage(block);
    return false;
  }
  Mesh& mesh = scratch_mesh();
  route_surface_mesh_into(quads, mesh);
  reskin_route_prop(renderer, route, mesh, block);
  rekey(key, quads, 0.0f);
  return true;
}

// Returns whether the cached quads were rebuilt. Non-authored roads rebuild on every call;
// authored roads rebuild only when the graph, the base or rail-height bits, or the runs in reach
// change.
bool refresh_route_quads(RouteQuadsCache& cache, const skorv_racer_sim::racer::RacerSim& racer,
                         const road::MapSpec* map, double base) {
  const std::optional<double> rail_height = playtest::route_rail_height(map);
  // Null unless the racer drives a network whose source is authored.
  const road::SharedAuthoredGraph* graph = racer.network && racer.network->source.is_authored()
                                               ? &racer.network->source.authored_graph()
                                               : nullptr;
  // The quads built now stand where the car's view origin is now.
  const std::array<double, 3> near_car = playtest::scene_origin_near(racer.car.x, racer.car.z);
  // The car's z becomes the road plane's y, matching the builders' (x, height, y) corners.
  const road::PlanePoint anchor{near_car[0], near_car[2]};
  // For generated roads, the spine or an empty shared graph, no cache key is kept.
  if (graph == nullptr || !*graph) {
    cache.built_for.reset();
    cache.anchor = anchor;
    cache.route = playtest::racer_scene_route_quads(racer, map, base, anchor);
    cache.dashes = playtest::racer_scene_centerline_quads(racer, base, anchor);
    ++cache.builds;
    return true;
  }
  // Bit patterns make the comparison exact, and a NaN base still matches itself.
  const std::uint64_t base_bits = std::bit_cast<std::uint64_t>(base);
  std::optional<std::uint64_t> rail_bits;
  if (rail_height) rail_bits = std::bit_cast<std::uint64_t>(*rail_height);
  const playtest::ReachCell cell = playtest::reach_cell(racer.car.x, racer.car.z);
  std::optional<RouteBuiltFor>& was = cache.built_for;
  const bool same_inputs =
      was && was->graph == *graph && was->base_bits == base_bits && was->rail_bits == rail_bits;
  // With the same inputs and the same reach cell nothing changes, not even the anchor, so the
  // cached quads stay where they were built.
  if (same_inputs && was->cell == cell) return false;
  std::vector<playtest::PieceRun> runs =
      playtest::authored_reach(**graph, racer.car.x, racer.car.z);
  // A new cell with the old runs only has its cell recorded. The next call in this cell then stops
  // at the check above without asking authored_reach again.
  if (same_inputs && was->runs == runs) {
    was->cell = cell;
    return false;
  }
  // The anchor, the quads and built_for are stored together, so built_for describes the quads in
  // the cache.
  playtest::AuthoredRouteQuads quads =
      playtest::authored_route_quads(**graph, runs, rail_height, base, anchor);
  cache.anchor = anchor;
  cache.route = std::move(quads.route);
  cache.dashes = std::move(quads.dashes);
  cache.built_for = RouteBuiltFor{*graph, cell, std::move(runs), base_bits, rail_bits};
  ++cache.builds;
  return true;
}

// Each layer is built into the shared scratch mesh as the frame would build it, and the first
// refusal is returned.
std::optional<std::string> route_quads_refusal(const RouteQuadsCache& quads,
                                               std::optional<double> rail_height,
                                               std::uint64_t max_buffer_size) {
  Mesh& mesh = scratch_mesh();
  route_surface_mesh_into(quads.route.strip, mesh);
  if (auto refusal = route_mesh_refusal(mesh, max_buffer_size)) return refusal;
  route_surface_mesh_into(quads.dashes, mesh);
  if (auto refusal = route_mesh_refusal(mesh, max_buffer_size)) return refusal;
  // Without a rail height no rail mesh is drawn, so none is checked.
  if (!rail_height) return std::nullopt;
  racer_mesh::rail_barrier_strip_mesh_into(quads.route.rails, static_cast<float>(*rail_height),
                                           mesh);
  return route_mesh_refusal(mesh, max_buffer_size);
}

void refresh_route_view(Renderer& renderer, RouteViewProps props,
                        const skorv_racer_sim::racer::RacerSim& racer, const road::MapSpec* map,
                        double base, const RouteViewBlocks& view_blocks,
                        const playtest::SceneViewer& view_viewer) {
  // The quads are refreshed first, so the anchor used below is the one they stand at.
  const bool built = refresh_route_quads(props.quads, racer, map, base);
  const RouteQuadsCache& q = props.quads;
  // Every layer stands at the quads' anchor, placed relative to the view's
  // origin in double; the viewer is moved from the view's origin to it.
  skorv3d_contract::math::Trs at;
  at.pos = {q.anchor.x, 0.0, q.anchor.y};
  const skorv3d_contract::math::Mat4 anchor_model = at.to_mat4();
  RouteViewBlocks blocks = view_blocks;
  // All three layers get the same anchor model; the blocks' other fields are taken from
  // view_blocks unchanged.
  for (CameraUniform* b : {&blocks.road, &blocks.centre, &blocks.rail}) {
    b->model = skorv3d_contract::math::narrowed(anchor_model, view_blocks.origin);
  }
  const std::array<double, 3>& origin = view_blocks.origin;
  playtest::SceneViewer viewer = view_viewer;
  // Example: with the view origin at x 100 and the anchor at x 96, an eye at x 2 from the origin
  // becomes x 6 from the anchor.
  for (std::array<double, 3>* p : {&viewer.eye, &viewer.car}) {
    (*p)[0] += origin[0] - q.anchor.x;
    (*p)[2] += origin[2] - q.anchor.y;
  }
  // Unchanged quads with a strip already keyed are only moved: the strip and any centre-line prop
  // are restaged with the new model. Otherwise both layers refresh, each still checking its own
  // key.
  if (!built && props.route_key) {
    props.route.restage(blocks.road);
    if (props.centre.prop) props.centre.prop->restage(blocks.centre);
  } else {
    refresh_route_strip(renderer, props.route, props.route_key, q.route.strip, blocks.road);
    refresh_surface_layer(renderer, props.centre, q.dashes, blocks.centre);
  }
  const std::optional<double> rail_height = playtest::route_rail_height(map);
  // With no rail style or no rails in reach, the rail prop and its key are dropped, so a later
  // frame rebuilds them.
  if (!rail_height || q.route.rails.empty()) {
    clear_route_layer(props.rail);
    return;
  }
  const auto height = static_cast<float>(*rail_height);
  // The view's own copy only while a quad is in its way; its room is kept.
  thread_local std::vector<playtest::RoadQuad> in_view;
  // refresh_rail_layer keys on whichever quads rails_for_view hands back, whether the cached rails
  // or the in_view copy.
  const std::span<const playtest::RoadQuad> rails = playtest::rails_for_view(
      q.route.rails, height, viewer, props.quads.rails_given_way, in_view, q.route.rail_runs);
  refresh_rail_layer(renderer, props.rail, rails, height, blocks.rail);
}

// Five blocks starting one before the cursor's block: block 7 gives 6 to 10, and block 0 gives 0
// to 4.
SideRoadBlocks side_road_blocks(std::uint64_t cursor_block) {
  const std::uint64_t first = cursor_block == 0 ? 0 : cursor_block - 1;
  // Blocks past the top of the range do not exist; the count saturates.
  const std::uint64_t room = UINT64_MAX - first;
  // Near the top, a first block of UINT64_MAX - 2 leaves room 2, so the count is 3 and the range
  // ends at UINT64_MAX without wrapping.
  return {first, room < 4 ? room + 1 : 5};
}

// Authored graphs get no side road props.
bool draws_side_roads(const road::GraphSource& source) {
  return !source.is_authored();
}

std::optional<std::pair<Prop, Prop>> new_side_road_props_next(const road::RouteCursor& cursor,
                                                              std::uint64_t block_index,
                                                              Renderer& renderer, double base,
                                                              const CameraUniform& block,
                                                              double rail_height) {
  const std::optional<road::RouteEdge> edge = playtest::side_road_edge(cursor, block_index);
  if (!edge) return std::nullopt;
  const playtest::SideRoadMeshes meshes = playtest::side_road_meshes(*edge, base, rail_height);
  // The strip has no outline and the barrier has one. Their order in the pair fixes the even/odd
  // order that stage_side_road_props colours by.
  Prop strip = made_prop(renderer, meshes.strip, block, false);
  Prop barrier = made_prop(renderer, meshes.barrier, block, true);
  return std::pair{std::move(strip), std::move(barrier)};
}

std::vector<Prop> new_side_road_props(const road::GraphSource& source,
                                      const road::RouteCursor& cursor, SideRoadBlocks blocks,
                                      Renderer& renderer, double base, const CameraUniform& block,
                                      double rail_height) {
  std::vector<Prop> props;
  if (!draws_side_roads(source)) return props;
  // A block with nothing to draw adds nothing, so the list may hold fewer than count pairs, but it
  // always holds whole pairs.
  for (std::uint64_t i = 0; i < blocks.count; ++i) {
    if (auto pair = new_side_road_props_next(cursor, blocks.first + i, renderer, base, block,
                                             rail_height)) {
      props.push_back(std::move(pair->first));
      props.push_back(std::move(pair->second));
    }
  }
  return props;
}

bool refresh_side_road_props(SideRoadProps& side_roads, const road::GraphSource& source,
                             const road::RouteCursor& cursor, Renderer& renderer, double base,
                             const CameraUniform& block, double rail_height) {
  if (!draws_side_roads(source)) {
    side_roads.props.clear();
    side_roads.built_for.reset();
    return false;
  }
  // Moving onto a block's secret edge keeps the block index, and so the list.
  if (side_roads.built_for == cursor.edge) return false;
  // The whole list is rebuilt and swapped in, so pointers to the old props taken by
  // stage_side_road_props no longer hold.
  std::vector<Prop> fresh = new_side_road_props(source, cursor, side_road_blocks(cursor.edge),
                                                renderer, base, block, rail_height);
  side_roads.props = std::move(fresh);
  side_roads.built_for = cursor.edge;
  return true;
}

void stage_side_road_props(std::span<Prop> props, const playtest::SceneFrame& frame,
                           const RouteColor& road_color, const RouteColor& rail,
                           std::vector<const Prop*>& draw) {
  for (size_t i = 0; i < props.size(); ++i) {
    CameraUniform block = frame.block;
    // Even indices are strips and odd ones are barriers, following new_side_road_props's pair
    // order.
    block.base_color = i % 2 == 0 ? road_color : rail;
    props[i].restage(block);
    // draw holds pointers into props, which stay valid only until the side road list is next
    // rebuilt.
    draw.push_back(&props[i]);
  }
}

}  // namespace app
