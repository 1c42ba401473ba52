/*
 * Checks how a race frame picks and places its scenery: ground palettes chosen by a ground word,
 * the obstacle, dressing, mesa and billboard lists gathered from the road window or from graph
 * blocks around the racer, and the placement (position, turn, scale, colour) each listed object
 * gets from hashes of its own keys. The later tests cover the fixed prop pools: each obstacle
 * shape fills its own props, a list is trimmed to each shape's share, staging draws only what a
 * frame posed, and a pose outside its pool ends the program. Most lists are checked against the
 * road order of sorted_along_road, and crowd supplies more obstacles than any pool holds.
 */
#include "scene/scenery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

#include "scene/buildings.h"
#include "scene/scene_poses.h"
#include "scene/tests/racer_run.h"
#include "sim/road_hash.h"
#include "sim/road_network.h"

namespace scenery_test {

namespace road = skorv_racer_sim::road;
using playtest::GroundPalette;
using playtest::Obstacle;
using playtest::ObstacleShape;
using playtest::Rgba;

// A value that is not a number, fed in as a road key, a half size or a search radius.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// A square obstacle with key 7 whose box reaches half either side of the centre (x, z); s and
// lateral are the road-order keys. For example, at(6, 8) spans x 5 to 7 and z 7 to 9, and its
// centre lies 10 from the origin.
Obstacle at(double x, double z, double s = 0.0, double lateral = 0.0, double half = 1.0) {
  return {7, s, lateral, half, x - half, z - half, x + half, z + half};
}

// Road order: smaller s first, ties broken by smaller lateral. Pairs with equal keys still count
// as sorted.
bool sorted_along_road(const std::vector<Obstacle>& list) {
  return std::is_sorted(list.begin(), list.end(), [](const Obstacle& a, const Obstacle& b) {
    return a.s < b.s || (a.s == b.s && a.lateral < b.lateral);
  });
}

// The smallest driven distance d with d - 30 equal to s exactly.
double driven_with_margin(double s, double margin) {
  // s + margin can round a hair off. The first loop steps d down one ulp while d - margin is still
  // above s, and the second steps it up until d - margin is no longer below s.
  double d = s + margin;
  while (d - margin > s) d = std::nextafter(d, -1e300);
  while (d - margin < s) d = std::nextafter(d, 1e300);
  return d;
}

// Each row is the palette for_ground returns for that word. The rail colour is the same whatever
// the ground.
TEST(GroundPalette, RowsByGroundWord) {
  struct Case {
    const char* word;
    Rgba ground;
    Rgba road;
    Rgba mesa;
  };
  // "City" differs from "city" only in case and still gets the desert row, so the word is not
  // folded to lower case.
  const Case cases[] = {
      {"city", {0.42f, 0.33f, 0.21f, 1}, {0.065f, 0.07f, 0.095f, 1}, {0.25f, 0.27f, 0.4f, 1}},
      {"canyon", {0.5f, 0.3f, 0.2f, 1}, {0.17f, 0.145f, 0.14f, 1}, {0.46f, 0.24f, 0.17f, 1}},
      {"desert", {0.46f, 0.37f, 0.24f, 1}, {0.15f, 0.15f, 0.18f, 1}, {0.52f, 0.38f, 0.28f, 1}},
      // Compared byte for byte: anything else is the desert.
      {"City", {0.46f, 0.37f, 0.24f, 1}, {0.15f, 0.15f, 0.18f, 1}, {0.52f, 0.38f, 0.28f, 1}},
      {"", {0.46f, 0.37f, 0.24f, 1}, {0.15f, 0.15f, 0.18f, 1}, {0.52f, 0.38f, 0.28f, 1}},
  };
  for (const Case& c : cases) {
    const GroundPalette p = GroundPalette::for_ground(c.word);
    EXPECT_EQ(p.ground, c.ground) << c.word;
    EXPECT_EQ(p.road, c.road) << c.word;
    EXPECT_EQ(p.mesa, c.mesa) << c.word;
    EXPECT_EQ(p.rail, (Rgba{0.72f, 0.70f, 0.66f, 1})) << c.word;
  }
  // A null map gives the desert palette. A map's ground word picks its row, seen here through the
  // canyon rock colour.
  EXPECT_EQ(GroundPalette::for_map(nullptr), GroundPalette::for_ground("desert"));
  road::MapSpec canyon;
  canyon.ground = "canyon";
  EXPECT_EQ(GroundPalette::for_map(&canyon).rock, (Rgba{0.42f, 0.27f, 0.2f, 1}));
  EXPECT_EQ(GroundPalette::for_ground("city").cactus, (Rgba{0.14f, 0.36f, 0.28f, 1}));
}

// Obstacles stay in the scene only while they lie no more than 30 behind the driven distance.
TEST(SceneObstacles, WindowBehindTheCarIsEmptyAndTheEdgeStays) {
  const road::RoadWindow window = road::RoadWindow::around(0.0);
  const std::vector<Obstacle> all = window.obstacle_aabbs();
  ASSERT_FALSE(all.empty());
  // The furthest obstacle along the road in the window around the start.
  double last = -1e300;
  for (const Obstacle& o : all) last = std::max(last, o.s);
  // At last + 31 even the furthest obstacle is 31 behind, one past the margin, so the list is
  // empty.
  EXPECT_TRUE(playtest::racer_scene_obstacles(window, last + 31.0).empty());

  // Here driven - 30 falls on last, the very edge. The obstacle is still kept, so the cut includes
  // its bound.
  const double driven = driven_with_margin(last, 30.0);
  const std::vector<Obstacle> edge = playtest::racer_scene_obstacles(window, driven);
  ASSERT_FALSE(edge.empty());
  EXPECT_EQ(edge.back().s, last);
}

// At several distances the list is capped at OBSTACLE_POOL, in road order, and drawn only from the
// window's obstacles that are at most 30 behind.
TEST(SceneObstacles, OrderedCappedAndNeverFarBehind) {
  for (double driven : {0.0, 310.0, 1234.5, 9000.0}) {
    const road::RoadWindow window = road::RoadWindow::around(driven);
    const std::vector<Obstacle> got = playtest::racer_scene_obstacles(window, driven);
    EXPECT_LE(got.size(), playtest::OBSTACLE_POOL);
    EXPECT_TRUE(sorted_along_road(got)) << driven;
    std::vector<Obstacle> kept;
    for (const Obstacle& o : window.obstacle_aabbs()) {
      if (o.s >= driven - 30.0) kept.push_back(o);
    }
    // A window holds far more than the cap, so the cap decides the length.
    EXPECT_EQ(got.size(), std::min(kept.size(), playtest::OBSTACLE_POOL)) << driven;
    // Each returned obstacle is one of the kept ones; none is made up or altered.
    for (const Obstacle& o : got) {
      EXPECT_GE(o.s, driven - 30.0);
      EXPECT_NE(std::find(kept.begin(), kept.end(), o), kept.end());
    }
  }
}

// a and c share both keys, and d has the smallest s. Sorted, d comes first, then b (lateral -2),
// then a, then c, so the sort is stable.
TEST(SceneObstacles, TiesGoByLateralThenKeepTheirOrder) {
  Obstacle a = at(0, 0, 5.0, 2.0);
  Obstacle b = at(1, 0, 5.0, -2.0);
  Obstacle c = at(2, 0, 5.0, 2.0);  // same keys as a, later in the list
  Obstacle d = at(3, 0, 4.0, 9.0);
  a.key = 1, b.key = 2, c.key = 3, d.key = 4;
  std::vector<Obstacle> list = {a, b, c, d};
  // The message argument is what a failed key check prints, as the death test below shows.
  playtest::order_along_road(list, "finite obstacle keys");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].key, 4u);
  EXPECT_EQ(list[1].key, 2u);
  EXPECT_EQ(list[2].key, 1u);
  EXPECT_EQ(list[3].key, 3u);
}

// A NaN in either s or lateral aborts the sort with the caller's message, not just one particular
// key.
TEST(SceneObstaclesDeathTest, KeysThatAreNotNumbersEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Obstacles whose second s is NaN.
  std::vector<Obstacle> obstacles = {at(0, 0, 1.0, 0.0), at(0, 0, kNan, 0.0)};
  EXPECT_DEATH(playtest::order_along_road(obstacles, "finite obstacle keys"),
               "finite obstacle keys");
  // Mesas whose lateral is NaN, caught under the other message.
  std::vector<Obstacle> mesas = {at(0, 0, 1.0, kNan), at(0, 0, 2.0, 0.0)};
  EXPECT_DEATH(playtest::order_along_road(mesas, "finite dressing keys"), "finite dressing keys");
}

// nearest_authored_props returns at most n objects within the radius of (0, 0), nearest first.
TEST(NearestAuthoredProps, RadiusCountAndOrder) {
  // Centres at distances 5, 3, 10 (exactly the radius), 12 and 3 again from
  // the origin, plus one whose distance is not a number.
  std::vector<Obstacle> objects = {at(5, 0), at(0, 3), at(6, 8), at(12, 0), at(0, -3), at(kNan, 0)};
  // Keys are the input positions, so the expected lists name objects by index.
  for (std::size_t i = 0; i < objects.size(); ++i) objects[i].key = i;
  struct Case {
    std::uint64_t n;
    double radius;
    std::vector<std::uint64_t> keys;
  };
  // Trace: radius 10 keeps 3, 3, 5 and 10 (equal to the radius counts), ties in input order.
  // Radius 4 keeps only the two at 3. A NaN radius keeps nothing. n = UINT64_MAX with radius 100
  // gives all five finite objects, and the NaN-distance object is never returned.
  const Case cases[] = {
      {10, 10.0, {1, 4, 0, 2}},  // nearest first, ties in input order, the radius kept
      {2, 10.0, {1, 4}},
      {0, 10.0, {}},
      {10, 4.0, {1, 4}},
      {10, kNan, {}},
      {UINT64_MAX, 100.0, {1, 4, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    const std::vector<Obstacle> got =
        playtest::nearest_authored_props(objects, c.n, 0.0, 0.0, c.radius);
    std::vector<std::uint64_t> keys;
    for (const Obstacle& o : got) keys.push_back(o.key);
    EXPECT_EQ(keys, c.keys) << "n " << c.n << " radius " << c.radius;
  }
}

// Each of the window's 29 segments offers two dressing candidates. The list keeps those at most 60
// behind, stable-sorted into road order, and cut to the first 20.
TEST(SceneDressing, FiftyEightCandidatesSortedAndCapped) {
  for (double driven : {0.0, 500.0, 3000.0}) {
    const road::RoadWindow window = road::RoadWindow::around(driven);
    ASSERT_EQ(window.segments.size(), 29u);
    std::vector<Obstacle> candidates;
    for (const road::RoadSegment& s : window.segments) {
      for (const Obstacle& o : road::segment_dressing(s)) candidates.push_back(o);
    }
    EXPECT_EQ(candidates.size(), 58u);
    std::vector<Obstacle> want;
    for (const Obstacle& o : candidates) {
      // The dressing margin is 60, twice the obstacle margin.
      if (o.s >= driven - 60.0) want.push_back(o);
    }
    std::stable_sort(want.begin(), want.end(), [](const Obstacle& a, const Obstacle& b) {
      return a.s < b.s || (a.s == b.s && a.lateral < b.lateral);
    });
    // Cap of 20. The next check shows every tested window has at least that many candidates.
    want.resize(std::min<std::size_t>(want.size(), 20));
    EXPECT_EQ(playtest::racer_scene_dressing(window.segments, driven), want) << driven;
    EXPECT_EQ(want.size(), 20u);
  }
}

// For block 0 at distance 0 the list holds 12 mesas of block 0 and then 8 of block 1. All lie 70
// to 260 out from the road, with half sizes 6 to 16.
TEST(SceneGraphMesas, BlockZeroThenBlockOneUnsorted) {
  const std::vector<Obstacle> got = playtest::racer_scene_graph_dressing(0, 0.0);
  ASSERT_EQ(got.size(), 20u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, road::edge_key(i < 12 ? 0 : 1, 0)) << i;
    const double out = std::fabs(got[i].lateral);
    EXPECT_GE(out, 70.0);
    EXPECT_LE(out, 260.0);
    EXPECT_GE(got[i].half_size, 6.0);
    EXPECT_LE(got[i].half_size, 16.0);
  }
  // Generation order, not distance order.
  EXPECT_FALSE(sorted_along_road(std::vector<Obstacle>(got.begin(), got.begin() + 12)));

  // The first mesa of block 0 from its stream by hand.
  const road::RouteEdge edge = road::main_edge(0);
  // Four draws from the block's dressing stream, each the lcg step of the one before.
  std::uint32_t x[4];
  x[0] = road::hash_stream(road::edge_key(0, 0), road::DRESSING_SEED);
  for (int i = 1; i < 4; ++i) x[i] = road::lcg_next(x[i - 1]);
  // t falls along the 450-long edge. One bit of the second draw picks the side. The third sets how
  // far out it lies (70 plus up to 190), and the fourth sets the half size (6 plus up to 10).
  const double t = 450.0 * road::lcg_unit(x[0]);
  const double lateral =
      ((x[1] & 0x1000000u) != 0 ? -1.0 : 1.0) * (70.0 + 190.0 * road::lcg_unit(x[2]));
  const double half = 6.0 + 10.0 * road::lcg_unit(x[3]);
  const road::RoadPose p = edge.point_at(t);
  // The centre sits lateral units along the edge's left normal (-sin h, cos h) from the edge point
  // at t.
  const double cx = p.x - lateral * std::sin(p.heading);
  const double cz = p.y + lateral * std::cos(p.heading);
  EXPECT_EQ(got[0].s, t);
  EXPECT_EQ(got[0].lateral, lateral);
  EXPECT_EQ(got[0].half_size, half);
  EXPECT_EQ(got[0].min_x, cx - half);
  EXPECT_EQ(got[0].max_z, cz + half);
}

// Midground: 24 mesas, 18 from block 0 and then 6 from block 1, lying 110 to 330 out with half
// sizes 7 to 16.
TEST(SceneGraphMesas, MidgroundAndTheRacersOwnBlock) {
  const std::vector<Obstacle> mid = playtest::racer_scene_midground(0, 0.0);
  ASSERT_EQ(mid.size(), 24u);
  for (std::size_t i = 0; i < mid.size(); ++i) {
    // 18 candidates in block 0, then block 1.
    EXPECT_EQ(mid[i].key, road::edge_key(i < 18 ? 0 : 1, 0)) << i;
    EXPECT_GE(std::fabs(mid[i].lateral), 110.0);
    EXPECT_LE(std::fabs(mid[i].lateral), 330.0);
    EXPECT_GE(mid[i].half_size, 7.0);
    EXPECT_LE(mid[i].half_size, 16.0);
  }
  // Far along block 4, its mesas more than 60 behind drop out and block 5
  // fills up after the ones that stay.
  const double along = 400.0;
  // At 400 along block 4, the block's mesas more than 60 behind drop out and the list fills from
  // later blocks.
  const std::vector<Obstacle> late = playtest::racer_scene_graph_dressing(4, along);
  ASSERT_FALSE(late.empty());
  EXPECT_LE(late.size(), 20u);
  // Set once an entry from another block appears. Any block-4 entry after that would break the
  // racer's-block-first order.
  bool past_own_block = false;
  for (const Obstacle& o : late) {
    if (o.key == road::edge_key(4, 0)) {
      EXPECT_FALSE(past_own_block) << "the racer's block comes first";
      EXPECT_GE(o.s, along - 60.0);
    } else {
      past_own_block = true;
    }
  }
  EXPECT_TRUE(past_own_block);
  // No block past the top of the index range.
  EXPECT_TRUE(playtest::racer_scene_graph_dressing(UINT64_MAX - 4, 0.0).empty());
  EXPECT_TRUE(playtest::racer_scene_midground(UINT64_MAX, 0.0).empty());
}

// The billboard list is the fork billboards of five consecutive blocks, starting one before the
// cursor and clamped at block 0.
TEST(SceneBillboards, FiveBlocksFromTheOneBehind) {
  auto concat = [](std::uint64_t lo) {
    std::vector<Obstacle> all;
    for (std::uint64_t k = lo; k < lo + 5; ++k) {
      for (const Obstacle& o : road::fork_billboards(k)) all.push_back(o);
    }
    return all;
  };
  // Cursors 0 and 1 both start at block 0, since there is no block before 0.
  EXPECT_EQ(playtest::racer_scene_billboards(0), concat(0));
  EXPECT_EQ(playtest::racer_scene_billboards(1), concat(0));
  std::size_t seen = 0;
  for (std::uint64_t c = 2; c < 40; ++c) {
    const std::vector<Obstacle> got = playtest::racer_scene_billboards(c);
    // From cursor 2 on the window starts at c - 1. Each of these lists holds at most 6.
    EXPECT_EQ(got, concat(c - 1)) << c;
    EXPECT_LE(got.size(), 6u);
    seen += got.size();
  }
  EXPECT_GT(seen, 0u) << "some block among the first forty has a fork";
  // At the top of the index range the list is empty.
  EXPECT_TRUE(playtest::racer_scene_billboards(UINT64_MAX).empty());
}

// Shape and placement come from the bit patterns of s and lateral. The shape is twice the parity
// of their XOR plus the low bit of key_hash, giving 0 to 3. The turn is 16 bits of that hash above
// its low 8, read as a fraction of a full turn about the y axis.
TEST(ObstaclePlacement, ShapeTurnHeightAndColour) {
  const GroundPalette palette = GroundPalette::for_ground("canyon");
  const road::RoadWindow window = road::RoadWindow::around(800.0);
  std::set<int> shapes;
  for (const Obstacle& o : window.obstacle_aabbs()) {
    const std::uint64_t sb = std::bit_cast<std::uint64_t>(o.s);
    const std::uint64_t lb = std::bit_cast<std::uint64_t>(o.lateral);
    const std::uint32_t h = road::key_hash(sb ^ std::rotl(lb, 17));
    const int k = 2 * (std::popcount(sb ^ lb) & 1) + static_cast<int>(h & 1u);
    EXPECT_EQ(static_cast<int>(playtest::obstacle_shape(o)), k);
    shapes.insert(k);

    const playtest::ScenePlacement p = playtest::obstacle_placement(o, palette, 2.5);
    // Width is twice the half size, at least 0.6. Height stays within 15% of the width either way.
    const double w = std::fmax(2.0 * o.half_size, 0.6);
    EXPECT_EQ(p.trs.scale[0], w);
    EXPECT_EQ(p.trs.scale[2], w);
    EXPECT_GE(p.trs.scale[1], 0.85 * w * (1 - 1e-12));
    EXPECT_LE(p.trs.scale[1], 1.15 * w * (1 + 1e-12));
    EXPECT_EQ(p.trs.pos[0], (o.min_x + o.max_x) / 2.0);
    EXPECT_EQ(p.trs.pos[1], 2.5);
    EXPECT_EQ(p.trs.pos[2], (o.min_z + o.max_z) / 2.0);
    const double psi = static_cast<double>((h >> 8) & 0xFFFFu) / 65536.0 * (2.0 * kPi);
    EXPECT_EQ(p.trs.rot, (std::array<double, 4>{0, std::sin(psi / 2), 0, std::cos(psi / 2)}));
    // Shapes 0 and 1 take the rock colour, and shapes 2 and 3 the cactus colour.
    EXPECT_EQ(p.color, k < 2 ? palette.rock : palette.cactus);
    // The same obstacle is the same prop every time.
    EXPECT_EQ(playtest::obstacle_placement(o, palette, 2.5), p);
  }
  // The window around 800 holds all four shapes, so every branch above was checked.
  EXPECT_EQ(shapes.size(), 4u);
}

TEST(ObstaclePlacement, SmallObstaclesStaySixTenthsWide) {
  for (double half : {0.25, 0.0, -3.0, kNan}) {
    const playtest::ScenePlacement p =
        playtest::obstacle_placement(at(1, 2, 10.0, 13.0, half), GroundPalette{}, 0.0);
    EXPECT_EQ(p.trs.scale[0], 0.6) << half;
    EXPECT_EQ(p.trs.scale[2], 0.6) << half;
  }
  // A half size of 0.4 gives 0.8, above the floor, so it is left unclamped.
  EXPECT_EQ(
      playtest::obstacle_placement(at(1, 2, 10.0, 13.0, 0.4), GroundPalette{}, 0.0).trs.scale[0],
      0.8);
}

// Mesa width runs from 1 to 1.5 times the diameter, from one hash byte (bits 4 to 11). Height runs
// from 0.75 to 1.15 times it, from the top byte. Depth is the diameter itself.
TEST(MesaPlacement, ScaleFromTheVariantHash) {
  const GroundPalette palette = GroundPalette::for_ground("desert");
  for (const Obstacle& o : playtest::racer_scene_midground(2, 100.0)) {
    const std::uint32_t h = playtest::variant_hash(o);
    const double d = 2.0 * o.half_size;
    const playtest::ScenePlacement p = playtest::mesa_placement(o, palette, -1.0);
    EXPECT_EQ(p.trs.scale[0], d * (1.0 + 0.5 * static_cast<double>((h >> 4) & 0xFFu) / 255.0));
    EXPECT_EQ(p.trs.scale[1], d * (0.75 + 0.4 * static_cast<double>(h >> 24) / 255.0));
    EXPECT_EQ(p.trs.scale[2], d);
    EXPECT_EQ(p.trs.pos[1], -1.0);
    EXPECT_EQ(p.color, palette.mesa);
  }
}

// A billboard is turned by pi/2 minus the spine heading at its s. Its size (5 by 8 by 0.4) and
// brown colour are fixed, and it sits at its box centre at the given height.
TEST(BillboardPlacement, FacesAlongTheSpine) {
  for (std::uint64_t n : {0ull, 3ull, 17ull, 40ull, 123ull}) {
    const auto [segment, start] = road::segment_at(n);
    Obstacle o = at(3, 4, 75.0 * static_cast<double>(n), 20.0, 2.5);
    const playtest::ScenePlacement p = playtest::billboard_placement(o, 0.5);
    const double psi = kPi / 2.0 - segment.heading;
    EXPECT_EQ(p.trs.rot, (std::array<double, 4>{0, std::sin(psi / 2), 0, std::cos(psi / 2)})) << n;
    EXPECT_EQ(p.trs.scale, (std::array<double, 3>{5.0, 8.0, 0.4}));
    EXPECT_EQ(p.trs.pos, (std::array<double, 3>{3.0, 0.5, 4.0}));
    EXPECT_EQ(p.color, (Rgba{0.52f, 0.30f, 0.16f, 1}));
  }
  // Inside a curved segment the heading follows the curve; a distance below
  // zero or not a number reads the road at 0.
  std::uint64_t curved = 0;
  while (road::segment_at(curved).first.curvature == 0.0) ++curved;
  const auto [seg, start] = road::segment_at(curved);
  const double s = start + 30.0;
  // 30 into the curve the heading has turned by curvature times 30.
  const double psi = kPi / 2.0 - (seg.heading + seg.curvature * (s - start));
  EXPECT_EQ(playtest::billboard_placement(at(0, 0, s), 0.0).trs.rot[1], std::sin(psi / 2));
  const double psi0 = kPi / 2.0 - road::segment_at(0).first.heading;
  // Distances below zero and NaN both read the road at 0.
  EXPECT_EQ(playtest::billboard_placement(at(0, 0, -40.0), 0.0).trs.rot[1], std::sin(psi0 / 2));
  EXPECT_EQ(playtest::billboard_placement(at(0, 0, kNan), 0.0).trs.rot[1], std::sin(psi0 / 2));
}

// Many obstacles from several windows: more of each shape than the pool has.
std::vector<Obstacle> crowd() {
  // Three windows 2200 apart, together holding more of each shape than its 14 pool props.
  std::vector<Obstacle> all;
  for (double d : {0.0, 2200.0, 4400.0}) {
    for (const Obstacle& o : road::RoadWindow::around(d).obstacle_aabbs()) all.push_back(o);
  }
  return all;
}

// Pool prop i carries mesh i mod 4, and shapes map to meshes 0, 2, 1, 3. The nth obstacle of a
// shape takes prop mesh + 4n until its 14 props are used; later ones of that shape are skipped.
TEST(ObstaclePool, EachShapeFillsItsOwnProps) {
  const std::vector<Obstacle> all = crowd();
  const GroundPalette palette{};
  const std::vector<playtest::PoolPose> poses = playtest::obstacle_pool_poses(all, palette, 0.0);
  // Pool prop i carries mesh i mod 4: dome, cactus, rock slab, barrel.
  const int mesh_of_shape[4] = {0, 2, 1, 3};
  std::set<std::size_t> used;
  std::array<std::size_t, 4> count{};
  std::size_t next = 0;
  for (const Obstacle& o : all) {
    const int shape = static_cast<int>(playtest::obstacle_shape(o));
    if (count[shape] == 14) continue;  // skipped: its props are all taken
    ASSERT_LT(next, poses.size());
    const playtest::PoolPose& pose = poses[next++];
    EXPECT_EQ(pose.index % 4, static_cast<std::size_t>(mesh_of_shape[shape]));
    EXPECT_EQ(pose.index, static_cast<std::size_t>(mesh_of_shape[shape]) + 4 * count[shape]);
    const playtest::ScenePlacement p = playtest::obstacle_placement(o, palette, 0.0);
    // The pose carries the same model and colour obstacle_placement gives, so pooling changes no
    // placement.
    EXPECT_EQ(pose.model, p.model());
    EXPECT_EQ(pose.color, p.color);
    EXPECT_TRUE(used.insert(pose.index).second);
    ++count[shape];
  }
  EXPECT_EQ(next, poses.size());
  // 4 shapes times 14 props is 56.
  EXPECT_EQ(poses.size(), 56u) << "the crowd fills every prop of every shape";
  // A pool of size zero poses nothing.
  EXPECT_TRUE(playtest::obstacle_pool_poses(all, palette, 0.0, 0).empty());
}

// A list keeps the pool's share of each shape, in order: the share itself
// is kept whole, one more of a shape is dropped wherever it stands.
TEST(ObstaclePool, AListKeepsEachShapesShareOfThePool) {
  std::array<std::vector<Obstacle>, playtest::OBSTACLE_SHAPES> by_shape;
  for (const Obstacle& o : crowd())
    by_shape[static_cast<int>(playtest::obstacle_shape(o))].push_back(o);
  const std::size_t share = playtest::OBSTACLE_SHAPE_SHARE;
  // The shares add up to the whole pool, so no shape can crowd out another.
  ASSERT_EQ(share * playtest::OBSTACLE_SHAPES, playtest::OBSTACLE_POOL);
  for (const auto& shape : by_shape) ASSERT_GT(shape.size(), share + 1);
  struct Case {
    const char* what;
    std::size_t domes;
    std::size_t cacti;
    std::size_t kept_domes;
  };
  // In "two over", domes and cacti both run to share + 2 and each is cut back to share.
  for (const Case c :
       {Case{"under the share", share - 1, 3, share - 1}, Case{"the share", share, 3, share},
        Case{"one over", share + 1, 3, share}, Case{"two over", share + 2, share + 2, share}}) {
    // The domes and cacti interleaved, so the drops fall mid-list.
    std::vector<Obstacle> list;
    for (std::size_t i = 0; i < std::max(c.domes, c.cacti); ++i) {
      if (i < c.domes) list.push_back(by_shape[0][i]);
      if (i < c.cacti) list.push_back(by_shape[2][i]);
    }
    std::vector<Obstacle> kept = list;
    playtest::keep_obstacle_shares(kept);
    std::vector<Obstacle> want;
    std::array<std::size_t, playtest::OBSTACLE_SHAPES> n{};
    for (const Obstacle& o : list) {
      // Reference trim: an obstacle is kept while fewer than share of its shape came before it in
      // the list.
      if (n[static_cast<int>(playtest::obstacle_shape(o))]++ < share) want.push_back(o);
    }
    EXPECT_EQ(kept, want) << c.what;
    EXPECT_EQ(want.size(), c.kept_domes + std::min(c.cacti, share)) << c.what;
    // A trimmed list poses whole, with none left without a prop.
    EXPECT_EQ(playtest::obstacle_pool_poses(kept, GroundPalette{}, 0.0).size(), kept.size())
        << c.what;
  }
}

// Nothing a frame lists is left out for want of a prop: on every preset, at
// the start, on the way and at the top heat, each list poses whole into the
// pools of the live sizes.
TEST(ScenePools, EveryListedObjectHasAPoolProp) {
  // For every preset, at the start, after 600 and after 1200 at top heat, each layer poses exactly
  // as many as it lists. A building poses three props.
  for (std::size_t preset = 0; preset < 4; ++preset) {
    const playtest::GroundPalette palette = playtest::GroundPalette::for_map(nullptr);
    const skorv_racer_sim::road::MapSpec map = scene_test::preset_map(preset);
    const double density = map.normalized().building_density;
    for (const skorv_racer_sim::racer::RacerSim& r :
         {scene_test::run_on_map(preset, 0), scene_test::run_on_map(preset, 600),
          scene_test::run_on_map(preset, 1200, true)}) {
      const playtest::SceneryLists lists = playtest::racer_scenery_lists(r, {});
      const playtest::BuildingLists buildings = playtest::racer_building_lists(r, density);
      const struct {
        const char* what;
        std::size_t posed;
        std::size_t listed;
      } layers[] = {
          {"obstacles", playtest::obstacle_pool_poses(lists.obstacles, palette, 0.0).size(),
           lists.obstacles.size()},
          {"dressing",
           playtest::mesa_pool_poses(lists.dressing, palette, 0.0, playtest::DRESSING_POOL).size(),
           lists.dressing.size()},
          {"billboards", playtest::billboard_pool_poses(lists.billboards, 0.0).size(),
           lists.billboards.size()},
          {"midground",
           playtest::mesa_pool_poses(lists.midground, palette, 0.0, playtest::MIDGROUND_POOL)
               .size(),
           lists.midground.size()},
          // Three parts a building.
          {"buildings", playtest::building_pool_poses(buildings.plots, 0.0).size(),
           3 * buildings.plots.size()},
          {"furniture", playtest::furniture_pool_poses(buildings.items, 0.0).size(),
           buildings.items.size()},
      };
      for (const auto& layer : layers) {
        EXPECT_EQ(layer.posed, layer.listed) << "preset " << preset << ", " << layer.what;
      }
    }
  }
}

TEST(ScenePools, MesasAndBillboardsTakeTheirPropsInOrder) {
  const std::vector<Obstacle> mid = playtest::racer_scene_midground(0, 0.0);
  struct Case {
    std::size_t pool;
    std::size_t want;
  };
  // Mesa poses take props 0, 1, 2 and onward in list order. They stop at the pool size or the
  // list's end: a pool of 30 over 24 mesas gives 24, and a pool of 0 gives none.
  for (const Case c : {Case{24, 24}, Case{20, 20}, Case{30, 24}, Case{0, 0}}) {
    const auto poses = playtest::mesa_pool_poses(mid, GroundPalette{}, 0.0, c.pool);
    ASSERT_EQ(poses.size(), c.want);
    for (std::size_t j = 0; j < poses.size(); ++j) EXPECT_EQ(poses[j].index, j);
  }
  // Fifteen billboards fill no more than BILLBOARD_POOL props.
  std::vector<Obstacle> boards(15, at(1, 1, 80.0, 5.0, 2.0));
  EXPECT_EQ(playtest::billboard_pool_poses(boards, 0.0).size(), playtest::BILLBOARD_POOL);
}

TEST(ScenePools, StagingDrawsOnlyThePropsPosedThisFrame) {
  // Props without a GPU: their slots stage nothing, but the props keep the
  // block they were given.
  std::vector<render_gpu::renderer::Prop> pool(playtest::OBSTACLE_POOL);
  playtest::SceneFrame frame{};
  frame.block.cel = {4, 0, 3, 0};
  const std::vector<Obstacle> all = crowd();
  std::vector<const render_gpu::renderer::Prop*> draw;
  const auto full = playtest::obstacle_pool_poses(all, GroundPalette{}, 0.0);
  // Staging appends, in pose order, a pointer to the pool prop each pose names. It writes the
  // frame's block, the pose's colour, its model and its colour's alpha into that prop.
  playtest::stage_pool_poses(pool, full, frame, draw);
  ASSERT_EQ(draw.size(), full.size());
  for (std::size_t i = 0; i < full.size(); ++i) {
    EXPECT_EQ(draw[i], &pool[full[i].index]);
    EXPECT_EQ(draw[i]->uniform.base_color, full[i].color);
    // Element 12 of the model, compared after the cast to float that staging applies.
    EXPECT_EQ(draw[i]->uniform.model[12], static_cast<float>(full[i].model.m[12]));
    EXPECT_EQ(draw[i]->uniform.cel, frame.block.cel);
    EXPECT_EQ(draw[i]->alpha, full[i].color[3]);
  }
  // A later frame with fewer obstacles draws only what it posed.
  draw.clear();
  // Only the five new poses are drawn. Props staged by the earlier frame but not posed now are
  // left out.
  const std::vector<Obstacle> few(all.begin(), all.begin() + 5);
  const auto some = playtest::obstacle_pool_poses(few, GroundPalette{}, 0.0);
  playtest::stage_pool_poses(pool, some, frame, draw);
  EXPECT_EQ(draw.size(), some.size());
  EXPECT_EQ(some.size(), 5u);
}

TEST(ScenePoolsDeathTest, APoseOutsideThePoolIsABrokenInvariant) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<render_gpu::renderer::Prop> pool(3);
  std::vector<const render_gpu::renderer::Prop*> draw;
  // Index 3 is one past the end of a three-prop pool.
  const playtest::PoolPose pose{3, {}, {}};
  EXPECT_DEATH(playtest::stage_pool_poses(pool, {&pose, 1}, {}, draw),
               "scenery poses stay inside their pool");
}

// One frame's lists on every map preset: bounded by the pools, the layers the
// road source has, and the same for the same racer state.
TEST(SceneryLists, EveryPresetAfterAFixedRun) {
  // After a fixed run on each preset, the racer is still running and every list fits its pool.
  for (std::size_t preset = 0; preset < 4; ++preset) {
    const skorv_racer_sim::racer::RacerSim r = scene_test::run_on_map(preset, 900);
    EXPECT_GT(r.driven, 400.0) << "the run drives on";
    EXPECT_EQ(r.run_state, skorv_racer_sim::racer::RunState::Running);
    const playtest::SceneryLists lists = playtest::racer_scenery_lists(r, {});
    EXPECT_FALSE(lists.obstacles.empty()) << preset;
    EXPECT_LE(lists.obstacles.size(), playtest::OBSTACLE_POOL);
    EXPECT_LE(lists.dressing.size(), playtest::DRESSING_POOL);
    EXPECT_LE(lists.billboards.size(), playtest::BILLBOARD_POOL);
    EXPECT_LE(lists.midground.size(), playtest::MIDGROUND_POOL);
    // Preset 0 runs on the plain spine, presets 1 and 2 on the network, and preset 3 on the
    // authored graph. On the authored graph, obstacles lie within 600 of the car and there is no
    // dressing or billboards.
    switch (playtest::scene_source(r)) {
      case playtest::SceneSource::PlainSpine:
        EXPECT_EQ(preset, 0u);
        EXPECT_EQ(lists.dressing.size(), 20u);
        EXPECT_TRUE(lists.billboards.empty());
        EXPECT_TRUE(lists.midground.empty());
        break;
      case playtest::SceneSource::Network:
        EXPECT_TRUE(preset == 1 || preset == 2);
        EXPECT_EQ(lists.dressing.size(), 20u);
        EXPECT_EQ(lists.midground.size(), 24u);
        break;
      case playtest::SceneSource::Authored: {
        EXPECT_EQ(preset, 3u);
        EXPECT_TRUE(lists.dressing.empty());
        EXPECT_TRUE(lists.billboards.empty());
        for (const Obstacle& o : lists.obstacles) {
          EXPECT_LE(
              std::hypot((o.min_x + o.max_x) / 2 - r.car.x, (o.min_z + o.max_z) / 2 - r.car.z),
              600.0);
        }
        break;
      }
    }
    // The split-screen frame leaves out billboards and midground.
    const playtest::SceneryLists couch =
        playtest::racer_scenery_lists(r, {.billboards = false, .midground = false});
    EXPECT_TRUE(couch.billboards.empty());
    EXPECT_TRUE(couch.midground.empty());
    EXPECT_EQ(couch.obstacles, lists.obstacles);
    // Deterministic: again, and on a copy of the racer.
    EXPECT_EQ(playtest::racer_scenery_lists(r, {}), lists);
    // A clone gives the same lists, so they depend only on racer state.
    EXPECT_EQ(playtest::racer_scenery_lists(r.clone(), {}), lists);
  }
}

// Every reader of the six pools (their sizes, poses and props) meets them in
// one order, and a record mapped from another keeps each pool in its place.
TEST(ScenePools, EachPoolKeepsItsPlace) {
  // The six pools in their shared order: obstacles, dressing, billboards, midground, buildings,
  // furniture. The live sizes equal the pool constants in that order.
  const playtest::ScenePools<std::size_t> live = playtest::LIVE_SCENE_POOLS;
  const std::size_t sizes[] = {live.obstacles, live.dressing,  live.billboards,
                               live.midground, live.buildings, live.furniture};
  const std::size_t pools[] = {playtest::OBSTACLE_POOL,  playtest::DRESSING_POOL,
                               playtest::BILLBOARD_POOL, playtest::MIDGROUND_POOL,
                               playtest::BUILDING_POOL,  playtest::FURNITURE_POOL};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(sizes[i], pools[i]) << i;
  const playtest::ScenePools<int> places{1, 2, 3, 4, 5, 6};
  // map applies the function to each field and keeps each pool in its place.
  const playtest::ScenePools<long> mapped = places.map([](int v) { return 10L * v; });
  EXPECT_EQ(mapped, (playtest::ScenePools<long>{10, 20, 30, 40, 50, 60}));
}

}  // namespace scenery_test
