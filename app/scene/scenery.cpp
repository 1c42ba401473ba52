/*
 * Chooses and poses the scenery a racer sees. Selection depends on the road source: spine and
 * network take obstacles from the road window, networks add hashed mesas and fork billboards from
 * five blocks around the cursor, and authored graphs take the obstacles nearest the car. Lists are
 * ordered, trimmed to their pools and held to a per-shape share. Each object's variant hash then
 * sets its turn, size and colour, and each pose gets a prop index that staging restages and queues
 * for drawing.
 */
#include "scene/scenery.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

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

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// 1 when k has an odd count of set bits, 0 when even: the high bit of an obstacle's shape index.
std::uint32_t parity(std::uint64_t k) {
  return static_cast<std::uint32_t>(std::popcount(k) & 1);
}

// Drops all but the first n, so callers sort before trimming; lists of n or fewer are left
// untouched.
void keep_first(std::vector<Obstacle>& list, std::uint64_t n) {
  if (list.size() > n) list.resize(static_cast<std::size_t>(n));
}

// IEEE-754 total order as an unsigned key: negatives reversed below the
// positives.
std::uint64_t total_order_key(double v) {
  // Non-negative doubles get the sign bit set and sort above every negative; negatives have all
  // bits flipped, so -2 sorts below -1.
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

// Roadside mesas: 2 per started 75 units of edge, 70 units out plus up to 190 more, half size 6
// plus up to 10, capped at the dressing pool.
constexpr MesaRule kGraphDressing{road::DRESSING_SEED, 2, 70.0, 190.0, 6.0, 10.0, DRESSING_POOL};
constexpr MesaRule kMidground{road::MIDGROUND_SEED, 3, 110.0, 220.0, 7.0, 9.0, MIDGROUND_POOL};

std::vector<Obstacle> graph_mesas(const MesaRule& rule, std::uint64_t c, double along) {
  std::vector<Obstacle> out;
  // A cursor block past kLastFirstBlock gets no mesas.
  if (c > kLastFirstBlock) return out;
  // Walks the main edges of block c and the four blocks after it.
  for (std::uint64_t k = c; k <= c + 4; ++k) {
    const road::RouteEdge edge = road::main_edge(k);
    const double length = edge.length;
    // For example, a 160-unit edge with per_75 of 2 gives 2 * ceil(2.13) = 6 mesas.
    const std::uint64_t m = rule.per_75 * skorv_racer_sim::saturating_u64(std::ceil(length / 75.0));
    const std::uint64_t key = road::edge_key(k, 0);
    // The stream is keyed by the edge alone, so an edge yields the same mesas on every frame.
    std::uint32_t state = road::hash_stream(key, rule.seed);
    for (std::uint64_t j = 0; j < m; ++j) {
      std::uint32_t x[4];
      // Each mesa takes four successive LCG values, continuing from the previous mesa's last
      // value.
      x[0] = j == 0 ? state : road::lcg_next(state);
      for (int i = 1; i < 4; ++i) x[i] = road::lcg_next(x[i - 1]);
      state = x[3];
      const double t = length * road::lcg_unit(x[0]);
      // Bit 24 of the second draw sets the sign of the lateral offset.
      const double side = (x[1] & 0x1000000u) != 0 ? -1.0 : 1.0;
      const double lateral = side * (rule.out_base + rule.out_range * road::lcg_unit(x[2]));
      const double half_size = rule.size_base + rule.size_range * road::lcg_unit(x[3]);
      // On the cursor's own edge, mesas more than 60 units behind are skipped only after their
      // draws, so later mesas stay unchanged; a NaN compares false and is skipped.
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
  // Any ground other than city or canyon, desert among them, takes these colours.
  return {{0.46f, 0.37f, 0.24f, 1.0f}, {0.15f, 0.15f, 0.18f, 1.0f}, {0.38f, 0.32f, 0.27f, 1.0f},
          {0.2f, 0.4f, 0.18f, 1.0f},   {0.52f, 0.38f, 0.28f, 1.0f}, rail};
}

GroundPalette GroundPalette::for_map(const road::MapSpec* map) {
  return for_ground(map != nullptr ? std::string_view(map->ground) : std::string_view("desert"));
}

SceneSource scene_source(const skorv_racer_sim::racer::RacerSim& racer) {
  // No network means the plain spine; with one, its source tells an authored graph from a
  // generated network.
  if (!racer.network) return SceneSource::PlainSpine;
  return racer.network->source.is_authored() ? SceneSource::Authored : SceneSource::Network;
}

// Selection -------------------------------------------------------------------

void order_along_road(std::vector<Obstacle>& list, std::string_view broken) {
  // Orders by s, then by lateral; exact ties keep their input order, and a NaN ends the program
  // with the caller's message.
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
    // Keeps obstacles from 30 units behind the driven distance onward: driven 100 keeps s of 70
    // and more.
    if (o.s >= driven - 30.0) out.push_back(o);
  }
  order_along_road(out, "finite obstacle keys");
  // Trimmed after sorting, so the pool holds the lowest s from that margin on.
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
    // An object exactly at radius is kept; a NaN distance fails the test and is never keyed.
    if (d <= radius) near.push_back({total_order_key(d), i});
  }
  // Nearest first, with equal distances kept in scatter order.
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
      // Dressing keeps a 60-unit margin behind the driven distance, twice the obstacles' 30.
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
  // Starts one block behind the cursor and spans five blocks: block 7 takes blocks 6 to 10.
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
      // Networks take hashed mesas from the cursor's edge, and billboards and backdrop mesas only
      // for the layers asked for.
      lists.dressing = racer_scene_graph_dressing(cursor.edge, cursor.distance);
      if (layers.billboards) lists.billboards = racer_scene_billboards(cursor.edge);
      if (layers.midground) lists.midground = racer_scene_midground(cursor.edge, cursor.distance);
      break;
    }
    case SceneSource::Authored: {
      // Only obstacles here, the nearest within AUTHORED_OBSTACLE_RADIUS of the car; scene_source
      // has already checked that the source is authored.
      const road::AuthoredGraph& graph = *racer.network->source.authored_graph();
      lists.obstacles =
          nearest_authored_props(graph.scatter_near(road::ScatterKind::Obstacles, 0.0, car_x, car_z,
                                                    AUTHORED_OBSTACLE_RADIUS),
                                 OBSTACLE_POOL, car_x, car_z, AUTHORED_OBSTACLE_RADIUS);
      break;
    }
  }
  keep_obstacle_shares(lists.obstacles);
  return lists;
}

// Compacts in place: an obstacle is kept while fewer than OBSTACLE_SHAPE_SHARE of its shape are,
// so a full shape stops only its own later entries.
void keep_obstacle_shares(std::vector<Obstacle>& list) {
  std::array<std::size_t, OBSTACLE_SHAPES> kept{};
  std::size_t out = 0;
  for (const Obstacle& o : list) {
    std::size_t& n = kept[static_cast<std::size_t>(obstacle_shape(o))];
    if (n == OBSTACLE_SHAPE_SHARE) continue;
    ++n;
    list[out++] = o;
  }
  list.resize(out);
}

// Placement -------------------------------------------------------------------

std::uint32_t variant_hash(const Obstacle& object) {
  return road::variant_bits(object);
}

namespace {

// A full turn from bits 8 to 23 of a variant hash.
double hash_turn(std::uint32_t h) {
  // Bits 8 to 23 as a fraction of a full turn: 0x4000 there gives a quarter turn, pi/2.
  return static_cast<double>((h >> 8) & 0xFFFFu) / 65536.0 * kTwoPi;
}

}  // namespace

ObstacleShape obstacle_shape(const Obstacle& object) {
  const std::uint32_t h = variant_hash(object);
  // 2 * parity of the XORed bit patterns of s and lateral, plus the hash's low bit, gives 0 to 3,
  // cast straight to the shape.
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
  // Height is w times 0.85 to 1.15 by the hash's top byte: byte 0 gives 0.85 w, byte 255 gives
  // 1.15 w.
  const double height = w * (0.85 + 0.3 * static_cast<double>(h >> 24) / 255.0);
  ScenePlacement p;
  // Square footprint w by w, turned by the hash and stood on base at the object's centre.
  p.trs = turned_trs(hash_turn(h), {centre_x(object), base, centre_z(object)}, {w, height, w});
  p.color = shape == ObstacleShape::Dome || shape == ObstacleShape::RockSlab ? palette.rock
                                                                             : palette.cactus;
  return p;
}

ScenePlacement mesa_placement(const Obstacle& object, const GroundPalette& palette, double base) {
  const std::uint32_t h = variant_hash(object);
  const double d = 2.0 * object.half_size;
  // Length is d times 1 to 1.5 by bits 4 to 11, height is d times 0.75 to 1.15 by the top byte,
  // and depth is d.
  const double sx = d * (1.0 + 0.5 * static_cast<double>((h >> 4) & 0xFFu) / 255.0);
  const double sy = d * (0.75 + 0.4 * static_cast<double>(h >> 24) / 255.0);
  ScenePlacement p;
  p.trs = turned_trs(hash_turn(h), {centre_x(object), base, centre_z(object)}, {sx, sy, d});
  p.color = palette.mesa;
  return p;
}

ScenePlacement billboard_placement(const Obstacle& object, double base) {
  // A negative s is clamped to 0 before its 75-unit segment is looked up.
  const double s = std::fmax(object.s, 0.0);
  const auto [segment, start] =
      road::segment_at(skorv_racer_sim::saturating_u64(std::floor(s / 75.0)));
  // Follows the arc: heading 0.2, curvature 0.01 and 10 units in give 0.3; below 1e-12 the segment
  // heading stands.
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
  // Reached only for a value outside the four shapes.
  return 0;
}

std::vector<PoolPose> obstacle_pool_poses(std::span<const Obstacle> obstacles,
                                          const GroundPalette& palette, double base,
                                          std::size_t pool_size) {
  // Each shape's next prop index starts at its first and steps by 4, so its props carry its mesh:
  // cacti take 1, 5, 9.
  std::array<std::size_t, 4> slot = {
      obstacle_pool_first(ObstacleShape::Dome), obstacle_pool_first(ObstacleShape::RockSlab),
      obstacle_pool_first(ObstacleShape::Cactus), obstacle_pool_first(ObstacleShape::BarrelCactus)};
  std::vector<PoolPose> out;
  out.reserve(std::min(obstacles.size(), pool_size));
  for (const Obstacle& o : obstacles) {
    std::size_t& next = slot[static_cast<std::size_t>(obstacle_shape(o))];
    // A shape whose next index passes the pool is skipped while other shapes keep filling theirs.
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

render_gpu::renderer::CameraUniform posed_block(const SceneFrame& frame, const Mat4& model,
                                                const Rgba& color) {
  // A copy of the frame's block with the prop's model, placed relative to the frame origin, and
  // its colour.
  render_gpu::renderer::CameraUniform block = frame.block;
  block.model = model_in_frame(frame, model);
  block.base_color = color;
  return block;
}

namespace scenery {

template <class Draw>
void stage_pool_poses_onto(std::span<render_gpu::renderer::Prop> pool,
                           std::span<const PoolPose> poses, const SceneFrame& frame, Draw& draw) {
  for (const PoolPose& pose : poses) {
    // A pose outside the pool ends the program before that prop is read.
    if (pose.index >= pool.size()) skorv3d_contract::fatal("scenery poses stay inside their pool");
    render_gpu::renderer::Prop& prop = pool[pose.index];
    prop.restage(posed_block(frame, pose.model, pose.color));
    draw.push_back(&prop);
  }
}

}  // namespace scenery

void stage_pool_poses(std::span<render_gpu::renderer::Prop> pool, std::span<const PoolPose> poses,
                      const SceneFrame& frame,
                      std::vector<const render_gpu::renderer::Prop*>& draw) {
  scenery::stage_pool_poses_onto(pool, poses, frame, draw);
}

void stage_pool_poses(std::span<render_gpu::renderer::Prop> pool, std::span<const PoolPose> poses,
                      const SceneFrame& frame, std::vector<render_gpu::renderer::Prop*>& draw) {
  scenery::stage_pool_poses_onto(pool, poses, frame, draw);
}

std::vector<render_gpu::renderer::Prop> one_shot_pool(
    render_gpu::renderer::Renderer& renderer, std::size_t size, std::span<const PoolPose> poses,
    const std::function<const render_gpu::mesh::Mesh&(std::size_t)>& mesh_at,
    const render_gpu::renderer::CameraUniform& block) {
  // Starts from default props; only posed indices get a created prop with outlines on, and an
  // index posed twice keeps the later one.
  std::vector<render_gpu::renderer::Prop> pool(size);
  for (const PoolPose& pose : poses) {
    if (pose.index >= size) skorv3d_contract::fatal("scenery poses stay inside their pool");
    render_gpu::renderer::Prop& prop = pool[pose.index];
    prop = renderer.create_prop(mesh_at(pose.index), block);
    prop.outline = true;
  }
  return pool;
}

}  // namespace playtest
