// Pinned values come from tests/data/road_network_reference.py.
#include "sim/road_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace road = skorv_racer_sim::road;

namespace road_window_test {

// Compares the raw bytes rather than using ==, so two runs match only if every double has the same
// bit pattern, sign of zero included. The empty check keeps memcmp from being handed the data()
// pointers of empty vectors.
bool same_bits(const std::vector<road::Obstacle>& a, const std::vector<road::Obstacle>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(road::Obstacle)) == 0);
}

// Pins which segment a window starts at for a given distance, including negative, NaN and infinite
// inputs, then checks that around() fills 29 consecutive segments from that index with the fixed
// road widths.
TEST(RoadWindow, WhereTheWindowStarts) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double d;
    std::uint64_t first;
  };
  // The table puts the first segment four behind the one holding d: 7500 / 75 = 100, less four is
  // 96. Likewise 375 gives 5 - 4 = 1, while 374.9 still lies in segment 4 and gives 0. NaN and
  // -inf fall back to 0, like negatives.
  const Case cases[] = {
      {0.0, 0},
      {299.9, 0},
      {-5.0, 0},
      {300.0, 0},
      {374.9, 0},
      {375.0, 1},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-inf, 0},
      {7500.0, 96},
      // Far beyond any drive the distance is held at the spine's reach, and an
      // infinite one counts as 0, so that building the window never walks
      // the road segment by segment for ever.
      {1e300, road::SPINE_SUM_SEGMENTS - road::WINDOW_SEGMENTS_BEHIND},
      {road::SPINE_REACH * 2.0, road::SPINE_SUM_SEGMENTS - road::WINDOW_SEGMENTS_BEHIND},
      {inf, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(road::window_first_segment(c.d), c.first) << c.d;
  for (double d : {0.0, 299.9, -5.0, 300.0, 375.0, 7500.0}) {
    const road::RoadWindow w = road::RoadWindow::around(d);
    ASSERT_EQ(w.segments.size(), 29u);
    const std::uint64_t first = road::window_first_segment(d);
    // Each window slot must equal segment_at(first + i).first, so the window is a contiguous run
    // with no gaps or reordering.
    for (std::uint64_t i = 0; i < 29; ++i) {
      EXPECT_EQ(w.segments[i], road::segment_at(first + i).first) << d;
    }
    EXPECT_EQ(w.half_width, 11.0);
    EXPECT_EQ(w.shoulder, 3.5);
  }
}

TEST(RoadWindow, AroundAnInfiniteDistanceIsTheWindowAtTheStart) {
  const double inf = std::numeric_limits<double>::infinity();
  // Ties the infinite case to the window at 0 as a whole value, while 1e300 is held at the spine's
  // last full window of WINDOW_SEGMENTS segments.
  EXPECT_EQ(road::RoadWindow::around(inf), road::RoadWindow::around(0.0));
  const road::RoadWindow far = road::RoadWindow::around(1e300);
  ASSERT_EQ(far.segments.size(), road::WINDOW_SEGMENTS);
  EXPECT_EQ(far.segments.front().index, road::SPINE_SUM_SEGMENTS - road::WINDOW_SEGMENTS_BEHIND);
}

TEST(RoadWindow, ObstaclesOfSegmentZero) {
  const road::Obstacle want[] = {
      {0, 38.048820197582245, -27.381591796875, 1.1520279884338378, 36.89679220914841,
       -28.533619785308836, 39.20084818601608, -26.229563808441164},
      {0, 73.01086038351059, -39.0728759765625, 0.8378305912017823, 72.17302979230881,
       -39.91070656776428, 73.84869097471237, -38.23504538536072},
      {0, 18.621616065502167, -20.105586051940918, 0.9554831504821777, 17.66613291501999,
       -21.061069202423095, 19.577099215984344, -19.15010290145874},
      {0, 56.63381069898605, -25.141897201538086, 0.6790278434753418, 55.954782855510715,
       -25.82092504501343, 57.31283854246139, -24.462869358062743},
      {0, 21.985168755054474, 22.4806547164917, 1.1343677520751951, 20.850801002979278,
       21.346286964416503, 23.11953650712967, 23.615022468566895},
      {0, 62.417757511138916, -26.043553352355957, 1.1990750789642335, 61.21868243217468,
       -27.242628431320192, 63.61683259010315, -24.844478273391722},
      {0, 71.98502719402313, 37.71364212036133, 0.40586037635803224, 71.5791668176651,
       37.30778174400329, 72.39088757038117, 38.11950249671936},
      {0, 56.62982761859894, 21.902294158935547, 0.5516335010528565, 56.07819411754608,
       21.350660657882692, 57.18146111965179, 22.453927659988402},
  };
  // The first eight entries are segment 0's obstacles in generation order, and entry 8 already
  // belongs to segment 1. That shows obstacles come out grouped by segment in window order.
  const std::vector<road::Obstacle> got = road::RoadWindow::around(0.0).obstacle_aabbs();
  ASSERT_EQ(got.size(), 232u);  // every segment of this window keeps its 8
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(got[8].key, 1u);
}

TEST(RoadWindow, ObstaclesStandClearOfTheRoad) {
  for (double d : {0.0, 1000.0, 33333.0, 150000.0}) {
    const road::RoadWindow w = road::RoadWindow::around(d);
    const std::vector<road::Obstacle> obstacles = w.obstacle_aabbs();
    EXPECT_LE(obstacles.size(), 29u * 8u);
    std::vector<int> per_segment(29, 0);
    for (const road::Obstacle& o : obstacles) {
      ASSERT_GE(o.key, w.segments.front().index);
      ASSERT_LE(o.key, w.segments.back().index);
      // Safe to index because the two ASSERTs above stop the test before a key outside the window
      // could reach per_segment.
      ++per_segment[o.key - w.segments.front().index];
      // Segments are 75 long, so an obstacle keyed k must have s in [75k, 75k + 75).
      const double a = static_cast<double>(o.key) * 75.0;
      EXPECT_GE(o.s, a);
      EXPECT_LT(o.s, a + 75.0);
      // The obstacle's near edge, lateral minus half_size, must stay more than 15.3 off the spine,
      // whichever side it is on.
      EXPECT_GT(std::fabs(o.lateral) - o.half_size, 15.3);
      EXPECT_LE(std::fabs(o.lateral), 40.0);
      EXPECT_GE(o.half_size, 0.4);
      EXPECT_LT(o.half_size, 1.2);
      // The box is recomputed from s and lateral through the spine and must match exactly, so
      // obstacle_aabbs derives its bounds the same way. Plane y is stored as z.
      const road::PlanePoint c = road::lateral_offset(road::spine_point(o.s), o.lateral);
      EXPECT_EQ(o.min_x, c.x - o.half_size);
      EXPECT_EQ(o.max_x, c.x + o.half_size);
      EXPECT_EQ(o.min_z, c.y - o.half_size);
      EXPECT_EQ(o.max_z, c.y + o.half_size);
    }
    for (int n : per_segment) EXPECT_LE(n, 8);
    // Recomputation is bit-identical.
    EXPECT_TRUE(same_bits(obstacles, road::RoadWindow::around(d).obstacle_aabbs()));
  }
}

TEST(RoadWindow, SpawnAnchorsComeInPairsAtSegmentMiddles) {
  const road::RoadWindow w = road::RoadWindow::around(2000.0);
  std::vector<road::SpawnAnchor> anchors;
  // Walking the range and calling size() must agree: two anchors per segment, 29 × 2 = 58.
  for (const road::SpawnAnchor& a : w.cop_spawn_anchors()) anchors.push_back(a);
  ASSERT_EQ(anchors.size(), 58u);
  EXPECT_EQ(w.cop_spawn_anchors().size(), 58u);
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    // Anchors come in pairs per segment, left (+12.75) before right (-12.75), placed at the
    // segment's middle, start_distance + 37.5.
    const road::RoadSegment& seg = w.segments[i / 2];
    const double s = seg.start_distance + 37.5;
    const double lateral = i % 2 == 0 ? 12.75 : -12.75;
    const road::RoadPose pose = road::spine_point(s);
    const road::PlanePoint p = road::lateral_offset(pose, lateral);
    EXPECT_EQ(anchors[i], (road::SpawnAnchor{p.x, p.y, pose.heading, s, lateral})) << i;
  }
  // begin() and end() come from two separate calls here, so the range must be rebuilt identically
  // each time for this to be valid and equal.
  std::vector<road::SpawnAnchor> again(w.cop_spawn_anchors().begin(), w.cop_spawn_anchors().end());
  EXPECT_EQ(again, anchors);

  const road::RoadWindow start = road::RoadWindow::around(0.0);
  auto it = start.cop_spawn_anchors().begin();
  // At the road's start the spine runs along +x with heading 0, so the middle of segment 0 sits at
  // x = 37.5 with the lateral offset landing straight in y.
  EXPECT_EQ(*it, (road::SpawnAnchor{37.5, 12.75, 0.0, 37.5, 12.75}));
  ++it;
  EXPECT_EQ(*it, (road::SpawnAnchor{37.5, -12.75, 0.0, 37.5, -12.75}));
}

TEST(RoadWindow, DressingOfSegmentZero) {
  const std::array<road::Obstacle, 2> want = {
      road::Obstacle{0, 5.468134582042694, 109.60510730743408, 7.107458472251892,
                     -1.639323890209198, 102.49764883518219, 12.575593054294586,
                     116.71256577968597},
      road::Obstacle{0, 40.11409431695938, 122.7947336435318, 14.543776273727417,
                     25.570318043231964, 108.25095736980438, 54.6578705906868, 137.33850991725922},
  };
  EXPECT_EQ(road::segment_dressing(road::segment_at(0).first), want);
}

TEST(RoadWindow, DressingStandsFarOut) {
  int negative = 0;
  // segment_dressing yields two pieces per segment, so 500 segments give 1000 pieces. The 400–600
  // bounds below ask that about half fall on each side.
  for (std::uint64_t i = 0; i < 500; ++i) {
    const road::RoadSegment seg = road::segment_at(i).first;
    for (const road::Obstacle& o : road::segment_dressing(seg)) {
      EXPECT_EQ(o.key, i);
      EXPECT_GE(std::fabs(o.lateral), 70.0);
      EXPECT_LT(std::fabs(o.lateral), 260.0);
      EXPECT_GE(o.half_size, 6.0);
      EXPECT_LT(o.half_size, 16.0);
      EXPECT_GE(o.s, seg.start_distance);
      EXPECT_LT(o.s, seg.start_distance + 75.0);
      negative += o.lateral < 0.0;
    }
  }
  EXPECT_GT(negative, 400);  // both sides are used
  EXPECT_LT(negative, 600);
}

}  // namespace road_window_test
