// Pinned values come from tests/data/road_network_reference.py.
#include "sim/road_network.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "sim/road_spine.h"

namespace road = skorv_racer_sim::road;

namespace road_network_test {

// Compares vectors byte for byte, so 0.0 and -0.0 differ and a NaN matches itself, unlike
// operator==.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  // An empty pair skips memcmp, whose data() pointers may then be null.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// bit_cast compares the exact 64-bit patterns, for the same reasons as the vector overload.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Field by field: the record's padding after its kind byte holds no value.
bool same_bits(const road::RampSpec& a, const road::RampSpec& b) {
  return same_bits(a.start, b.start) && same_bits(a.lateral, b.lateral) &&
         same_bits(a.width, b.width) && same_bits(a.grade, b.grade) &&
         same_bits(a.deck_length, b.deck_length) && a.edge == b.edge && a.kind == b.kind;
}

bool same_bits(const std::vector<road::RampSpec>& a, const std::vector<road::RampSpec>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i], b[i])) return false;
  }
  return true;
}

// pieces go through the vector overload, so EdgePiece values are compared by memcmp while the
// scalar fields are compared one at a time.
bool same_bits(const road::RouteEdge& a, const road::RouteEdge& b) {
  return same_bits(a.pieces, b.pieces) && a.from == b.from && a.to == b.to &&
         same_bits(a.half_width, b.half_width) && same_bits(a.length, b.length) && a.kind == b.kind;
}

// Edges are compared one by one, then the ramps, then the junction records by memcmp.
bool same_bits(const road::StoredBlock& a, const road::StoredBlock& b) {
  if (a.edges.size() != b.edges.size()) return false;
  for (std::size_t i = 0; i < a.edges.size(); ++i) {
    if (!same_bits(a.edges[i], b.edges[i])) return false;
  }
  const road::BlockJunction ja = a.junction(), jb = b.junction();
  return same_bits(a.ramps, b.ramps) && std::memcmp(&ja, &jb, sizeof ja) == 0;
}

// Blocks 0 to 59 that carry a side road, every one a multiple of 3.
const std::vector<std::uint64_t> SECRET_BLOCKS_BELOW_60 = {3,  6,  9,  15, 21, 33,
                                                           39, 42, 45, 48, 51, 54};

// main_edge(k) must be spine segments 6k to 6k+5, each 75 long and starting at 75j. For k = 7 that
// is segments 42 to 47, giving length 450, half-width 11 and a link from junction 7 to junction 8.
TEST(RoadNetwork, MainEdgesAreTheSpineSegments) {
  for (std::uint64_t k : {0, 1, 7, 250}) {
    const road::RouteEdge e = road::main_edge(k);
    ASSERT_EQ(e.pieces.size(), 6u);
    for (std::uint64_t j = 0; j < 6; ++j) {
      const road::RoadSegment seg = road::segment_at(6 * k + j).first;
      EXPECT_EQ(e.pieces[j], (road::EdgePiece{75.0 * static_cast<double>(j), 75.0, seg.curvature,
                                              seg.heading, seg.x, seg.y}));
    }
    EXPECT_EQ(e.from, k);
    EXPECT_EQ(e.to, k + 1);
    EXPECT_EQ(e.half_width, 11.0);
    EXPECT_EQ(e.length, 450.0);
    EXPECT_EQ(e.kind, 0);
  }
}

TEST(RoadNetwork, WhichBlocksHaveASecretEdge) {
  std::vector<std::uint64_t> found;
  for (std::uint64_t k = 0; k < 60; ++k) {
    if (road::secret_edge(k)) found.push_back(k);
  }
  // Only blocks divisible by 3 past 0 qualify; the length and curvature rules
  // turn many of those away too.
  EXPECT_EQ(found, SECRET_BLOCKS_BELOW_60);
}

// Block 3's side road links junction 3 to junction 5, passing junction 4 by, as kind 1 with
// half-width 6 and two pinned pieces.
TEST(RoadNetwork, FirstSecretEdge) {
  const std::optional<road::RouteEdge> e = road::secret_edge(3);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->length, 897.7826207321884);
  EXPECT_EQ(e->half_width, 6.0);
  EXPECT_EQ(e->from, 3u);
  EXPECT_EQ(e->to, 5u);
  EXPECT_EQ(e->kind, 1);
  ASSERT_EQ(e->pieces.size(), 2u);
  EXPECT_EQ(e->pieces[0],
            (road::EdgePiece{0.0, 447.8372903408116, 0.0006697998613187342, -0.38230678796768175,
                             1306.042381107921, -263.1833808461343}));
  EXPECT_EQ(e->pieces[1],
            (road::EdgePiece{447.8372903408116, 449.9453303913769, -0.00040999418922520143,
                             -0.08234543300404845, 1740.215820358256, -365.9080953987044}));
}

// A side road from block k must start exactly on the pose of segment 6k (junction k). It must end
// within 1e-6 of segment 6k+12 (junction k+2), since each block spans six segments.
TEST(RoadNetwork, SecretEdgesJoinTheirJunctionsSmoothly) {
  for (std::uint64_t k : SECRET_BLOCKS_BELOW_60) {
    SCOPED_TRACE(k);
    const road::RouteEdge e = *road::secret_edge(k);
    const road::RoadSegment a = road::segment_at(6 * k).first;
    const road::RoadSegment b = road::segment_at(6 * k + 12).first;
    EXPECT_EQ(e.pieces[0].x, a.x);
    EXPECT_EQ(e.pieces[0].y, a.y);
    EXPECT_EQ(e.pieces[0].heading, a.heading);
    const road::RoadPose end = e.point_at(e.length);
    EXPECT_LE(std::fabs(road::wrap_angle(end.heading - b.heading)), 1e-6);
    EXPECT_NEAR(end.x, b.x, 1e-6);
    EXPECT_NEAR(end.y, b.y, 1e-6);
    // Below 899.5, so the side road is shorter than the 900 of the two main edges it bypasses.
    EXPECT_LT(e.length, 899.5);
    EXPECT_EQ(e.length, e.pieces[0].length + e.pieces[1].length);
    EXPECT_EQ(e.pieces[1].start, e.pieces[0].length);
    // A curvature of at most 1/45 keeps every arc's radius at 45 or more.
    for (const road::EdgePiece& p : e.pieces) EXPECT_LE(std::fabs(p.curvature), 1.0 / 45.0);
    // The second piece starts where the first one's arc ends.
    const road::RoadPose joint =
        road::arc_step({a.x, a.y, a.heading}, e.pieces[0].curvature, e.pieces[0].length);
    // Exact equality, so the second piece's stored start must come from the same arc_step
    // arithmetic applied to the first piece.
    EXPECT_EQ((road::RoadPose{e.pieces[1].x, e.pieces[1].y, e.pieces[1].heading}), joint);
  }
  // The complement of the rule up to block 199: block 0 and blocks not divisible by 3 never get a
  // side road.
  for (std::uint64_t k = 0; k < 200; ++k) {
    if (k == 0 || k % 3 != 0) {
      EXPECT_FALSE(road::secret_edge(k)) << k;
    }
  }
}

// At density 1, blocks 0 to 59 give six ramps, all on main edges, centred laterally, 8 wide, grade
// 0.35, deck 12, kind 0, with the block as edge. Only the start distance varies.
TEST(RoadNetwork, MainEdgeRampsAtFullDensity) {
  struct Want {
    std::uint64_t block;
    double start;
  };
  const Want want[] = {{2, 59.57169324159623},  {7, 76.5815868973732},   {31, 152.882319688797},
                       {47, 130.6981310248375}, {49, 63.38391155004501}, {51, 115.93582123517993}};
  std::vector<road::RampSpec> got;
  for (std::uint64_t k = 0; k < 60; ++k) {
    for (const road::RampSpec& r : road::edge_ramps(road::main_edge(k), 1.0)) got.push_back(r);
    if (std::optional<road::RouteEdge> s = road::secret_edge(k)) {
      EXPECT_TRUE(road::edge_ramps(*s, 1.0).empty()) << k;  // curved all along
    }
  }
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], (road::RampSpec{want[i].start, 0.0, 8.0, 0.35, 12.0, want[i].block, 0}));
  }
}

// Zero, negative and NaN densities give no ramps. A density of 7 gives the same ramps as 1, so
// density is capped at 1.
TEST(RoadNetwork, RampDensityBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::uint64_t k = 0; k < 60; ++k) {
    const road::RouteEdge e = road::main_edge(k);
    EXPECT_TRUE(road::edge_ramps(e, 0.0).empty());
    EXPECT_TRUE(road::edge_ramps(e, -3.0).empty());
    // A NaN density counts as 0 rather than letting every eligible edge through.
    EXPECT_TRUE(road::edge_ramps(e, nan).empty());
    EXPECT_EQ(road::edge_ramps(e, 7.0), road::edge_ramps(e, 1.0));
  }
}

// ramp_density() reports the clamped value: NaN and -1 give 0, 2 gives 1, and 0.25 is kept. Every
// block of the NaN graph must be bit-identical to the zero-density graph's.
TEST(RoadNetwork, NanDensityNetworkEqualsTheRampFreeOne) {
  const road::NetworkGraph nan_graph(std::numeric_limits<double>::quiet_NaN());
  const road::NetworkGraph zero(0.0);
  EXPECT_EQ(nan_graph.ramp_density(), 0.0);
  EXPECT_EQ(road::NetworkGraph(-1.0).ramp_density(), 0.0);
  EXPECT_EQ(road::NetworkGraph(2.0).ramp_density(), 1.0);
  EXPECT_EQ(road::NetworkGraph(0.25).ramp_density(), 0.25);
  for (std::uint64_t k = 0; k < 128; ++k) {
    EXPECT_TRUE(nan_graph.block(k).ramps.empty()) << k;
    EXPECT_TRUE(same_bits(nan_graph.block(k), zero.block(k))) << k;
  }
}

// The boards' key is block 3 with the top bit set.
TEST(RoadNetwork, BillboardsOfTheFirstFork) {
  const std::uint64_t key = 3 | (std::uint64_t{1} << 63);
  const road::Obstacle want[] = {
      {key, 1337.451827764511, 19.988487195968627, 1.8567034244537355, 1300.4288720151612,
       -241.8512574938419, 1304.1422788640689, -238.13785064493442},
      {key, 1322.4228553771973, 18.570027709007263, 1.6564168453216555, 1286.7395000677243,
       -237.07853369471593, 1290.0523337583677, -233.76570000407264},
      {key, 1304.3940700292587, 20.00131106376648, 1.8968681812286379, 1271.3325929844661,
       -228.55376365299114, 1275.1263293469235, -224.76002729053388},
  };
  const std::vector<road::Obstacle> got = road::fork_billboards(3);
  ASSERT_EQ(got.size(), 3u);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(got[j], want[j]) << j;
}

// Block 3 as an example: the fork is at 450*3 = 1350, and the first pinned board at s = 1337.45 is
// 12.55 before it, inside the band 10 to 16.
TEST(RoadNetwork, BillboardsStandBeforeTheForkOnTheTurningSide) {
  for (std::uint64_t k = 0; k < 60; ++k) {
    const std::vector<road::Obstacle> boards = road::fork_billboards(k);
    const std::optional<road::RouteEdge> secret = road::secret_edge(k);
    if (!secret) {
      EXPECT_TRUE(boards.empty()) << k;
      continue;
    }
    ASSERT_EQ(boards.size(), 3u);
    const double fork = 450.0 * static_cast<double>(k);
    // Boards go on the side the side road's first piece curves toward: a non-negative curvature
    // means a positive lateral offset.
    const double side = secret->pieces[0].curvature >= 0.0 ? 1.0 : -1.0;
    const double bases[] = {10.0, 26.0, 42.0};
    for (int j = 0; j < 3; ++j) {
      const road::Obstacle& o = boards[j];
      EXPECT_GE(fork - o.s, bases[j]) << k;
      EXPECT_LE(fork - o.s, bases[j] + 6.0) << k;
      EXPECT_GE(o.half_size, 1.6);
      EXPECT_LT(o.half_size, 2.4);
      EXPECT_EQ(o.lateral > 0.0 ? 1.0 : -1.0, side) << k;
      // The clearance from the centre line grows with the board's own half size.
      EXPECT_GE(std::fabs(o.lateral), 16.3 + o.half_size) << k;
      EXPECT_LT(std::fabs(o.lateral), 18.3 + o.half_size) << k;
    }
  }
}

// Block 3's junction comes from the pose of segment 18 with distance 1350. Block 2 gets one ramp
// at density 1 and none at density 0. Building block 51 twice must give the same bits.
TEST(RoadNetwork, MaterializedBlocks) {
  const road::StoredBlock b3 = road::materialize_block(3, 1.0);
  ASSERT_EQ(b3.edges.size(), 2u);
  EXPECT_TRUE(same_bits(b3.edges[0], road::main_edge(3)));
  EXPECT_TRUE(same_bits(b3.edges[1], *road::secret_edge(3)));
  const road::RoadSegment j = road::segment_at(18).first;
  EXPECT_EQ(b3.junction(), (road::BlockJunction{3, j.x, j.y, j.heading, 1350.0}));
  const road::StoredBlock b2 = road::materialize_block(2, 1.0);
  ASSERT_EQ(b2.edges.size(), 1u);
  ASSERT_EQ(b2.ramps.size(), 1u);
  EXPECT_EQ(b2.ramps[0].edge, 2u);
  EXPECT_TRUE(road::materialize_block(2, 0.0).ramps.empty());
  EXPECT_TRUE(same_bits(road::materialize_block(51, 1.0), road::materialize_block(51, 1.0)));
}

// The store holds 128 consecutive blocks. A query ahead of it slides the window so the queried
// block is the last one, for example junction 300 gives first = 300 − 127 = 173.
TEST(RoadNetwork, ResidencySlidesForwardAndRebuildsBehind) {
  const road::NetworkGraph g(1.0);
  EXPECT_EQ(g.resident(), (std::pair<std::uint64_t, std::size_t>{0, 128}));
  const road::StoredBlock early = g.block(10);
  EXPECT_EQ(g.junction(300).index, 300u);
  EXPECT_EQ(g.resident(), (std::pair<std::uint64_t, std::size_t>{173, 128}));
  // Backwards: answered from a transient rebuild, the store unchanged.
  EXPECT_TRUE(same_bits(g.block(10), early));
  EXPECT_TRUE(same_bits(g.block(10), road::materialize_block(10, 1.0)));
  EXPECT_EQ(g.resident(), (std::pair<std::uint64_t, std::size_t>{173, 128}));
  EXPECT_EQ(g.junction(173).index, 173u);
  EXPECT_EQ(g.resident(), (std::pair<std::uint64_t, std::size_t>{173, 128}));
  // One block on drops one from the front.
  g.edge_by_id(301, 0);
  EXPECT_EQ(g.resident(), (std::pair<std::uint64_t, std::size_t>{174, 128}));
  // A jump of more than the store replaces it whole.
  g.edge_by_id(700, 1);
  // 700 − 127 = 573: the whole window is rebuilt around the new block.
  EXPECT_EQ(g.resident(), (std::pair<std::uint64_t, std::size_t>{573, 128}));
  for (std::uint64_t k : {573, 600, 650, 700}) {
    EXPECT_TRUE(same_bits(g.block(k), road::materialize_block(k, 1.0))) << k;
  }
  // Near the start the store holds fewer than 128 blocks behind the query.
  const road::NetworkGraph fresh(0.0);
  fresh.junction(127);
  EXPECT_EQ(fresh.resident(), (std::pair<std::uint64_t, std::size_t>{0, 128}));
  // Block 127 still fits in 0..127; 128 is the first query that slides the window.
  fresh.junction(128);
  EXPECT_EQ(fresh.resident(), (std::pair<std::uint64_t, std::size_t>{1, 128}));
}

// junction(1000) moves the window to 873..1000, so blocks 0 to 59 must be rebuilt on demand and
// still match the first build and a fresh graph bit for bit.
TEST(RoadNetwork, EdgesAreBitIdenticalBeforeAndAfterEviction) {
  const road::NetworkGraph g(1.0);
  std::vector<road::StoredBlock> before;
  for (std::uint64_t k = 0; k < 60; ++k) before.push_back(g.block(k));
  g.junction(1000);  // evicts all of them
  for (std::uint64_t k = 0; k < 60; ++k) {
    EXPECT_TRUE(same_bits(g.block(k), before[k])) << k;
    EXPECT_TRUE(same_bits(road::materialize_block(k, 1.0), before[k])) << k;
  }
  const road::NetworkGraph other(1.0);
  for (std::uint64_t k = 0; k < 60; ++k) EXPECT_TRUE(same_bits(other.block(k), before[k])) << k;
}

// Branch 0 is always the main edge, branch 1 exists only where secret_edge does, and branch 2
// never exists.
TEST(RoadNetwork, EdgeById) {
  const road::NetworkGraph g(0.0);
  for (std::uint64_t k = 0; k < 60; ++k) {
    const std::optional<road::RouteEdge> main = g.edge_by_id(k, 0);
    ASSERT_TRUE(main);
    EXPECT_TRUE(same_bits(*main, road::main_edge(k)));
    const std::optional<road::RouteEdge> secret = g.edge_by_id(k, 1);
    const std::optional<road::RouteEdge> want = road::secret_edge(k);
    ASSERT_EQ(secret.has_value(), want.has_value()) << k;
    if (secret) {
      EXPECT_TRUE(same_bits(*secret, *want));
    }
    EXPECT_FALSE(g.edge_by_id(k, 2)) << k;
  }
}

// The graph's spine_point must match the plain spine byte for byte. The distances include negative
// and NaN ones, points either side of the 75 and 450 boundaries, and 500 spread-out points.
TEST(RoadNetwork, SpinePointMatchesThePlainSpine) {
  const road::NetworkGraph g(0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> distances = {0.0, -10.0, nan, 74.999, 75.0, 449.9, 450.0, 1350.0, 57600.0};
  for (int i = 0; i < 500; ++i) distances.push_back(i * 123.456);
  for (double s : distances) {
    const road::RoadPose a = g.spine_point(s);
    const road::RoadPose b = road::spine_point(s);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << s;
  }
}

TEST(RoadNetwork, SpinePointAnswersForDistancesNoDriveReaches) {
  const road::NetworkGraph g(0.0);
  const double inf = std::numeric_limits<double>::infinity();
  // An infinite distance gives the origin with zero heading, while the very large finite 1e300
  // still follows the plain spine.
  EXPECT_EQ(g.spine_point(inf), (road::RoadPose{0.0, 0.0, 0.0}));
  const road::RoadPose a = g.spine_point(1e300);
  const road::RoadPose b = road::spine_point(1e300);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// closing_branch(k, x, y) picks between block k's main edge and its side road by cost to the
// target.
TEST(RoadNetwork, ClosingBranchPrefersTheCheaperWayToTheTarget) {
  const road::NetworkGraph g(0.0);
  const road::BlockJunction j4 = g.junction(4);
  const road::BlockJunction j5 = g.junction(5);
  // Toward junction 5 the side road (897.78) beats MAIN plus the block after it.
  EXPECT_EQ(g.closing_branch(3, j5.x, j5.y).kind, 1);
  EXPECT_EQ(g.closing_branch(3, j4.x, j4.y).kind, 0);
  // A block without a side road only has MAIN; a NaN target keeps MAIN too.
  EXPECT_EQ(g.closing_branch(4, j5.x, j5.y).kind, 0);
  EXPECT_EQ(g.closing_branch(3, std::numeric_limits<double>::quiet_NaN(), 0.0).kind, 0);
  EXPECT_TRUE(same_bits(g.closing_branch(3, j5.x, j5.y), *road::secret_edge(3)));
  // The junction queries may slide the store: far targets behave the same.
  EXPECT_EQ(g.closing_branch(600, 0.0, 0.0).from, 600u);
}

// The corridor is sampled at n = ceil(length * 0.5) steps. For block 3, n = ceil(448.89) = 449,
// and the probe sits at 224/449 of the length.
TEST(RoadNetwork, SecretCorridor) {
  const road::RouteEdge e = *road::secret_edge(3);
  const std::uint64_t n = static_cast<std::uint64_t>(std::ceil(e.length * 0.5));
  const road::RoadPose mid =
      e.point_at(e.length * static_cast<double>(n / 2) / static_cast<double>(n));
  struct Case {
    double offset, radius;
    bool hit;
  };
  // With radius 0, 9.49 off the centre hits and 10.5 misses. A radius of 3 lets 12.4 hit but not
  // 13.5, on either side.
  const Case cases[] = {
      {0.0, 0.0, true},  {9.49, 0.0, true},  {10.5, 0.0, false},
      {12.4, 3.0, true}, {13.5, 3.0, false}, {-12.4, 3.0, true},
  };
  for (const Case& c : cases) {
    const road::PlanePoint p = road::lateral_offset(mid, c.offset);
    EXPECT_EQ(road::block_secret_corridor_hit(3, p.x, p.y, c.radius), c.hit) << c.offset;
    // The block range 0 to 10 includes block 3, so it must agree with the single-block check.
    EXPECT_EQ(road::prop_reaches_a_secret_corridor(0, 10, p.x, p.y, c.radius), c.hit);
  }
  const road::PlanePoint on = road::lateral_offset(mid, 0.0);
  // Blocks without side roads never report a hit.
  EXPECT_FALSE(road::prop_reaches_a_secret_corridor(0, 2, on.x, on.y, 5.0));
  EXPECT_FALSE(road::prop_reaches_a_secret_corridor(4, 5, on.x, on.y, 5.0));
  EXPECT_FALSE(road::prop_reaches_a_secret_corridor(10, 2, on.x, on.y, 5.0));
  EXPECT_FALSE(road::block_secret_corridor_hit(4, on.x, on.y, 5.0));
  // The end point counts: the corridor reaches junction 5.
  const road::RoadPose end = e.point_at(e.length);
  EXPECT_TRUE(road::block_secret_corridor_hit(3, end.x, end.y, 0.0));
}

// MAX_BLOCK is bounded so that 6 * block + 12, the segment at a side road's far end, cannot wrap
// in 64 bits. bounded_block clamps larger indices to it.
TEST(RoadNetwork, BlockIndicesSaturateBelowOverflow) {
  static_assert(road::MAX_BLOCK <= (UINT64_MAX - 12) / 6);
  static_assert(6 * road::MAX_BLOCK + 12 >= 6 * road::MAX_BLOCK);  // no wrap
  EXPECT_EQ(road::bounded_block(UINT64_MAX), road::MAX_BLOCK);
  EXPECT_EQ(road::bounded_block(road::MAX_BLOCK + 1), road::MAX_BLOCK);
  EXPECT_EQ(road::bounded_block(1234), 1234u);
  // Blocks next to the bound that cannot hold a side road answer at once.
  EXPECT_FALSE(road::secret_edge(road::MAX_BLOCK - 1));
  EXPECT_TRUE(road::fork_billboards(road::MAX_BLOCK - 2).empty());
  EXPECT_FALSE(road::prop_reaches_a_secret_corridor(road::MAX_BLOCK - 2, road::MAX_BLOCK - 1, 0.0,
                                                    0.0, 1.0));
}

// Several threads materialise and evict on one graph and must see exactly the
// blocks a single thread computes.
TEST(RoadNetwork, ManyThreadsSeeTheSameBlocks) {
  // 420 blocks is over three times the 128-block window, so random queries force both forward
  // slides and backward rebuilds.
  constexpr std::uint64_t blocks = 420;
  std::vector<road::StoredBlock> want;
  for (std::uint64_t k = 0; k < blocks; ++k) want.push_back(road::materialize_block(k, 0.5));
  const auto g = std::make_shared<road::NetworkGraph>(0.5);
  constexpr int threads = 6;
  // One counter per thread, so the workers never write to the same element.
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([g, t, &want, &mismatches] {
      // Per-thread seeds make each thread's query sequence repeatable.
      std::mt19937_64 rng(100 + t);
      for (int q = 0; q < 1500; ++q) {
        const std::uint64_t k = rng() % blocks;
        // q % 4 rotates each thread through blocks, main edges, side roads and junctions.
        switch (q % 4) {
          case 0:
            mismatches[t] += !same_bits(g->block(k), want[k]);
            break;
          case 1:
            mismatches[t] += !same_bits(*g->edge_by_id(k, 0), want[k].edges[0]);
            break;
          case 2: {
            const std::optional<road::RouteEdge> s = g->edge_by_id(k, 1);
            // A side road must exist exactly when the expected block holds two edges.
            mismatches[t] += s.has_value() != (want[k].edges.size() == 2);
            if (s) mismatches[t] += !same_bits(*s, want[k].edges[1]);
            break;
          }
          default:
            mismatches[t] += !(g->junction(k) == want[k].junction());
            break;
        }
      }
    });
  }
  for (std::thread& th : pool) th.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
  // After all threads finish, the window must still hold at most 128 blocks, each matching the
  // single-threaded build.
  const auto [first, count] = g->resident();
  EXPECT_LE(count, 128u);
  for (std::uint64_t k = first; k < first + count; ++k) {
    EXPECT_TRUE(same_bits(g->block(k), want[k])) << k;
  }
}

}  // namespace road_network_test
