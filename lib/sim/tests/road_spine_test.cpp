// Expected coordinates come from tests/data/road_reference.py.
#include "sim/road_spine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace road = skorv_racer_sim::road;

namespace road_spine_test {

// Comparing raw bytes tells 0.0 from -0.0 and counts two NaNs with the same bits as equal, neither
// of which operator== on doubles does, so the cache checks below demand the exact bits of the
// plain integration.
bool same_bits(const road::RoadSegment& a, const road::RoadSegment& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every field is compared with exact equality, so any change to the curvature rule or to the order
// of floating-point steps shows up here. Segment 0 sits at the origin with heading 0 and curvature
// 0, so 75 units of straight road put segment 1 at (75, 0) with heading 0, as its row says.
TEST(RoadSpine, PinnedSegments) {
  struct Case {
    std::uint64_t index;
    double curvature, heading, x, y;
  };
  const Case cases[] = {
      {0, 0.0, 0.0, 0.0, 0.0},
      {1, -0.002217446422576904, 0.0, 75.0, 0.0},
      {2, 0.003785641407966614, -0.1663084816932678, 149.65474641749427, -6.222206793968596},
      {3, 0.0, 0.11761462390422825, 224.38093330394366, -8.041919525687469},
      {6, 0.000868759822845459, -0.09242918372154232, 448.3989161593961, -5.220774648064709},
      {11, 4.541051387786865e-05, -0.305726471543312, 811.5419109017422, -89.81767776719136},
      {100, -0.0012383564233779908, 0.28960757374763496, 7034.299399292706, 775.2834682729739},
      {1000, 0.0, -5.0002466762065865, 7308.808951794657, 1015.4247506387406},
      {2000, 0.0, -14.155743863582606, 14660.906311759332, -1113.103762835401},
  };
  for (const Case& c : cases) {
    // The second member of the pair must equal the segment's own start distance, which is always
    // its index times 75 (index 6 starts at 450).
    const auto [seg, start] = road::segment_at(c.index);
    EXPECT_EQ(seg.index, c.index);
    EXPECT_EQ(seg.start_distance, static_cast<double>(c.index) * 75.0);
    EXPECT_EQ(start, seg.start_distance);
    EXPECT_EQ(seg.curvature, c.curvature) << c.index;
    EXPECT_EQ(seg.heading, c.heading) << c.index;
    EXPECT_EQ(seg.x, c.x) << c.index;
    EXPECT_EQ(seg.y, c.y) << c.index;
  }
}

// Chains each segment onto the next: the start pose of segment i+1 must be exactly arc_step of
// segment i's start pose over its curvature and 75 units. ASSERT stops at the first index that
// breaks, so a drift of a single ulp is reported once instead of cascading.
TEST(RoadSpine, NextSegmentStartsWhereTheArcStepEnds) {
  for (std::uint64_t i = 0; i < 400; ++i) {
    const road::RoadSegment seg = road::segment_at(i).first;
    const road::RoadSegment next = road::segment_at(i + 1).first;
    const road::RoadPose end =
        road::arc_step(road::RoadPose{seg.x, seg.y, seg.heading}, seg.curvature, 75.0);
    ASSERT_EQ(end, (road::RoadPose{next.x, next.y, next.heading})) << i;
  }
}

// A straight segment must be +0.0 and never -0.0. A bent one lies in [-0.0038, 0.0038) and has a
// magnitude of at least 1e-12, which keeps it clear of the tiny curvatures that arc_step turns
// into straight lines (9e-13 in the test further down).
TEST(RoadSpine, CurvatureShareAndBounds) {
  int straight = 0;
  for (std::uint64_t i = 0; i < 2000; ++i) {
    const double k = road::segment_curvature(i);
    if (k == 0.0) {
      ++straight;
      EXPECT_FALSE(std::signbit(k)) << i;
    } else {
      EXPECT_GE(k, -0.0038) << i;
      EXPECT_LT(k, 0.0038) << i;
      EXPECT_GE(std::fabs(k), 1e-12) << i;  // never a near-zero arc
    }
  }
  // The exact count pins the generator for the first 2000 indices, so a change to the share of
  // straight segments fails here.
  EXPECT_EQ(straight, 916);  // about 45%
}

// The heading keeps adding up along the road. The pinned heading at 2000 is -14.16, about -4.5 pi,
// so it must never be folded back into one turn.
TEST(RoadSpine, HeadingsAreNotWrapped) {
  EXPECT_LT(road::segment_at(2000).first.heading, -4.0 * std::acos(-1.0));
}

// The cache must reproduce the plain integration bit for bit, whatever order
// indices are first asked in: near first, far first, or shuffled.
TEST(RoadSpine, RunningSumsMatchThePlainIntegrationInAnyOrder) {
  // The reference walk starts from a default RoadPose, which has to match segment 0's origin pose.
  constexpr std::uint64_t last = 6000;
  std::vector<road::RoadSegment> plain;
  road::RoadPose p;
  for (std::uint64_t i = 0; i <= last; ++i) {
    const double k = road::segment_curvature(i);
    // Each row records the pose before stepping, since a segment's x, y and heading are where it
    // starts. The brace order is index, start distance, curvature, heading, x, y.
    plain.push_back({i, static_cast<double>(i) * 75.0, k, p.heading, p.x, p.y});
    p = road::arc_step(p, k, 75.0);
  }
  std::vector<std::uint64_t> ascending(last + 1);
  for (std::uint64_t i = 0; i <= last; ++i) ascending[i] = i;
  std::vector<std::uint64_t> descending(ascending.rbegin(), ascending.rend());
  std::vector<std::uint64_t> shuffled = ascending;
  // A fixed seed makes the shuffled order the same on every run, so a failure can be repeated.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(7));

  for (const auto* order : {&ascending, &descending, &shuffled}) {
    // One chunk of running sums, so the tail past it is covered as well.
    road::SpineSums sums(1);
    // Guards the premise that 6000 lies past the one chunk's capacity. If the chunk size grew,
    // this test would stop reaching past it.
    ASSERT_LT(sums.capacity(), last);
    for (std::uint64_t i : *order) ASSERT_TRUE(same_bits(sums.segment_at(i).first, plain[i])) << i;
  }
  // These indices sit at the ends and on either side of 4096. Both the plain entry point and the
  // cached module-level one must agree there with the locally built reference.
  for (std::uint64_t i : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4095},
                          std::uint64_t{4096}, std::uint64_t{5999}}) {
    EXPECT_TRUE(same_bits(road::segment_at_plain(i).first, plain[i])) << i;
    EXPECT_TRUE(same_bits(road::segment_at(i).first, plain[i])) << i;
  }
}

// Six threads fill one shared SpineSums at random indices below 5000. Each thread writes only its
// own vector in seen, so the only shared state is the sums object. Checking happens after every
// join, against the module-level segment_at.
TEST(RoadSpine, RunningSumsAreSafeToFillFromManyThreads) {
  road::SpineSums sums;
  constexpr int threads = 6;
  std::vector<std::vector<road::RoadSegment>> seen(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // Seeding by thread number keeps each thread's index sequence repeatable.
      std::mt19937_64 rng(t);
      for (int q = 0; q < 3000; ++q) seen[t].push_back(sums.segment_at(rng() % 5000).first);
    });
  }
  for (std::thread& th : pool) th.join();
  for (int t = 0; t < threads; ++t) {
    for (const road::RoadSegment& seg : seen[t]) {
      ASSERT_TRUE(same_bits(seg, road::segment_at(seg.index).first)) << seg.index;
    }
  }
}

// Distance s maps to a pose on the spine. Negative, -infinity and NaN distances all collapse to
// the origin. For s = 100, which is 25 units into segment 1 (start 75, curvature -0.0022174), the
// heading is 0 + (-0.0022174 x 25) = -0.05544, matching the pinned value.
TEST(RoadSpine, SpinePointPinnedValues) {
  struct Case {
    double s;
    road::RoadPose want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.0, {0.0, 0.0, 0.0}},
      {-5.0, {0.0, 0.0, 0.0}},
      {-std::numeric_limits<double>::infinity(), {0.0, 0.0, 0.0}},
      {nan, {0.0, 0.0, 0.0}},
      {100.0, {99.98719710118905, -0.692774562078166, -0.055436160564422604}},
      {180.5, {179.95830023973596, -9.525480447640497, -0.05084641875028609}},
      {449.0, {447.40318469620195, -5.128477014263188, -0.09242918372154232}},
  };
  for (const Case& c : cases) EXPECT_EQ(road::spine_point(c.s), c.want) << c.s;
}

// Distances no drive reaches come back at once: an infinite one is the origin
// like NaN, a finite one past the running sums is held at their end, instead
// of integrating the road one segment at a time for ever.
TEST(RoadSpine, SpinePointAnswersForDistancesNoDriveReaches) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(road::spine_point(inf), (road::RoadPose{0.0, 0.0, 0.0}));
  // SPINE_REACH is the finite limit of the running sums. Every finite distance past it must return
  // this same end pose.
  const road::RoadPose end = road::spine_point(road::SPINE_REACH);
  for (double s : {road::SPINE_REACH * 1.5, 1e300, std::numeric_limits<double>::max()}) {
    EXPECT_EQ(road::spine_point(s), end) << s;
  }
  // Just inside the reach the spine is the running sums' own.
  const road::RoadSegment last = road::segment_at(road::SPINE_SUM_SEGMENTS - 1).first;
  // At the last cached segment's start distance the pose must be that segment's stored start, with
  // no rounding from stepping along an arc.
  EXPECT_EQ(road::spine_point(last.start_distance), (road::RoadPose{last.x, last.y, last.heading}));
}

// At s = 75n exactly, the pose must be segment n's stored start bit for bit, not a recomputation
// over a zero-length remainder.
TEST(RoadSpine, SpinePointAtASegmentStartIsThatSegmentsStart) {
  for (std::uint64_t n : {1, 2, 6, 11, 100, 1000}) {
    const road::RoadSegment seg = road::segment_at(n).first;
    EXPECT_EQ(road::spine_point(75.0 * static_cast<double>(n)),
              (road::RoadPose{seg.x, seg.y, seg.heading}))
        << n;
  }
}

// The offset is perpendicular to the heading, toward increasing angle. With heading 0, an offset
// of 3 adds 3 to y; with heading pi/2, an offset of 2 subtracts 2 from x.
TEST(RoadSpine, LateralOffsetLiesOnTheSideOfIncreasingHeading) {
  const road::PlanePoint left = road::lateral_offset({10.0, 20.0, 0.0}, 3.0);
  EXPECT_EQ(left, (road::PlanePoint{10.0, 23.0}));
  const road::PlanePoint up = road::lateral_offset({0.0, 0.0, std::acos(-1.0) / 2.0}, 2.0);
  EXPECT_DOUBLE_EQ(up.x, -2.0);
  // cos of the double nearest pi/2 is about 6e-17, not zero, so y only comes out near 0.
  EXPECT_NEAR(up.y, 0.0, 1e-15);
}

// A curvature of magnitude 9e-13 must give the same bits as curvature 0, so nearly straight
// segments never go through the arc formula. A real arc turns the heading by exactly curvature
// times length, here 0.01 x 10 = 0.1.
TEST(RoadSpine, ArcStepTreatsTinyCurvatureAsStraight) {
  const road::RoadPose start{1.0, 2.0, 0.5};
  const road::RoadPose straight = road::arc_step(start, 0.0, 10.0);
  EXPECT_EQ(road::arc_step(start, 9e-13, 10.0), straight);
  EXPECT_EQ(road::arc_step(start, -9e-13, 10.0), straight);
  EXPECT_EQ(straight.heading, 0.5);
  const road::RoadPose arc = road::arc_step(start, 0.01, 10.0);
  EXPECT_EQ(arc.heading, 0.5 + 0.01 * 10.0);
}

TEST(RoadSpine, WrapAngleIntoHalfOpenRange) {
  const double pi = std::acos(-1.0);
  EXPECT_EQ(road::wrap_angle(0.0), 0.0);
  EXPECT_EQ(road::wrap_angle(-pi), pi);
  EXPECT_EQ(road::wrap_angle(pi), pi);
  EXPECT_NEAR(road::wrap_angle(3.0 * pi / 2.0), -pi / 2.0, 1e-12);
  EXPECT_NEAR(road::wrap_angle(-14.155743863582606), -14.155743863582606 + 4.0 * pi, 1e-12);
}

}  // namespace road_spine_test
