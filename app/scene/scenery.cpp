#include "scene/scenery.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "contract/fatal.h"
#include "scene/block_math.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/road_hash.h"
#include "sim/road_network.h"
#include "sim/saturating_cast.h"

namespace playtest {
namespace {

namespace road = skorv_racer_sim::road;
using skorv3d_contract::math::Mat4;
using skorv3d_contract::math::Trs;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::uint32_t parity(std::uint64_t k) {
  return static_cast<std::uint32_t>(std::popcount(k) & 1);
}

void keep_first(std::vector<Obstacle>& list, std::uint64_t n) {
  if (list.size() > n) list.resize(static_cast<std::size_t>(n));
}

// IEEE-754 total order as an unsigned key: negatives reversed below the
// positives.
std::uint64_t total_order_key(double v) {
  const std::uint64_t b = bits(v);
  return (b >> 63) != 0 ? ~b : b | (std::uint64_t{1} << 63);
}

// What tells the network's roadside mesas from its backdrop mesas.
struct MesaRule {
  std::uint32_t seed;
  std::uint64_t per_75;
  double out_base;
  double out_range;
  double size_base;
  double size_range;
  std::size_t cap;
};

constexpr MesaRule kGraphDressing{road::DRESSING_SEED, 2, 70.0, 190.0, 6.0, 10.0, DRESSING_POOL};
constexpr MesaRule kMidground{road::MIDGROUND_SEED, 3, 110.0, 220.0, 7.0, 9.0, MIDGROUND_POOL};

std::vector<Obstacle> graph_mesas(const MesaRule& rule, std::uint64_t c, double along) {
  std::vector<Obstacle> out;
  if (c > kLastFirstBlock) return out;
  for (std::uint64_t k = c; k <= c + 4; ++k) {
    const road::RouteEdge edge = road::main_edge(k);
    const double length = edge.length;
    const std::uint64_t m = rule.per_75 * skorv_racer_sim::saturating_u64(std::ceil(length / 75.0));
    const std::uint64_t key = road::edge_key(k, 0);
    std::uint32_t state = road::hash_stream(key, rule.seed);
    for (std::uint64_t j = 0; j < m; ++j) {
      std::uint32_t x[4];
      x[0] = j == 0 ? state : road::lcg_next(state);
      for (int i = 1; i < 4; ++i) x[i] = road::lcg_next(x[i - 1]);
      state = x[3];
      const double t = length * road::lcg_unit(x[0]);
      const double side = (x[1] & 0x1000000u) != 0 ? -1.0 : 1.0;
      const double lateral = side * (rule.out_base + rule.out_range * road::lcg_unit(x[2]));
      const double half_size = rule.size_base + rule.size_range * road::lcg_unit(x[3]);
      if (k == c && !(t >= along - 60.0)) continue;
      out.push_back(road::place_obstacle(key, t, lateral, half_size, edge.point_at(t)));
      // Nothing past the cap can be kept, and later blocks only append.
      if (out.size() == rule.cap) return out;
    }
  }
  return out;
}

}  // namespace

// Palette ---------------------------------------------------------------------

GroundPalette GroundPalette::for_ground(std::string_view ground) {
  constexpr Rgba rail = {0.72f, 0.70f, 0.66f, 1.0f};
  if (ground == "city") {
    return {{0.42f, 0.33f, 0.21f, 1.0f}, {0.065f, 0.07f, 0.095f, 1.0f}, {0.3f, 0.3f, 0.31f, 1.0f},
            {0.14f, 0.36f, 0.28f, 1.0f}, {0.25f, 0.27f, 0.4f, 1.0f},    rail};
  }
  if (ground == "canyon") {
    return {{0.5f, 0.3f, 0.2f, 1.0f},    {0.17f, 0.145f, 0.14f, 1.0f}, {0.42f, 0.27f, 0.2f, 1.0f},
            {0.27f, 0.37f, 0.17f, 1.0f}, {0.46f, 0.24f, 0.17f, 1.0f},  rail};
  }
  return {{0.46f, 0.37f, 0.24f, 1.0f}, {0.15f, 0.15f, 0.18f, 1.0f}, {0.38f, 0.32f, 0.27f, 1.0f},
          {0.2f, 0.4f, 0.18f, 1.0f},   {0.52f, 0.38f, 0.28f, 1.0f}, rail};
}

GroundPalette GroundPalette::for_map(const road::MapSpec* map) {
  return for_ground(map != nullptr ? std::string_view(map->ground) : std::string_view("desert"));
}

SceneSource scene_source(const skorv_racer_sim::racer::RacerSim& racer) {
  if (!racer.network) return SceneSource::PlainSpine;
  return racer.network->source.is_authored() ? SceneSource::Authored : SceneSource::Network;
}

// Selection -------------------------------------------------------------------

void order_along_road(std::vector<Obstacle>& list, std::string_view broken) {
  std::stable_sort(list.begin(), list.end(), [broken](const Obstacle& a, const Obstacle& b) {
    // Generated objects always have finite keys; anything else has no place
    // in the order.
    if (std::isnan(a.s) || std::isnan(a.lateral) || std::isnan(b.s) || std::isnan(b.lateral)) {
      skorv3d_contract::fatal(broken);
    }
    return a.s < b.s || (a.s == b.s && a.lateral < b.lateral);
  });
}

std::vector<Obstacle> racer_scene_obstacles(const road::RoadWindow& window, double driven) {
  std::vector<Obstacle> all = window.obstacle_aabbs();
  std::vector<Obstacle> out;
  out.reserve(all.size());
  for (const Obstacle& o : all) {
    if (o.s >= driven - 30.0) out.push_back(o);
  }
  order_along_road(out, "finite obstacle keys");
  keep_first(out, OBSTACLE_POOL);
  return out;
}

std::vector<Obstacle> nearest_authored_props(std::vector<Obstacle> objects, std::uint64_t n,
                                             double x, double z, double radius) {
  struct Near {
    std::uint64_t key;
    std::size_t index;
  };
  std::vector<Near> near;
  near.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const double d = std::hypot(centre_x(objects[i]) - x, centre_z(objects[i]) - z);
    if (d <= radius) near.push_back({total_order_key(d), i});
  }
  std::stable_sort(near.begin(), near.end(),
                   [](const Near& a, const Near& b) { return a.key < b.key; });
  std::vector<Obstacle> out;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, near.size()));
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(objects[near[i].index]);
  return out;
}

std::vector<Obstacle> racer_scene_dressing(std::span<const road::RoadSegment> segments,
                                           double driven) {
  std::vector<Obstacle> out;
  out.reserve(2 * segments.size());
  for (const road::RoadSegment& segment : segments) {
    for (const Obstacle& o : road::segment_dressing(segment)) {
      if (o.s >= driven - 60.0) out.push_back(o);
    }
  }
  order_along_road(out, "finite dressing keys");
  keep_first(out, DRESSING_POOL);
  return out;
}

std::vector<Obstacle> racer_scene_graph_dressing(std::uint64_t block, double along) {
  return graph_mesas(kGraphDressing, block, along);
}

std::vector<Obstacle> racer_scene_midground(std::uint64_t block, double along) {
  return graph_mesas(kMidground, block, along);
}

std::vector<Obstacle> racer_scene_billboards(std::uint64_t block) {
  std::vector<Obstacle> out;
  const std::uint64_t lo = block == 0 ? 0 : block - 1;
  if (lo > kLastFirstBlock) return out;
  for (std::uint64_t k = lo; k <= lo + 4; ++k) {
    for (const Obstacle& o : road::fork_billboards(k)) out.push_back(o);
  }
  return out;
}

SceneryLists racer_scenery_lists(const skorv_racer_sim::racer::RacerSim& racer,
                                 SceneryLayers layers) {
  SceneryLists lists;
  const double car_x = racer.car.x;
  const double car_z = racer.car.z;
  switch (scene_source(racer)) {
    case SceneSource::PlainSpine:
      lists.obstacles = racer_scene_obstacles(racer.road_window, racer.driven);
      lists.dressing = racer_scene_dressing(racer.road_window.segments, racer.driven);
      break;
    case SceneSource::Network: {
      const road::RouteCursor& cursor = racer.network->cursor;
      lists.obstacles = racer_scene_obstacles(racer.road_window, racer.driven);
      lists.dressing = racer_scene_graph_dressing(cursor.edge, cursor.distance);
      if (layers.billboards) lists.billboards = racer_scene_billboards(cursor.edge);
      if (layers.midground) lists.midground = racer_scene_midground(cursor.edge, cursor.distance);
      break;
    }
    case SceneSource::Authored: {
      const road::AuthoredGraph& graph = *racer.network->source.authored_graph();
      lists.obstacles =
          nearest_authored_props(graph.scatter_near(road::ScatterKind::Obstacles, 0.0, car_x, car_z,
                                                    AUTHORED_OBSTACLE_RADIUS),
                                 OBSTACLE_POOL, car_x, car_z, AUTHORED_OBSTACLE_RADIUS);
      break;
    }
  }
  return lists;
}

// Placement -------------------------------------------------------------------

std::uint32_t variant_hash(const Obstacle& object) {
  return road::key_hash(bits(object.s) ^ std::rotl(bits(object.lateral), 17));
}

Trs turned_trs(double psi, std::array<double, 3> pos, std::array<double, 3> scale) {
  Trs t;
  t.rot = {0.0, std::sin(psi / 2.0), 0.0, std::cos(psi / 2.0)};
  t.pos = pos;
  t.scale = scale;
  return t;
}

namespace {

// A full turn from bits 8 to 23 of a variant hash.
double hash_turn(std::uint32_t h) {
  return static_cast<double>((h >> 8) & 0xFFFFu) / 65536.0 * kTwoPi;
}

}  // namespace

ObstacleShape obstacle_shape(const Obstacle& object) {
  const std::uint32_t h = variant_hash(object);
  const std::uint32_t k = 2 * parity(bits(object.s) ^ bits(object.lateral)) + (h & 1u);
  return static_cast<ObstacleShape>(k);
}

ScenePlacement obstacle_placement(const Obstacle& object, const GroundPalette& palette,
                                  double base) {
  const std::uint32_t h = variant_hash(object);
  const ObstacleShape shape = obstacle_shape(object);
  // Tiny obstacles would vanish between the outlines: keep them at least 0.6
  // across.
  const double w = std::fmax(2.0 * object.half_size, 0.6);
  const double height = w * (0.85 + 0.3 * static_cast<double>(h >> 24) / 255.0);
  ScenePlacement p;
  p.trs = turned_trs(hash_turn(h), {centre_x(object), base, centre_z(object)}, {w, height, w});
  p.color = shape == ObstacleShape::Dome || shape == ObstacleShape::RockSlab ? palette.rock
                                                                             : palette.cactus;
  return p;
}

ScenePlacement mesa_placement(const Obstacle& object, const GroundPalette& palette, double base) {
  const std::uint32_t h = variant_hash(object);
  const double d = 2.0 * object.half_size;
  const double sx = d * (1.0 + 0.5 * static_cast<double>((h >> 4) & 0xFFu) / 255.0);
  const double sy = d * (0.75 + 0.4 * static_cast<double>(h >> 24) / 255.0);
  ScenePlacement p;
  p.trs = turned_trs(hash_turn(h), {centre_x(object), base, centre_z(object)}, {sx, sy, d});
  p.color = palette.mesa;
  return p;
}

ScenePlacement billboard_placement(const Obstacle& object, double base) {
  const double s = std::fmax(object.s, 0.0);
  const auto [segment, start] =
      road::segment_at(skorv_racer_sim::saturating_u64(std::floor(s / 75.0)));
  const double theta = std::fabs(segment.curvature) >= 1e-12
                           ? segment.heading + segment.curvature * (s - start)
                           : segment.heading;
  // The board's thin local z runs along the road, so its face looks down it.
  const double psi = kPi / 2.0 - theta;
  const double size = 2.0 * object.half_size;
  ScenePlacement p;
  p.trs = turned_trs(psi, {centre_x(object), base, centre_z(object)}, {size, size * 1.6, 0.4});
  p.color = BILLBOARD_COLOR;
  return p;
}

// Pools -----------------------------------------------------------------------

std::size_t obstacle_pool_first(ObstacleShape shape) {
  // Prop i carries mesh i mod 4 in the order dome, cactus, rock slab, barrel.
  switch (shape) {
    case ObstacleShape::Dome:
      return 0;
    case ObstacleShape::RockSlab:
      return 2;
    case ObstacleShape::Cactus:
      return 1;
    case ObstacleShape::BarrelCactus:
      return 3;
  }
  return 0;
}

std::vector<PoolPose> obstacle_pool_poses(std::span<const Obstacle> obstacles,
                                          const GroundPalette& palette, double base,
                                          std::size_t pool_size) {
  std::array<std::size_t, 4> slot = {
      obstacle_pool_first(ObstacleShape::Dome), obstacle_pool_first(ObstacleShape::RockSlab),
      obstacle_pool_first(ObstacleShape::Cactus), obstacle_pool_first(ObstacleShape::BarrelCactus)};
  std::vector<PoolPose> out;
  out.reserve(std::min(obstacles.size(), pool_size));
  for (const Obstacle& o : obstacles) {
    std::size_t& next = slot[static_cast<std::size_t>(obstacle_shape(o))];
    if (next >= pool_size) continue;
    const ScenePlacement p = obstacle_placement(o, palette, base);
    out.push_back({next, p.model(), p.color});
    next += 4;
  }
  return out;
}

std::vector<PoolPose> mesa_pool_poses(std::span<const Obstacle> mesas, const GroundPalette& palette,
                                      double base, std::size_t pool_size) {
  std::vector<PoolPose> out;
  const std::size_t n = std::min(mesas.size(), pool_size);
  out.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    const ScenePlacement p = mesa_placement(mesas[j], palette, base);
    out.push_back({j, p.model(), p.color});
  }
  return out;
}

std::vector<PoolPose> billboard_pool_poses(std::span<const Obstacle> billboards, double base,
                                           std::size_t pool_size) {
  std::vector<PoolPose> out;
  const std::size_t n = std::min(billboards.size(), pool_size);
  out.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    const ScenePlacement p = billboard_placement(billboards[j], base);
    out.push_back({j, p.model(), p.color});
  }
  return out;
}

render_gpu::renderer::CameraUniform posed_block(const render_gpu::renderer::CameraUniform& frame,
                                                const Mat4& model, const Rgba& color) {
  render_gpu::renderer::CameraUniform block = frame;
  for (std::size_t i = 0; i < 16; ++i) block.model[i] = static_cast<float>(model.m[i]);
  block.base_color = color;
  return block;
}

void stage_pool_poses(std::span<render_gpu::renderer::Prop> pool, std::span<const PoolPose> poses,
                      const render_gpu::renderer::CameraUniform& frame,
                      std::vector<const render_gpu::renderer::Prop*>& draw) {
  for (const PoolPose& pose : poses) {
    if (pose.index >= pool.size()) skorv3d_contract::fatal("scenery poses stay inside their pool");
    render_gpu::renderer::Prop& prop = pool[pose.index];
    prop.restage(posed_block(frame, pose.model, pose.color));
    draw.push_back(&prop);
  }
}

// Cameras inside props -----------------------------------------------------------

namespace {

// A box placed by a model and widened by a margin in world units: the points
// of the segment from a to b inside it, as the fractions [enter, leave] of
// the segment, or nothing when the segment misses it (or the model flattens
// the box to nothing, or a point is not a number).
// With `wedge` set, the box is a ramp wedge's (centre (0, 0.5, 0), half size
// 0.5) and only the part under its slope counts.
std::optional<std::pair<double, double>> segment_in_box(const std::array<float, 16>& model,
                                                        const std::array<float, 3>& center,
                                                        const std::array<float, 3>& half_extent,
                                                        const std::array<double, 3>& a,
                                                        const std::array<double, 3>& b,
                                                        double clearance, bool wedge = false) {
  // The model's three axes as columns.
  std::array<std::array<double, 3>, 3> axis{};
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t r = 0; r < 3; ++r) axis[c][r] = static_cast<double>(model[4 * c + r]);
  }
  auto cross = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
  };
  auto dot = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  };
  const double det = dot(axis[0], cross(axis[1], axis[2]));
  if (!(std::fabs(det) > 1e-12)) return std::nullopt;
  // Cramer's rule: a point in model coordinates, axis by axis.
  const std::array<std::array<double, 3>, 3> dual = {
      cross(axis[1], axis[2]), cross(axis[2], axis[0]), cross(axis[0], axis[1])};
  double enter = 0.0, leave = 1.0;
  // Keeps the part of the segment where the linear f(t) = fa + t (fb - fa)
  // is at most `limit`; false once nothing is left.
  auto keep_below = [&](double fa, double fb, double limit) {
    const double d = fb - fa;
    if (d == 0.0) return fa <= limit;
    const double t = (limit - fa) / d;
    if (d > 0.0) {
      leave = std::min(leave, t);
    } else {
      enter = std::max(enter, t);
    }
    return enter <= leave;
  };
  std::array<double, 3> la{}, lb{}, margin{};
  std::array<double, 3> da{}, db{};
  for (std::size_t r = 0; r < 3; ++r) {
    da[r] = a[r] - static_cast<double>(model[12 + r]);
    db[r] = b[r] - static_cast<double>(model[12 + r]);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    la[i] = dot(dual[i], da) / det - static_cast<double>(center[i]);
    lb[i] = dot(dual[i], db) / det - static_cast<double>(center[i]);
    margin[i] = clearance / std::sqrt(dot(axis[i], axis[i]));
    const double reach = static_cast<double>(half_extent[i]) + margin[i];
    if (!std::isfinite(la[i]) || !std::isfinite(lb[i])) return std::nullopt;
    if (!keep_below(la[i], lb[i], reach) || !keep_below(-la[i], -lb[i], reach)) {
      return std::nullopt;
    }
  }
  // Under the slope: height over the base at most the run from the low end.
  if (wedge && !keep_below(la[1] - la[2], lb[1] - lb[2], margin[1])) return std::nullopt;
  return std::pair{enter, leave};
}

}  // namespace

bool box_holds_eye(const std::array<float, 16>& model, const std::array<float, 3>& center,
                   const std::array<float, 3>& half_extent, const std::array<double, 3>& eye) {
  return segment_in_box(model, center, half_extent, eye, eye, EYE_CLEARANCE).has_value();
}

bool prop_holds_eye(const render_gpu::renderer::Prop& prop, const std::array<double, 3>& eye) {
  return box_holds_eye(prop.uniform.model, prop.center, prop.half_extent, eye);
}

SceneViewer scene_viewer(const std::array<double, 3>& eye, double car_x, double car_y,
                         double car_z) {
  return {eye, {car_x, car_y + CAR_MIDDLE_LIFT, car_z}};
}

bool box_blocks_view(const std::array<float, 16>& model, const std::array<float, 3>& center,
                     const std::array<float, 3>& half_extent, const SceneViewer& viewer) {
  return segment_in_box(model, center, half_extent, viewer.eye, viewer.car, EYE_CLEARANCE)
      .has_value();
}

bool prop_blocks_view(const render_gpu::renderer::Prop& prop, const SceneViewer& viewer) {
  return box_blocks_view(prop.uniform.model, prop.center, prop.half_extent, viewer);
}

bool wedge_blocks_view(const std::array<float, 16>& model, const SceneViewer& viewer) {
  return segment_in_box(model, {0.0f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f}, viewer.eye, viewer.car,
                        EYE_CLEARANCE, true)
      .has_value();
}

namespace scenery {

// How near the line of sight comes to the solid under a wedge's slope, in
// world units, found to a hundredth up to `reach` (reach when it stays
// farther).
double wedge_sight_gap(const std::array<float, 16>& model, const SceneViewer& viewer,
                       double reach) {
  const auto within = [&](double gap) {
    return segment_in_box(model, {0.0f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f}, viewer.eye, viewer.car,
                          gap, true)
        .has_value();
  };
  if (!within(reach)) return reach;
  double lo = 0.0, hi = reach;
  while (hi - lo > 0.01) {
    const double mid = (lo + hi) / 2.0;
    (within(mid) ? hi : lo) = mid;
  }
  return hi;
}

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

}  // namespace scenery

float ramp_view_alpha(const std::array<float, 16>& model, const SceneViewer& viewer) {
  if (wedge_blocks_view(model, viewer)) return SEE_THROUGH_ALPHA;
  // Looking back at the car from farther along the ramp, the view comes to
  // the wedge eye first: it thins out as the line of sight nears it, so it
  // is see-through by the time it would fill the view.
  if (!(scenery::wedge_along(model, viewer.eye) > scenery::wedge_along(model, viewer.car))) {
    return 1.0f;
  }
  const double gap = scenery::wedge_sight_gap(model, viewer, EYE_CLEARANCE + RAMP_FADE_REACH);
  const double t = std::clamp((gap - EYE_CLEARANCE) / RAMP_FADE_REACH, 0.0, 1.0);
  return static_cast<float>(SEE_THROUGH_ALPHA + (1.0 - SEE_THROUGH_ALPHA) * t);
}

namespace scenery {

// The barrier of a rail quad as a box: across from p0 to p1, up by the drop,
// along from p0 to p3.
std::array<float, 16> rail_box(const RoadQuad& q, float drop) {
  const Corner& p0 = q.corners[0];
  const Corner& p1 = q.corners[1];
  const Corner& p3 = q.corners[3];
  return {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2], 0.0f, 0.0f,  drop,         0.0f,  0.0f,
          p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2], 0.0f, p0[0], p0[1] - drop, p0[2], 1.0f};
}

// Whether quad `b` carries on the rail of quad `a`: its near end is a's far
// end. Each station interval holds one quad per side, so a side's next quad
// is two on.
bool continues(const RoadQuad& a, const RoadQuad& b) {
  constexpr float kJoin = 1e-3f;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!(std::fabs(a.corners[3][k] - b.corners[0][k]) <= kJoin)) return false;
    if (!(std::fabs(a.corners[2][k] - b.corners[1][k]) <= kJoin)) return false;
  }
  return true;
}

}  // namespace scenery

std::vector<std::size_t> rails_in_view(std::span<const RoadQuad> rails, float drop,
                                       const SceneViewer& viewer) {
  std::vector<std::size_t> out;
  if (!(drop > 0.0f)) return out;
  // Only quads near the line of sight can be in its way; a quad is at most
  // a station step long. The run that gives way reaches as far.
  constexpr double kNear = 2.0 * SAMPLE_STEP;
  const double lo_x = std::min(viewer.eye[0], viewer.car[0]) - kNear;
  const double hi_x = std::max(viewer.eye[0], viewer.car[0]) + kNear;
  const double lo_z = std::min(viewer.eye[2], viewer.car[2]) - kNear;
  const double hi_z = std::max(viewer.eye[2], viewer.car[2]) + kNear;
  const auto near_view = [&](const RoadQuad& q) {
    const Corner& p0 = q.corners[0];
    return p0[0] >= lo_x && p0[0] <= hi_x && p0[2] >= lo_z && p0[2] <= hi_z;
  };
  std::vector<bool> gives_way(rails.size(), false);
  for (std::size_t i = 0; i < rails.size(); ++i) {
    if (gives_way[i] || !near_view(rails[i])) continue;
    if (!box_blocks_view(scenery::rail_box(rails[i], drop), {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f},
                         viewer)) {
      continue;
    }
    // The whole run of this rail near the view goes with it, so that no
    // quad shows and drops again as the car passes along it.
    gives_way[i] = true;
    for (std::size_t j = i;
         j >= 2 && scenery::continues(rails[j - 2], rails[j]) && near_view(rails[j - 2]); j -= 2) {
      gives_way[j - 2] = true;
    }
    for (std::size_t j = i; j + 2 < rails.size() && scenery::continues(rails[j], rails[j + 2]) &&
                            near_view(rails[j + 2]);
         j += 2) {
      gives_way[j + 2] = true;
    }
  }
  for (std::size_t i = 0; i < rails.size(); ++i) {
    if (gives_way[i]) out.push_back(i);
  }
  return out;
}

std::span<const RoadQuad> rails_for_view(std::span<const RoadQuad> rails, float drop,
                                         const SceneViewer& viewer,
                                         std::vector<RoadQuad>& scratch) {
  const std::vector<std::size_t> in_way = rails_in_view(rails, drop, viewer);
  if (in_way.empty()) return rails;
  scratch.assign(rails.begin(), rails.end());
  sink_rail_quads(scratch, in_way);
  return scratch;
}

void sink_rail_quads(std::span<RoadQuad> rails, std::span<const std::size_t> which) {
  for (std::size_t i : which) {
    if (i >= rails.size()) continue;
    for (Corner& c : rails[i].corners) c[1] -= static_cast<float>(SUNK_RAIL_DROP);
  }
}

namespace {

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

}  // namespace

ScenePlacement ramp_placement(const SceneRamp& ramp, double road_half_width, double base) {
  const auto& [spec, point] = ramp;
  const auto [lo, hi] = deck_band(spec, road_half_width);
  const double shift = (lo + hi) / 2.0 - spec.lateral;
  const double x = point.x - shift * std::sin(point.heading);
  const double z = point.y + shift * std::cos(point.heading);
  ScenePlacement p;
  p.trs = turned_trs(kPi / 2.0 - point.heading, {x, base, z},
                     {hi - lo, spec.grade * spec.deck_length, spec.deck_length});
  p.color = RAMP_COLOR;
  return p;
}

std::vector<RampInReach> racer_ramps_in_reach(const skorv_racer_sim::racer::RacerSim& racer) {
  std::vector<RampInReach> out;
  if (!racer.network) return out;
  const road::GraphSource& source = racer.network->source;
  for (const SceneRamp& ramp :
       racer_scene_ramps(racer, racer.network->cursor.edge, racer.car.x, racer.car.z)) {
    out.push_back({ramp, source.edge(ramp.first.edge, ramp.first.kind).half_width});
  }
  return out;
}

std::vector<ScenePlacement> racer_ramp_placements(std::span<const RampInReach> ramps, double base,
                                                  const SceneViewer& viewer) {
  std::vector<ScenePlacement> out;
  out.reserve(ramps.size());
  for (const RampInReach& r : ramps) {
    ScenePlacement p = ramp_placement(r.ramp, r.road_half_width, base);
    const Mat4 m = p.model();
    std::array<float, 16> model{};
    for (std::size_t i = 0; i < 16; ++i) model[i] = static_cast<float>(m.m[i]);
    p.color[3] = ramp_view_alpha(model, viewer);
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
    const auto [lo, hi] = deck_band(spec, r.road_half_width);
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
