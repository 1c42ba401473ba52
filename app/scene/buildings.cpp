#include "scene/buildings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "contract/fatal.h"
#include "scene/block_math.h"
#include "scene/mesh_parts.h"
#include "scene/prop_meshes.h"
#include "sim/authored_graph.h"
#include "sim/authored_scatter.h"
#include "sim/racer.h"
#include "sim/road_hash.h"
#include "sim/road_network.h"
#include "sim/saturating_cast.h"

namespace playtest {
namespace {

namespace road = skorv_racer_sim::road;
using racer_mesh::box;
using render_gpu::mesh::Mesh;
using skorv3d_contract::math::Mat4;

// The turn a building or piece of furniture is drawn at, the one its
// footprint is cleared of the roads with.
double quarter_turn(const Obstacle& o) {
  return static_cast<double>(road::quarter_turns(o)) * std::numbers::pi / 2.0;
}

struct KindRow {
  double height_base;
  double height_range;
};

constexpr std::array<KindRow, 4> kKinds = {{
    {0.55, 0.15},  // grocery
    {0.45, 0.1},   // gas station
    {1.2, 1.4},    // corporate tower: 1.2 to 2.6 times as tall as wide
    {0.4, 0.2},    // house
}};

struct FurnitureRow {
  double height_base;
  double height_range;
  Rgba color;
};

constexpr std::array<FurnitureRow, 5> kFurniture = {{
    {5.4, 1.2, {0.17f, 0.18f, 0.21f, 1.0f}},
    {0.9, 0.2, {0.68f, 0.22f, 0.16f, 1.0f}},
    {2.5, 0.5, {0.30f, 0.38f, 0.30f, 1.0f}},
    {7.0, 2.0, {0.20f, 0.22f, 0.26f, 1.0f}},
    {3.2, 0.8, {0.22f, 0.78f, 0.82f, 1.0f}},
}};

// The side roads a prop of block k may reach leave junctions k - 2 to k;
// blocks 0 and 1 have fewer behind them.
std::uint64_t first_corridor_block(std::uint64_t k) {
  return k >= 2 ? k - 2 : 0;
}

// The secret side roads a selection may have to keep clear of, each with
// circles that bound it span by span (a span of road lies within half its
// length of its midpoint). A prop farther than its corridor from every circle cannot reach
// the road, so only props close to a side road pay for the road module's
// sampled test, and the answer is the same as asking it for every prop.
class SideRoadCorridors {
 public:
  SideRoadCorridors(std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t j = first;; ++j) {
      const std::uint64_t block = road::bounded_block(j);
      if (std::optional<road::RouteEdge> edge = road::secret_edge(block)) {
        Corridor c{block, road::secret_corridor_reach(*edge), {}};
        for (const road::EdgePiece& piece : edge->pieces) {
          // Short spans, so that the circles hug the road.
          const double spans = std::fmax(std::ceil(piece.length / kSpan), 1.0);
          const std::uint64_t n = skorv_racer_sim::saturating_u64(spans);
          const double span = piece.length / spans;
          for (std::uint64_t i = 0; i < n; ++i) {
            const road::RoadPose mid =
                edge->point_at(piece.start + span * (static_cast<double>(i) + 0.5));
            c.circles.push_back({mid.x, mid.y, span / 2.0});
          }
        }
        corridors_.push_back(std::move(c));
      }
      if (j == last) break;
    }
  }

  // Whether the prop reaches the corridor of a side road of blocks first to
  // last.
  bool reached(std::uint64_t first, std::uint64_t last, double x, double y, double radius) const {
    first = road::bounded_block(first);
    last = road::bounded_block(last);
    for (const Corridor& c : corridors_) {
      if (c.block < first || c.block > last || !maybe_near(c, x, y, radius)) continue;
      if (road::block_secret_corridor_hit(c.block, x, y, radius)) return true;
    }
    return false;
  }

 private:
  // Room for rounding between the bound and the sampled test.
  static constexpr double kSlack = 1.0;
  static constexpr double kSpan = 20.0;

  struct Corridor {
    std::uint64_t block;
    double reach;
    std::vector<std::array<double, 3>> circles;  // x, y, radius
  };

  static bool maybe_near(const Corridor& c, double x, double y, double radius) {
    for (const auto& [cx, cy, r] : c.circles) {
      // Written so that a NaN anywhere keeps the exact test.
      if (!(std::hypot(cx - x, cy - y) - r > radius + c.reach + kSlack)) return true;
    }
    return false;
  }

  std::vector<Corridor> corridors_;
};

template <class Items, class Radius>
std::vector<Obstacle> along_main_edges(std::uint64_t c, double along, std::size_t cap,
                                       Items items_of, Radius radius_of) {
  std::vector<Obstacle> out;
  if (c > kLastFirstBlock) return out;
  const SideRoadCorridors corridors(first_corridor_block(c), c + 4);
  for (std::uint64_t k = c; k <= c + 4; ++k) {
    for (const Obstacle& o : items_of(road::main_edge(k))) {
      if (k == c && o.s < along - 60.0) continue;
      if (corridors.reached(first_corridor_block(k), k, centre_x(o), centre_z(o), radius_of(o))) {
        continue;
      }
      out.push_back(o);
      // The list is not sorted, so nothing after the cap could be kept.
      if (out.size() == cap) return out;
    }
  }
  return out;
}

}  // namespace

std::uint32_t plot_hash(const Obstacle& plot) {
  return road::key_hash(bits(plot.s) ^ std::rotl(plot.key, 23));
}

std::uint32_t district_hash(const Obstacle& plot) {
  return road::key_hash(plot.key);
}

bool is_corner_plot(const Obstacle& plot) {
  return road::building_corner_factor(plot.key, plot.s) != 1.0;
}

BuildingKind building_kind(const Obstacle& plot) {
  if (is_corner_plot(plot)) return BuildingKind::GasStation;
  const std::uint32_t h1 = plot_hash(plot);
  if ((district_hash(plot) & 1u) != 0) {
    return (h1 & 0xCu) == 0 ? BuildingKind::Grocery : BuildingKind::Corporate;
  }
  return (h1 & 0x1Cu) == 0 ? BuildingKind::Grocery : BuildingKind::House;
}

std::array<std::size_t, 3> building_part_meshes(const Obstacle& plot) {
  switch (building_kind(plot)) {
    case BuildingKind::Grocery:
      return {0, 1, 2};
    case BuildingKind::GasStation:
      return {3, 4, 5};
    case BuildingKind::Corporate:
      return {6, 7, 8};
    case BuildingKind::House:
      break;
  }
  const bool wide = (variant_hash(plot) & (1u << 5)) != 0;
  return {wide ? std::size_t{10} : std::size_t{9}, 11, 12};
}

// Selection -------------------------------------------------------------------

std::vector<Obstacle> racer_scene_buildings(std::uint64_t block, double along, double density) {
  return along_main_edges(
      block, along, BUILDING_LIST_CAP,
      [density](const road::RouteEdge& edge) { return road::edge_buildings(edge, density); },
      [](const Obstacle& o) { return o.half_size * road::building_corner_factor(o.key, o.s); });
}

std::vector<Obstacle> racer_scene_furniture(std::uint64_t block, double along) {
  return along_main_edges(
      block, along, FURNITURE_LIST_CAP,
      [](const road::RouteEdge& edge) { return road::edge_furniture(edge); },
      [](const Obstacle& o) { return o.half_size; });
}

BuildingLists racer_building_lists(const skorv_racer_sim::racer::RacerSim& racer, double density) {
  BuildingLists lists;
  if (!(density > 0.0)) return lists;
  switch (scene_source(racer)) {
    case SceneSource::PlainSpine:
      break;
    case SceneSource::Network: {
      const road::RouteCursor& cursor = racer.network->cursor;
      lists.plots = racer_scene_buildings(cursor.edge, cursor.distance, density);
      lists.items = racer_scene_furniture(cursor.edge, cursor.distance);
      break;
    }
    case SceneSource::Authored: {
      const road::AuthoredGraph& graph = *racer.network->source.authored_graph();
      const double x = racer.car.x;
      const double z = racer.car.z;
      lists.plots = nearest_authored_props(
          graph.scatter_near(road::ScatterKind::Buildings, density, x, z, AUTHORED_BUILDING_RADIUS),
          BUILDING_LIST_CAP, x, z, AUTHORED_BUILDING_RADIUS);
      lists.items = nearest_authored_props(
          graph.scatter_near(road::ScatterKind::Furniture, 0.0, x, z, AUTHORED_BUILDING_RADIUS),
          FURNITURE_LIST_CAP, x, z, AUTHORED_BUILDING_RADIUS);
      break;
    }
  }
  return lists;
}

// Shapes and poses ------------------------------------------------------------

Mat4 racer_building_model(const Obstacle& plot, double base) {
  const KindRow& row = kKinds[static_cast<std::size_t>(building_kind(plot))];
  const std::uint32_t h3 = variant_hash(plot);
  const double w = 2.0 * plot.half_size;
  const double height =
      w * (row.height_base + row.height_range * static_cast<double>(h3 >> 24) / 255.0);
  return turned_trs(quarter_turn(plot), {centre_x(plot), base, centre_z(plot)}, {w, height, w})
      .to_mat4();
}

std::array<Rgba, 3> racer_building_prop_colors(const Obstacle& plot) {
  const std::uint32_t h3 = variant_hash(plot);
  switch (building_kind(plot)) {
    case BuildingKind::Grocery:
      return {
          {{0.62f, 0.57f, 0.48f, 1.0f}, {0.24f, 0.45f, 0.32f, 1.0f}, {0.86f, 0.78f, 0.38f, 1.0f}}};
    case BuildingKind::GasStation:
      return {
          {{0.87f, 0.87f, 0.84f, 1.0f}, {0.38f, 0.39f, 0.42f, 1.0f}, {0.78f, 0.28f, 0.22f, 1.0f}}};
    case BuildingKind::Corporate: {
      const Rgba body =
          (h3 & (1u << 1)) != 0 ? Rgba{0.41f, 0.43f, 0.49f, 1.0f} : Rgba{0.47f, 0.34f, 0.28f, 1.0f};
      return {{body, {0.3f, 0.42f, 0.5f, 1.0f}, {0.9f, 0.91f, 0.93f, 1.0f}}};
    }
    case BuildingKind::House:
      break;
  }
  const Rgba body =
      (h3 & (1u << 4)) != 0 ? Rgba{0.52f, 0.55f, 0.44f, 1.0f} : Rgba{0.58f, 0.44f, 0.34f, 1.0f};
  return {{body, {0.48f, 0.28f, 0.22f, 1.0f}, {0.88f, 0.85f, 0.78f, 1.0f}}};
}

std::size_t furniture_shape(const Obstacle& item) {
  // Half of all items are the plain pole (k from 0 to 3).
  constexpr std::array<std::size_t, 8> kShapeOf = {0, 0, 0, 0, 1, 2, 3, 4};
  return kShapeOf[variant_hash(item) & 7u];
}

Mat4 racer_furniture_model(const Obstacle& item, double base) {
  const std::uint32_t h = variant_hash(item);
  const FurnitureRow& row = kFurniture[furniture_shape(item)];
  // An absolute height: a lamp post is as tall on a small footprint as on a
  // large one.
  const double height = row.height_base + row.height_range * static_cast<double>(h >> 24) / 255.0;
  const double w = 2.0 * item.half_size;
  return turned_trs(quarter_turn(item), {centre_x(item), base, centre_z(item)}, {w, height, w})
      .to_mat4();
}

Rgba furniture_color(const Obstacle& item) {
  return kFurniture[furniture_shape(item)].color;
}

Mesh building_pool_mesh(std::size_t m) {
  Mesh mesh;
  switch (m) {
    case 0:  // grocery body
      box(mesh, {0, 0.35f, -0.02f}, {0.48f, 0.35f, 0.4f});
      return mesh;
    case 1:  // grocery band
      box(mesh, {0, 0.52f, 0.44f}, {0.46f, 0.045f, 0.06f});
      return mesh;
    case 2:
      return racer_mesh::grocery_sign_mesh();
    case 3:
      return racer_mesh::gas_canopy_mesh();
    case 4:
      return racer_mesh::gas_kiosk_mesh();
    case 5:
      return racer_mesh::gas_sign_mesh();
    case 6:
      return racer_mesh::corporate_tower_mesh();
    case 7:
      return racer_mesh::corporate_band_mesh();
    case 8:
      return racer_mesh::corporate_sign_mesh();
    case 9:  // house box
      box(mesh, {0, 0.275f, 0}, {0.44f, 0.275f, 0.4f});
      return mesh;
    case 10:
      return racer_mesh::house_wide_body_mesh();
    case 11:
      return racer_mesh::house_roof_mesh();
    case 12:
      return racer_mesh::house_trim_mesh();
    default:
      break;
  }
  skorv3d_contract::fatal("a building pool mesh index below 13");
}

// Pools -----------------------------------------------------------------------

std::vector<PoolPose> building_pool_poses(std::span<const Obstacle> plots, double base,
                                          std::size_t pool_size) {
  std::array<std::size_t, 4> used{};
  std::vector<PoolPose> out;
  out.reserve(3 * std::min(plots.size(), BUILDING_LIST_CAP));
  for (const Obstacle& plot : plots) {
    std::size_t& n = used[static_cast<std::size_t>(building_kind(plot))];
    if (n >= PROPS_PER_POOL_MESH) continue;
    const Mat4 model = racer_building_model(plot, base);
    const std::array<Rgba, 3> colors = racer_building_prop_colors(plot);
    const std::array<std::size_t, 3> meshes = building_part_meshes(plot);
    for (std::size_t part = 0; part < 3; ++part) {
      const std::size_t index = PROPS_PER_POOL_MESH * meshes[part] + n;
      if (index < pool_size) out.push_back({index, model, colors[part]});
    }
    ++n;
  }
  return out;
}

std::vector<PoolPose> furniture_pool_poses(std::span<const Obstacle> items, double base,
                                           std::size_t pool_size) {
  std::array<std::size_t, FURNITURE_POOL_MESHES> used{};
  std::vector<PoolPose> out;
  out.reserve(std::min(items.size(), FURNITURE_LIST_CAP));
  for (const Obstacle& item : items) {
    const std::size_t shape = furniture_shape(item);
    std::size_t& n = used[shape];
    if (n >= PROPS_PER_POOL_MESH) continue;
    const std::size_t index = PROPS_PER_POOL_MESH * shape + n;
    ++n;
    if (index < pool_size) {
      out.push_back({index, racer_furniture_model(item, base), furniture_color(item)});
    }
  }
  return out;
}

}  // namespace playtest
