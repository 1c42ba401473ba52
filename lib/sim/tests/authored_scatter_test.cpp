#include "sim/authored_scatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/authored_graph.h"
#include "sim/road_hash.h"
#include "sim/road_window.h"
#include "sim/tests/hand_drawn.h"

namespace authored_scatter_test {

namespace road = skorv_racer_sim::road;
using road::AuthoredGraph;
using road::Obstacle;
using road::RouteEdge;
using road::ScatterKind;

// How far a road's rail stands out beyond its band, to its outer face: a
// car's side and the rail's whole width; the dressing stands 0.3 beyond it.
constexpr double kRailFace = road::WALL_CAR_HALF_WIDTH + 2.0 * road::RAIL_HALF_WIDTH;
constexpr double kBeyondRail = kRailFace + 0.3;

// A straight edge along +x from the origin.
RouteEdge straight(double length, double half_width = 11.0, std::uint64_t from = 3,
                   std::uint8_t kind = 0) {
  return RouteEdge{{{0.0, length, 0.0, 0.0, 0.0, 0.0}}, from, from + 1, half_width, length, kind};
}

AuthoredGraph compile(const std::string& roads) {
  const std::string text =
      "<svg><line id=\"scale:100\" x1=\"0\" y1=\"0\" x2=\"100\" y2=\"0\"/>\n" + roads + "</svg>";
  auto g = AuthoredGraph::from_svg(text);
  EXPECT_TRUE(g.ok()) << g.error();
  return g.ok() ? std::move(g).value() : AuthoredGraph{};
}
std::string ring(const std::string& d) {
  return "<path class=\"ring\" stroke-width=\"22\" d=\"" + d + "\"/>\n";
}
std::string street(const std::string& d) {
  return "<path class=\"street\" stroke-width=\"17\" d=\"" + d + "\"/>\n";
}

// Road 0 runs 3000 units along y = 0; road 1 comes back along y = 30, close
// enough that it crowds the left side of road 0.
const std::string kParallel = ring("M 0,0 L 3000,0") + street("M 3000,0 L 3000,30 L 0,30 L 0,0");

double distance_to_edge(const RouteEdge& e, double x, double y) {
  double best = std::numeric_limits<double>::infinity();
  for (const road::EdgePiece& p : e.pieces) {
    const double c = std::cos(p.heading), s = std::sin(p.heading);
    double u = (x - p.x) * c + (y - p.y) * s;
    u = std::fmin(std::fmax(u, 0.0), p.length);
    const double dx = x - (p.x + u * c), dy = y - (p.y + u * s);
    best = std::fmin(best, std::sqrt(dx * dx + dy * dy));
  }
  return best;
}

double centre_x(const Obstacle& o) {
  return (o.min_x + o.max_x) / 2;
}
double centre_z(const Obstacle& o) {
  return (o.min_z + o.max_z) / 2;
}

// ---------------------------------------------------------------------------
// Candidates per edge

TEST(EdgeObstacles, UpToEightPerStartedSeventyFiveUnitsClearOfTheRoad) {
  struct Case {
    double length;
    std::size_t most;
  };
  for (const Case c : {Case{1, 8}, Case{75, 8}, Case{76, 16}, Case{150, 16}, Case{751, 88}}) {
    const RouteEdge edge = straight(c.length);
    const std::vector<Obstacle> obstacles = road::edge_obstacles(edge);
    EXPECT_LE(obstacles.size(), c.most) << c.length;
    EXPECT_GT(obstacles.size(), 0u) << c.length;
    for (const Obstacle& o : obstacles) {
      EXPECT_EQ(o.key, road::edge_key(3, 0));
      EXPECT_GE(o.s, 0.0);
      EXPECT_LT(o.s, c.length);
      EXPECT_GE(o.half_size, 0.4);
      EXPECT_LT(o.half_size, 1.2);
      EXPECT_GT(std::fabs(o.lateral) - o.half_size, 11.0 + 3.5 + 0.8);
      EXPECT_LE(std::fabs(o.lateral), 40.0);
      // On a straight edge along +x the lateral offset is the y of the centre.
      EXPECT_DOUBLE_EQ(centre_x(o), o.s);
      EXPECT_DOUBLE_EQ(centre_z(o), o.lateral);
      EXPECT_NEAR(o.max_x - o.min_x, 2 * o.half_size, 1e-9);
    }
  }
  // One stream: a longer edge keeps drawing where the shorter one stopped.
  const std::vector<Obstacle> short_edge = road::edge_obstacles(straight(75));
  const std::vector<Obstacle> long_edge = road::edge_obstacles(straight(76));
  ASSERT_GE(long_edge.size(), short_edge.size());
  for (std::size_t i = 0; i < short_edge.size(); ++i) {
    EXPECT_EQ(long_edge[i].lateral, short_edge[i].lateral) << i;
    EXPECT_EQ(long_edge[i].half_size, short_edge[i].half_size) << i;
  }
  // A road so wide that no draw fits beside it within 40: nothing, and the
  // draw limit ends the search.
  EXPECT_TRUE(road::edge_obstacles(straight(300, 36.0)).empty());
}

TEST(EdgeObstacles, EdgesLeavingOneJunctionWithOneKindShareTheirDraws) {
  const std::vector<Obstacle> a = road::edge_obstacles(straight(200, 11.0, 7, 1));
  const std::vector<Obstacle> b = road::edge_obstacles(straight(200, 11.0, 7, 1));
  const std::vector<Obstacle> other_kind = road::edge_obstacles(straight(200, 11.0, 7, 0));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other_kind);
  EXPECT_EQ(a.front().key, road::edge_key(7, 1));
}

TEST(EdgeBuildings, CountFollowsDensityAndLength) {
  struct Case {
    const char* label;
    double length;
    double density;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"density 0", 150, 0.0, 0},
      {"negative density", 150, -0.5, 0},
      {"NaN density", 150, std::numeric_limits<double>::quiet_NaN(), 0},
      {"density 1 on 150", 150, 1.0, 10},
      {"density 0.15 on 150: floor(1.5)", 150, 0.15, 1},
      {"density 0.8 on 150", 150, 0.8, 8},
      {"density clamped to 1", 150, 3.0, 10},
      {"density 1 on 76", 76, 1.0, 10},
      {"density 1 on 75", 75, 1.0, 5},
      {"infinite density is 1", 75, std::numeric_limits<double>::infinity(), 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(road::edge_buildings(straight(c.length), c.density).size(), c.count) << c.label;
  }
}

TEST(EdgeBuildings, PlotsStandBesideTheRoadAndLowerDensitiesArePrefixes) {
  const RouteEdge edge = straight(900, 8.5, 11, 1);
  const std::vector<Obstacle> dense = road::edge_buildings(edge, 1.0);
  ASSERT_EQ(dense.size(), 60u);
  bool near_side = false, set_back = false, positive = false, negative = false;
  for (const Obstacle& o : dense) {
    EXPECT_EQ(o.key, road::edge_key(11, 1));
    EXPECT_GE(o.s, 0.0);
    EXPECT_LT(o.s, 900.0);
    EXPECT_GE(o.half_size, 2.5);
    EXPECT_LT(o.half_size, 5.5);
    const double factor = road::building_corner_factor(o.key, o.s);
    EXPECT_TRUE(factor == 1.0 || (factor == 1.6 && o.s < 45.0));
    // The yard between the kerb band and the plot: 0 to 5, or 11 to 20.
    const double extra = std::fabs(o.lateral) - (8.5 + 3.5 + kBeyondRail + o.half_size * factor);
    EXPECT_GE(extra, -1e-9);
    EXPECT_LT(extra, 20.0);
    EXPECT_FALSE(extra > 5.0 + 1e-9 && extra < 11.0 - 1e-9) << extra;
    near_side |= extra < 5.0;
    set_back |= extra >= 11.0 - 1e-9;
    positive |= o.lateral > 0;
    negative |= o.lateral < 0;
    // The box keeps the plain half size.
    EXPECT_NEAR(o.max_x - o.min_x, 2 * o.half_size, 1e-9);
  }
  EXPECT_TRUE(near_side && set_back && positive && negative);

  const std::vector<Obstacle> sparse = road::edge_buildings(straight(150), 0.15);
  const std::vector<Obstacle> denser = road::edge_buildings(straight(150), 0.8);
  ASSERT_EQ(sparse.size(), 1u);
  ASSERT_EQ(denser.size(), 8u);
  EXPECT_EQ(sparse[0], denser[0]);
}

TEST(EdgeBuildings, CornerPlotsComeOnlyNearTheStart) {
  // Over many edge keys some plots near the start are corner plots, and none
  // beyond 45.
  std::size_t corners = 0;
  for (std::uint64_t from = 0; from < 200; ++from) {
    for (const Obstacle& o : road::edge_buildings(straight(150, 11.0, from), 1.0)) {
      if (road::building_corner_factor(o.key, o.s) == 1.6) {
        ++corners;
        EXPECT_LT(o.s, 45.0);
        const double out = std::fabs(o.lateral) - (11.0 + 3.5 + 1.2 + o.half_size * 1.6);
        EXPECT_GE(out, -1e-9);
      }
    }
  }
  EXPECT_GT(corners, 0u);
}

TEST(EdgeFurniture, ThreePerStartedSeventyFiveUnitsOnAlternatingSides) {
  struct Case {
    double length;
    std::size_t count;
  };
  for (const Case c : {Case{150, 6}, Case{76, 6}, Case{75, 3}, Case{10, 3}}) {
    const RouteEdge edge = straight(c.length, 8.5, 5, 1);
    const std::vector<Obstacle> items = road::edge_furniture(edge);
    ASSERT_EQ(items.size(), c.count) << c.length;
    const double spacing = c.length / static_cast<double>(c.count);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Obstacle& o = items[i];
      EXPECT_EQ(o.key, road::edge_key(5, 1));
      EXPECT_GE(o.s, spacing * (static_cast<double>(i) + 0.35) - 1e-9) << i;
      EXPECT_LE(o.s, spacing * (static_cast<double>(i) + 0.65) + 1e-9) << i;
      EXPECT_GE(o.half_size, 0.25);
      EXPECT_LT(o.half_size, 0.4);
      const double out = std::fabs(o.lateral) - (8.5 + 3.5 + kBeyondRail + o.half_size);
      EXPECT_GE(out, -1e-9);
      EXPECT_LT(out, 1.4);
      if (i > 0) {
        EXPECT_NE(o.lateral > 0, items[i - 1].lateral > 0) << i;
      }
    }
  }
  // 150 units: 25 apart on average.
  const std::vector<Obstacle> items = road::edge_furniture(straight(150));
  EXPECT_NEAR((items.back().s - items.front().s) / 5.0, 25.0, 1.5);
}

// ---------------------------------------------------------------------------
// The graph's queries

TEST(EdgesNear, ForwardEdgesWithinTheRadiusInIdOrder) {
  const AuthoredGraph g = compile(kParallel);
  struct Case {
    const char* label;
    double x, y, radius;
    std::vector<std::uint64_t> want;
  };
  const std::vector<Case> cases = {
      {"between the two roads", 1500, 15, 15.001, {0, 2}},
      {"inclusive at the radius", 1500, -11, 11, {0}},
      {"just short of it", 1500, -11, 10.999, {}},
      {"the far end of road 1", 3010, 15, 10, {2}},
      {"beyond both", 1500, 500, 100, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.edges_near(c.x, c.y, c.radius), c.want) << c.label;
  }
}

// The square grid that speeds up the searches changes no answer: the same
// edges in reach and the same roadside as a search of every piece, on the
// city and on a tight zigzag road that crowds many pieces into each square.
TEST(EdgesNear, TheGridGivesTheAnswersOfTheFullSearch) {
  std::string zigzag = "M 0,0";
  for (int i = 1; i <= 640; ++i) zigzag += " L " + std::to_string(4 * i) + (i % 2 ? ",63" : ",0");
  zigzag += " L 2560,300 L 0,300 Z";
  // As narrow as a road may be, and its 640 folds 4 apart, so that they lay
  // fewer layers of road than a race frame may draw.
  const AuthoredGraph zig =
      compile("<path class=\"ring\" stroke-width=\"6\" d=\"" + zigzag + "\"/>\n");
  auto city = AuthoredGraph::from_svg(road::skorv_city_drawing());
  ASSERT_TRUE(city.ok());
  for (const AuthoredGraph* g : {static_cast<const AuthoredGraph*>(&*city), &zig}) {
    ASSERT_TRUE(g->forward_index.gridded);
    AuthoredGraph plain = *g;
    plain.forward_index = road::ForwardEdgeIndex{};
    ASSERT_FALSE(plain.forward_index.covers(plain.edges));
    std::uint32_t x = 12345;
    for (int i = 0; i < 400; ++i) {
      x = road::lcg_next(x);
      const road::RouteEdge& e = g->edges[2 * (x % (g->edges.size() / 2))];
      x = road::lcg_next(x);
      const road::RoadPose p = e.point_at(e.length * road::lcg_unit(x));
      x = road::lcg_next(x);
      const double off = (road::lcg_unit(x) - 0.5) * 80.0;
      const double px = p.x - off * std::sin(p.heading), py = p.y + off * std::cos(p.heading);
      for (double radius : {0.5, 6.0, 25.0, 140.0, 500.0}) {
        ASSERT_EQ(g->edges_near(px, py, radius), plain.edges_near(px, py, radius))
            << px << ", " << py << " within " << radius;
      }
      if (i % 20 == 0) {
        for (ScatterKind kind :
             {ScatterKind::Obstacles, ScatterKind::Buildings, ScatterKind::Furniture}) {
          EXPECT_EQ(g->scatter_near(kind, 1.0, px, py, 60.0),
                    plain.scatter_near(kind, 1.0, px, py, 60.0));
        }
      }
    }
  }
}

TEST(ScatterNear, ObstaclesClearEveryNearbyRoad) {
  const AuthoredGraph g = compile(kParallel);
  const RouteEdge& a = g.edges[0];
  const std::vector<Obstacle> candidates = road::edge_obstacles(a);
  // Only road 0 is within 6 of the query point; its whole list comes back.
  const std::vector<Obstacle> kept = g.scatter_near(ScatterKind::Obstacles, 0.0, 1500, -5, 6.0);
  ASSERT_FALSE(kept.empty());
  for (const Obstacle& o : kept) EXPECT_EQ(o.key, road::edge_key(a.from, a.kind));
  std::size_t crowded = 0;
  for (const Obstacle& c : candidates) {
    const road::PlanePoint centre = road::lateral_offset(a.point_at(c.s), c.lateral);
    // Kept exactly when its own road stays more than its half width + 4.3
    // away and every other road as far again as that road's rail stands
    // out to its outer face.
    bool clear = true;
    for (std::uint64_t e = 0; e < g.edges.size(); e += 2) {
      const double d = distance_to_edge(g.edges[e], centre.x, centre.y);
      const double rail = e == 0 ? 0.0 : kRailFace;
      clear = clear && d - c.half_size > g.edges[e].half_width + 4.3 + rail;
    }
    const bool found = std::find(kept.begin(), kept.end(), c) != kept.end();
    EXPECT_EQ(found, clear) << "s " << c.s << " lateral " << c.lateral;
    // Clear of its own road, too close to road 1.
    if (!clear && distance_to_edge(a, centre.x, centre.y) - c.half_size > a.half_width + 4.3) {
      ++crowded;
    }
  }
  EXPECT_GT(crowded, 10u);
}

// Every piece of a drawing's forward roads as a segment, in a grid of cells,
// so that the roads near a point are found without walking them all.
class PieceGrid {
 public:
  explicit PieceGrid(const AuthoredGraph& g) {
    for (std::uint64_t e = 0; e < g.edges.size(); e += 2) {
      for (const road::EdgePiece& p : g.edges[e].pieces) {
        const Segment s{e, p.x, p.y, p.x + p.length * std::cos(p.heading),
                        p.y + p.length * std::sin(p.heading)};
        for (long cx = cell(std::fmin(s.ax, s.bx)); cx <= cell(std::fmax(s.ax, s.bx)); ++cx) {
          for (long cy = cell(std::fmin(s.ay, s.by)); cy <= cell(std::fmax(s.ay, s.by)); ++cy) {
            cells_[{cx, cy}].push_back(segments_.size());
          }
        }
        segments_.push_back(s);
      }
    }
  }

  // The distance to each forward road with a piece within `reach` of the point
  // (every piece of it in reach measured by `distance(ax, ay, bx, by)`), by
  // edge id.
  template <class Distance>
  std::map<std::uint64_t, double> roads_near(double x, double y, double reach,
                                             Distance distance) const {
    std::vector<std::size_t> found;
    for (long cx = cell(x - reach); cx <= cell(x + reach); ++cx) {
      for (long cy = cell(y - reach); cy <= cell(y + reach); ++cy) {
        if (auto it = cells_.find({cx, cy}); it != cells_.end()) {
          found.insert(found.end(), it->second.begin(), it->second.end());
        }
      }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::map<std::uint64_t, double> out;
    for (std::size_t i : found) {
      const Segment& s = segments_[i];
      const double d = distance(s.ax, s.ay, s.bx, s.by);
      auto [it, fresh] = out.try_emplace(s.edge, d);
      if (!fresh) it->second = std::fmin(it->second, d);
    }
    return out;
  }

 private:
  static constexpr double kCell = 64.0;
  struct Segment {
    std::uint64_t edge;
    double ax, ay, bx, by;
  };
  static long cell(double v) { return static_cast<long>(std::floor(v / kCell)); }
  std::vector<Segment> segments_;
  std::map<std::pair<long, long>, std::vector<std::size_t>> cells_;
};

// From a point to the segment a to b.
double point_segment(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  const double u = len2 > 0.0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(x - (ax + u * dx), y - (ay + u * dy));
}

// From a drawn footprint to the segment a to b, found as the least of the
// distance from the box to a point walking the segment (a convex function of
// the walk, so a search of thirds finds it).
double box_segment(const road::Footprint& f, double ax, double ay, double bx, double by) {
  const auto at = [&](double t) {
    const double x = ax + t * (bx - ax) - f.x, y = ay + t * (by - ay) - f.y;
    return std::hypot(std::fmax(std::fabs(x) - f.half_x, 0.0),
                      std::fmax(std::fabs(y) - f.half_y, 0.0));
  };
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 100; ++i) {
    const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
    if (at(m1) <= at(m2)) {
      hi = m2;
    } else {
      lo = m1;
    }
  }
  return std::fmin(at((lo + hi) / 2.0), std::fmin(at(0.0), at(1.0)));
}

// The box-to-piece distance the roadside is cleared with, against the walk
// above: boxes long either way, pieces crossing them, passing their corners
// or sides, ending beside them, of no length, and inside them.
TEST(Footprint, DistanceToAPieceIsThatOfItsNearestPair) {
  std::uint32_t x = 12345u;
  const auto unit = [&x] {
    x = road::lcg_next(x);
    return road::lcg_unit(x);
  };
  std::size_t met = 0, apart = 0;
  for (int i = 0; i < 4000; ++i) {
    const road::Footprint f{1000.0 * unit() - 500.0, 1000.0 * unit() - 500.0, 0.2 + 8.0 * unit(),
                            0.2 + 8.0 * unit()};
    const double heading = 6.283185307179586 * unit();
    const double length = i % 50 == 0 ? 0.0 : 40.0 * unit();
    const double ax = f.x + 30.0 * unit() - 15.0, ay = f.y + 30.0 * unit() - 15.0;
    const road::EdgePiece p{0.0, length, 0.0, heading, ax, ay};
    const double c = std::cos(heading), s = std::sin(heading);
    const double want = box_segment(f, ax, ay, ax + length * c, ay + length * s);
    const double got = road::footprint_distance(f, p, c, s);
    ASSERT_NEAR(got, want, 1e-7) << i;
    (want == 0.0 ? met : apart) += 1;
  }
  EXPECT_GT(met, 400u);
  EXPECT_GT(apart, 2000u);
}

// What one kind of roadside promises: each object (an obstacle as the circle
// of its half size, a building or piece of furniture as the box it is drawn
// in) stands `margin` beyond the band
// of every road (its half width and the shoulder) and beyond that road's
// rail out to its outer face, its own road's rail too unless `own_rail` is
// false.
struct RoadsideRule {
  const char* what;
  ScatterKind kind;
  double density;
  double margin;
  bool own_rail;
};
constexpr RoadsideRule kRoadsideRules[] = {
    {"buildings", ScatterKind::Buildings, 1.0, 0.0, true},
    {"furniture", ScatterKind::Furniture, 0.0, 0.0, true},
    // The obstacles a car meets keep their places by their own road.
    {"obstacles", ScatterKind::Obstacles, 0.0, road::OBSTACLE_MARGIN, false},
};

// The objects of one kind of the whole drawing, each with the forward edge it
// was placed beside, and how many of them break the rule (the first few
// described).
struct RoadsideVerdict {
  std::size_t objects = 0;
  std::size_t broken = 0;
  std::string first;
};

RoadsideVerdict whole_roadside(const AuthoredGraph& g, const PieceGrid& grid,
                               const RoadsideRule& rule) {
  // A circle holding every piece start asks for every edge's list.
  double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
  for (const RouteEdge& e : g.edges) {
    for (const road::EdgePiece& p : e.pieces) {
      lo_x = std::fmin(lo_x, p.x), hi_x = std::fmax(hi_x, p.x);
      lo_y = std::fmin(lo_y, p.y), hi_y = std::fmax(hi_y, p.y);
    }
  }
  const std::vector<Obstacle> kept =
      g.scatter_near(rule.kind, rule.density, (lo_x + hi_x) / 2, (lo_y + hi_y) / 2,
                     std::hypot(hi_x - lo_x, hi_y - lo_y));
  // Which edge placed each: the one whose candidates hold it.
  const auto id = [](const Obstacle& o) {
    return std::tuple{o.key, o.s, o.lateral, o.min_x, o.min_z};
  };
  std::map<std::tuple<std::uint64_t, double, double, double, double>, std::uint64_t> own_of;
  for (std::uint64_t e = 0; e < g.edges.size(); e += 2) {
    const std::vector<Obstacle> candidates =
        rule.kind == ScatterKind::Buildings   ? road::edge_buildings(g.edges[e], rule.density)
        : rule.kind == ScatterKind::Furniture ? road::edge_furniture(g.edges[e])
                                              : road::edge_obstacles(g.edges[e]);
    for (const Obstacle& c : candidates) own_of.emplace(id(c), e);
  }
  double widest = 0.0;
  for (const RouteEdge& e : g.edges) widest = std::fmax(widest, e.half_width);
  RoadsideVerdict v;
  v.objects = kept.size();
  for (const Obstacle& o : kept) {
    const auto own = own_of.find(id(o));
    if (own == own_of.end()) {
      ++v.broken;
      v.first += "an object no edge placed\n";
      continue;
    }
    const bool drawn = rule.kind != ScatterKind::Obstacles;
    const road::Footprint f = rule.kind == ScatterKind::Buildings ? road::building_footprint(o)
                                                                  : road::furniture_footprint(o);
    // The circle an obstacle is measured as, or one round the drawn box.
    const double r = drawn ? std::hypot(f.half_x, f.half_y) : o.half_size;
    const double reach = r + widest + road::WINDOW_SHOULDER + kRailFace + rule.margin + 1.0;
    const auto distance = [&](double ax, double ay, double bx, double by) {
      return drawn ? box_segment(f, ax, ay, bx, by)
                   : point_segment(centre_x(o), centre_z(o), ax, ay, bx, by) - o.half_size;
    };
    for (const auto& [e, d] : grid.roads_near(centre_x(o), centre_z(o), reach, distance)) {
      const double rail = e != own->second || rule.own_rail ? kRailFace : 0.0;
      const double inside = g.edges[e].half_width + road::WINDOW_SHOULDER + rail + rule.margin - d;
      if (inside < 0.0) continue;
      if (v.broken++ < 3) {
        char line[200];
        std::snprintf(line, sizeof line, "at %.2f, %.2f: %.3f inside edge %llu%s\n", centre_x(o),
                      centre_z(o), inside, static_cast<unsigned long long>(e),
                      e == own->second ? " (its own)" : "");
        v.first += line;
      }
    }
  }
  return v;
}

// Over the whole of SKORV CITY: no building or piece of furniture stands in
// any road's rail, its own road's included, and every obstacle keeps its
// margin beyond every band, and beyond every other road's rail.
TEST(ScatterNear, TheWholeCitysRoadsideClearsEveryRoadAndRail) {
  const AuthoredGraph& city = *road::AuthoredMapRef::graph();
  const PieceGrid grid(city);
  for (const RoadsideRule& rule : kRoadsideRules) {
    SCOPED_TRACE(rule.what);
    const RoadsideVerdict v = whole_roadside(city, grid, rule);
    EXPECT_GT(v.objects, 1000u);
    EXPECT_EQ(v.broken, 0u) << v.first;
    // The obstacles stop cops and decide takedowns: every recorded run on
    // the city rests on where they stand.
    if (rule.kind == ScatterKind::Obstacles) {
      EXPECT_EQ(v.objects, 6342u);
    }
  }
}

// The same on drawings made by hand, at the origin and far from it: the
// rounded corners, zigzags, shaky lines, the freehand loop and the jagged
// street grid, whose pieces are a few units long and off their chords.
TEST(ScatterNear, AHandDrawnRoadsideClearsEveryRoadAndRail) {
  for (const sim_test::HandDrawing& d : sim_test::hand_drawn_families()) {
    SCOPED_TRACE(d.name);
    auto g = AuthoredGraph::from_svg(d.svg);
    ASSERT_TRUE(g.ok()) << g.error();
    const PieceGrid grid(*g);
    for (const RoadsideRule& rule : kRoadsideRules) {
      SCOPED_TRACE(rule.what);
      const RoadsideVerdict v = whole_roadside(*g, grid, rule);
      EXPECT_GT(v.objects, 0u);
      EXPECT_EQ(v.broken, 0u) << v.first;
    }
  }
}

TEST(ScatterNear, ListsAreWholeEdgesNotClippedToTheRadius) {
  const AuthoredGraph g = compile(kParallel);
  const std::vector<Obstacle> near_start = g.scatter_near(ScatterKind::Furniture, 0.0, 0, -5, 6);
  ASSERT_FALSE(near_start.empty());
  double farthest = 0.0;
  for (const Obstacle& o : near_start) farthest = std::fmax(farthest, o.s);
  EXPECT_GT(farthest, 2900.0);
}

TEST(ScatterNear, SecondQueryReusesTheCache) {
  const AuthoredGraph g = compile(kParallel);
  EXPECT_EQ(g.scatter_cache.generated(), 0u);
  const std::vector<Obstacle> first = g.scatter_near(ScatterKind::Buildings, 0.8, 1500, 15, 20);
  EXPECT_EQ(g.scatter_cache.generated(), 2u);  // both roads are near
  EXPECT_EQ(g.scatter_cache.size(), 2u);
  const std::vector<Obstacle> second = g.scatter_near(ScatterKind::Buildings, 0.8, 1500, 15, 20);
  EXPECT_EQ(second, first);
  EXPECT_EQ(g.scatter_cache.generated(), 2u);

  // Another density, another kind and the other zero are entries of their own.
  g.scatter_near(ScatterKind::Buildings, 0.15, 1500, 15, 20);
  EXPECT_EQ(g.scatter_cache.size(), 4u);
  g.scatter_near(ScatterKind::Furniture, 0.0, 1500, -5, 6);
  g.scatter_near(ScatterKind::Furniture, -0.0, 1500, -5, 6);
  g.scatter_near(ScatterKind::Obstacles, 0.0, 1500, -5, 6);
  EXPECT_EQ(g.scatter_cache.size(), 7u);
  EXPECT_EQ(g.scatter_cache.generated(), 7u);

  // A copy of the graph starts empty and makes the same lists again.
  const AuthoredGraph copy = g;
  EXPECT_EQ(copy.scatter_cache.size(), 0u);
  EXPECT_EQ(copy.scatter_near(ScatterKind::Buildings, 0.8, 1500, 15, 20), first);
}

TEST(ScatterNear, LowerDensityPlotsAreAmongTheHigherDensityCandidates) {
  const AuthoredGraph g = compile(kParallel);
  const std::vector<Obstacle> sparse = road::edge_buildings(g.edges[0], 0.15);
  const std::vector<Obstacle> dense = road::edge_buildings(g.edges[0], 0.8);
  ASSERT_LT(sparse.size(), dense.size());
  for (std::size_t i = 0; i < sparse.size(); ++i) EXPECT_EQ(sparse[i], dense[i]) << i;
}

TEST(ScatterNear, DeterministicAcrossGraphsAndThreads) {
  const std::string text(road::skorv_city_drawing());
  const AuthoredGraph a = std::move(AuthoredGraph::from_svg(text)).value();
  const AuthoredGraph b = std::move(AuthoredGraph::from_svg(text)).value();
  for (ScatterKind kind :
       {ScatterKind::Obstacles, ScatterKind::Buildings, ScatterKind::Furniture}) {
    const std::vector<Obstacle> from_a = a.scatter_near(kind, 0.6, 1200, 900, 600);
    ASSERT_FALSE(from_a.empty());
    EXPECT_EQ(from_a, b.scatter_near(kind, 0.6, 1200, 900, 600));
  }

  // Racers and the scene share one graph and ask at once.
  const road::SharedAuthoredGraph city = road::AuthoredMapRef::graph();
  std::vector<std::vector<Obstacle>> seen(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      const ScatterKind kind = i % 2 == 0 ? ScatterKind::Buildings : ScatterKind::Furniture;
      for (int round = 0; round < 3; ++round)
        seen[i] = city->scatter_near(kind, 0.35, 3000, 2500, 500);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % 2]) << i;
  EXPECT_EQ(seen[0], a.scatter_near(ScatterKind::Buildings, 0.35, 3000, 2500, 500));
}

}  // namespace authored_scatter_test
