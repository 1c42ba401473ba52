#include "scene/view_clearance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "contract/math.h"
#include "render/prop.h"
#include "route/route_quads.h"
#include "route/route_stations.h"
#include "scene/scene_placement.h"
#include "scene/tests/drawn_corners.h"

namespace view_clearance_test {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// A tower 20 deep, 10 wide and 30 tall, given a quarter turn: its model x
// runs along the world's z, so it spans x 90..110, z -55..-45, y 0..30.
std::array<float, 16> tower_model() {
  return skorv3d_contract::math::narrowed(
      playtest::turned_trs(kPi / 2.0, {100.0, 0.0, -50.0}, {10.0, 30.0, 20.0}).to_mat4());
}
// The box of a unit mesh standing on the origin.
constexpr std::array<float, 3> kUnitCentre = {0.0f, 0.5f, 0.0f};
constexpr std::array<float, 3> kUnitHalf = {0.5f, 0.5f, 0.5f};

// A kerb along z at x 13.15..13.85 and its twin at -13.85..-13.15, `n`
// quads each 18.75 long from z = 0 (one per side per interval, left first),
// tops 0.3 up.
std::vector<playtest::RoadQuad> kerb_quads(int n) {
  std::vector<playtest::RoadQuad> kerb;
  for (int i = 0; i < n; ++i) {
    const float z0 = 18.75f * static_cast<float>(i), z1 = z0 + 18.75f;
    for (float x : {13.15f, -13.85f}) {
      kerb.push_back(
          {{{{x, 0.3f, z0}, {x + 0.7f, 0.3f, z0}, {x + 0.7f, 0.3f, z1}, {x, 0.3f, z1}}}});
    }
  }
  return kerb;
}

// A view leaves out a prop whose box holds its eye, or comes within the
// clearance of it; the margin is in world units whatever the prop's scale.
TEST(EyeInsideBounds, InsideOnTheMarginAndOutside) {
  const std::array<float, 16> identity =
      skorv3d_contract::math::narrowed(skorv3d_contract::math::Mat4::identity());
  const std::array<float, 16> tower = tower_model();
  const std::array<float, 16> flat = skorv3d_contract::math::narrowed(
      playtest::turned_trs(0.0, {0.0, 0.0, 0.0}, {1.0, 0.0, 1.0}).to_mat4());
  const std::array<float, 3>& centre = kUnitCentre;
  const std::array<float, 3>& half = kUnitHalf;
  const double edge = 0.5 + playtest::EYE_CLEARANCE;
  struct Case {
    const char* what;
    const std::array<float, 16>& model;
    std::array<double, 3> eye;
    bool holds;
  };
  const Case cases[] = {
      {"inside", identity, {0.1, 0.4, -0.2}, true},
      {"in the margin below", identity, {0.0, -0.2, 0.0}, true},
      {"on the margin's edge", identity, {edge, 0.5, 0.0}, true},
      {"on the margin's corner", identity, {-edge, 0.5 + edge, edge}, true},
      {"just past the margin", identity, {edge + 1e-6, 0.5, 0.0}, false},
      {"far off", identity, {5.0, 0.5, 0.0}, false},
      {"NaN eye", identity, {kNan, 0.5, 0.0}, false},
      {"inside the tower", tower, {105.0, 20.0, -50.0}, true},
      {"beside the tower's long side, in the margin", tower, {110.2, 3.0, -50.0}, true},
      {"beside the tower's long side, past it", tower, {110.3, 3.0, -50.0}, false},
      {"beside the tower's short side, in the margin", tower, {100.0, 3.0, -44.8}, true},
      {"beside the tower's short side, past it", tower, {100.0, 3.0, -44.7}, false},
      {"over the roof, in the margin", tower, {100.0, 30.2, -50.0}, true},
      {"over the roof, past it", tower, {100.0, 30.3, -50.0}, false},
      {"a box squashed flat holds nothing", flat, {0.0, 0.0, 0.0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(playtest::box_holds_eye(c.model, centre, half, c.eye), c.holds) << c.what;
  }

  // A prop asks with the model it was staged with and its own box.
  render_gpu::renderer::Prop prop;
  prop.uniform.model = tower;
  prop.center = centre;
  prop.half_extent = half;
  EXPECT_TRUE(playtest::prop_holds_eye(prop, {95.0, 1.0, -54.0}));
  EXPECT_FALSE(playtest::prop_holds_eye(prop, {0.1, 0.4, -0.2}));
}

// A view also gives way where the line of sight from its eye to its car's
// middle runs through a prop, or ends in it; a ramp wedge only where the line
// runs under its slope; a rail quad where its barrier is in that way.
TEST(EyeInsideBounds, TheLineOfSightToTheCar) {
  const std::array<float, 16> tower = tower_model();
  // A deck 20 wide and 12 long along z, rising 4.2 from z = -6 to z = 6.
  const std::array<float, 16> wedge = skorv3d_contract::math::narrowed(
      playtest::turned_trs(0.0, {0.0, 0.0, 0.0}, {20.0, 4.2, 12.0}).to_mat4());
  const std::array<float, 3>& centre = kUnitCentre;
  const std::array<float, 3>& half = kUnitHalf;
  struct Case {
    const char* what;
    const std::array<float, 16>& model;
    playtest::SceneViewer viewer;
    bool box, under_slope;
  };
  const Case cases[] = {
      {"the tower between them", tower, {{80, 5, -50}, {120, 5, -50}}, true, true},
      {"the line over the roof", tower, {{80, 40, -50}, {120, 40, -50}}, false, false},
      {"the line beside it", tower, {{80, 5, -60}, {120, 5, -60}}, false, false},
      {"the car inside", tower, {{60, 5, -50}, {100, 5, -50}}, true, true},
      {"the eye inside", tower, {{100, 5, -50}, {160, 5, -50}}, true, true},
      {"a car that is not a number", tower, {{80, 5, -50}, {kNan, 5, -50}}, false, false},
      {"the car riding the slope", wedge, {{0, 5, -19}, {0, 2.1 + 0.5, 0}}, true, false},
      {"the car under the slope", wedge, {{0, 5, -19}, {0, 0.5, 3}}, true, true},
      {"looking back through the lip", wedge, {{0, 3, 16}, {0, 0.5, -10}}, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(playtest::box_blocks_view(c.model, centre, half, c.viewer), c.box) << c.what;
    if (&c.model == &wedge) {
      EXPECT_EQ(playtest::wedge_blocks_view(c.model, c.viewer), c.under_slope) << c.what;
    }
  }

  const std::vector<playtest::RoadQuad> kerb = kerb_quads(10);
  struct Rail {
    const char* what;
    playtest::SceneViewer viewer;
    std::size_t from, to;  // the left kerb's quads that give way, [from, to)
  };
  const Rail rails[] = {
      // A car held at the road's edge stands clear of the kerb: nothing sinks.
      {"a car at the edge", {{12.0, 4, 100}, {12.0, 0.5, 110}}, 0, 0},
      {"a car on the road", {{6, 4, 60}, {6, 0.5, 70}}, 0, 0},
      // A low eye beyond the kerb: the kerb's whole run near the view goes,
      // not only the quad the line of sight crosses.
      {"an eye beyond it", {{16.0, 0.4, 90}, {6, 0.5, 100}}, 3, 8},
      {"an eye at it", {{13.5, 0.4, 9}, {6, 0.5, 30}}, 0, 4},
  };
  // The runs as the generated roads' builder says them: each kerb every
  // other quad.
  const std::vector<playtest::RailRun> runs = playtest::paired_rail_runs(0, kerb.size());
  for (const Rail& r : rails) {
    const std::vector<std::size_t> got = playtest::rails_in_view(kerb, 0.3f, r.viewer, runs);
    std::vector<std::size_t> want;
    for (std::size_t q = r.from; q < r.to; ++q) want.push_back(2 * q);
    EXPECT_EQ(got, want) << r.what;
    std::vector<playtest::RoadQuad> scratch;
    const std::span<const playtest::RoadQuad> drawn =
        playtest::rails_for_view(kerb, 0.3f, r.viewer, scratch, runs);
    for (std::size_t i = 0; i < kerb.size(); ++i) {
      const bool sunk = std::find(want.begin(), want.end(), i) != want.end();
      EXPECT_EQ(drawn[i].corners[0][1], sunk ? 0.3f - 40.0f : 0.3f) << r.what << " " << i;
    }
  }
  // A run ends where its builder says its rail does: past a quad it sank
  // whole (one on another road), the kerb is another run, and the quad
  // itself, in no run, stays unless it is in the way itself.
  std::vector<playtest::RoadQuad> broken = kerb;
  for (playtest::Corner& c : broken[6].corners) c[0] += 1.0f;
  playtest::ClearedRails gone;
  gone.sunk = {6};
  const std::vector<std::size_t> cut =
      playtest::rails_in_view(broken, 0.3f, {{16.0, 0.4, 90}, {6, 0.5, 100}},
                              playtest::paired_rail_runs(0, kerb.size(), gone));
  EXPECT_EQ(cut, (std::vector<std::size_t>{8, 10, 12, 14}));
  // Without runs every quad is its own: only those in the way sink.
  EXPECT_LT(playtest::rails_in_view(kerb, 0.3f, {{16.0, 0.4, 90}, {6, 0.5, 100}}).size(),
            std::size_t{5});
  std::vector<playtest::RoadQuad> sunk = kerb;
  playtest::sink_rail_quads(sunk, std::vector<std::size_t>{0, 70});
  EXPECT_EQ(sunk[0].corners[2][1], 0.3f - 40.0f);
}

// A rail run that gave way stays sunk while the line of sight stays within
// the show margin of it, and shows again only after the line has been clear
// of that margin for the show frames; a line that keeps grazing it never
// draws it back for a frame. Each case is a script of phases from a fresh
// view: a line of sight from an eye `off` from the left kerb's inner face
// of the fixture above (inside the sink margin, between the margins, or
// clear of both) to a car well inside the road, `frames` frames long, the
// car moving `dz` a frame, and whether the left kerb by the car is drawn sunk
// in each of those frames. (A car beside the kerb never sinks it.)
TEST(RailGiveWay, SinksOnTheTightMarginShowsOnTheWideOneAfterAWhile) {
  constexpr double kFace = 13.15;
  constexpr double kInside = 4.0;  // the car from the eye, across the road
  constexpr double kGraze = 0.2;   // within EYE_CLEARANCE of the face
  constexpr double kNearby = 0.5 * (playtest::EYE_CLEARANCE + playtest::RAIL_SHOW_CLEARANCE);
  constexpr double kClear = playtest::RAIL_SHOW_CLEARANCE + 0.1;
  constexpr int kHold = 15;  // a quarter second of a view at 60 frames a second
  static_assert(playtest::RAIL_SHOW_CLEARANCE > playtest::EYE_CLEARANCE);
  struct Phase {
    double off;
    int frames;
    bool sunk;
    double dz = 0.0;
    bool looking_back = false;  // the eye ahead of the car instead of behind
    bool rebuilt = false;       // the quads rebuilt one interval on, indices moved
  };
  struct Case {
    const char* what;
    std::vector<Phase> phases;
  };
  const Case cases[] = {
      {"a line coming to the rail sinks it on the tight margin only",
       {{kClear, 3, false}, {kNearby, 3, false}, {kGraze, 1, true}}},
      {"leaving by less than the show margin keeps it sunk",
       {{kGraze, 1, true}, {kNearby, 4 * kHold, true}}},
      {"leaving by more shows it once the frames are up",
       {{kGraze, 1, true}, {kClear, kHold - 1, true}, {kClear, 3, false}}},
      {"once shown, the show margin alone does not sink it again",
       {{kGraze, 1, true},
        {kClear, kHold - 1, true},
        {kClear, 1, false},
        {kNearby, 3, false},
        {kGraze, 1, true}}},
      {"coming back within the show margin starts the count again",
       {{kGraze, 1, true},
        {kClear, kHold - 2, true},
        {kNearby, 1, true},
        {kClear, kHold - 1, true},
        {kClear, 1, false}}},
      {"a line flickering across the tight margin holds it throughout",
       {{kGraze, 1, true},
        {kNearby, 1, true},
        {kGraze, 1, true},
        {kClear, 2, true},
        {kGraze, 1, true},
        {kNearby, 1, true}}},
      {"the hold goes along the rail with the car", {{kGraze, 1, true}, {kNearby, 60, true, 2.0}}},
      {"a rebuild of the quads keeps the hold",
       {{kGraze, 1, true}, {kNearby, 3, true, 0.0, false, true}}},
      {"looking back starts afresh", {{kGraze, 1, true}, {kNearby, 1, false, 0.0, true}}},
  };
  const std::vector<playtest::RoadQuad> kerb = kerb_quads(12);
  const std::vector<playtest::RoadQuad> moved(kerb.begin() + 2, kerb.end());
  for (const Case& c : cases) {
    playtest::RailGiveWay memory;
    double z = 90.0;
    int frame = 0;
    for (const Phase& p : c.phases) {
      for (int f = 0; f < p.frames; ++f, ++frame, z += p.dz) {
        const double x = kFace - p.off;
        const playtest::SceneViewer viewer{{x, 0.4, p.looking_back ? z + 20.0 : z},
                                           {x - kInside, 0.5, z + 10.0}};
        std::vector<playtest::RoadQuad> scratch;
        const std::vector<playtest::RoadQuad>& rails = p.rebuilt ? moved : kerb;
        const std::span<const playtest::RoadQuad> drawn = playtest::rails_for_view(
            rails, 0.3f, viewer, memory, scratch, playtest::paired_rail_runs(0, rails.size()));
        // The left kerb's quad beside the car.
        bool sunk = false;
        for (const playtest::RoadQuad& q : drawn) {
          const bool left = q.corners[0][0] > 0.0f;
          const bool by_car = q.corners[0][2] <= z + 10.0 && q.corners[3][2] >= z + 10.0;
          if (left && by_car) sunk = q.corners[0][1] < 0.0f;
        }
        EXPECT_EQ(sunk, p.sunk) << c.what << ", frame " << frame;
      }
    }
  }
  // A view without rails to sink forgets what it held.
  playtest::RailGiveWay memory;
  const playtest::SceneViewer graze{{kFace - kGraze, 0.4, 90},
                                    {kFace - kGraze - kInside, 0.5, 100}};
  const std::vector<playtest::RailRun> runs = playtest::paired_rail_runs(0, kerb.size());
  EXPECT_FALSE(playtest::rails_in_view(kerb, 0.3f, graze, memory, runs).empty());
  EXPECT_FALSE(memory.held.empty());
  EXPECT_TRUE(playtest::rails_in_view(kerb, 0.0f, graze, memory, runs).empty());
  EXPECT_TRUE(memory.held.empty());
}

// Where a segment runs through a widened box, as fractions of it; the wedge
// keeps only the part under its slope, and a flattened box holds nothing.
TEST(SegmentInBox, TheFractionsInsideTheBoxAndUnderTheWedge) {
  // A unit box standing on the origin; the unit wedge in it rises along +z
  // from height 0 at z = -0.5 to 1 at z = 0.5.
  const std::array<float, 16> unit = skorv3d_contract::math::narrowed(
      playtest::turned_trs(0.0, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}).to_mat4());
  using Span = std::optional<std::pair<double, double>>;
  constexpr std::array<double, 2> kMiss = {kNan, kNan};
  struct Case {
    const char* what;
    std::array<double, 3> a, b;
    double clearance;
    std::array<double, 2> box, wedge;  // [enter, leave], or kMiss
  };
  const Case cases[] = {
      // Along x at half height, over a point of the slope's solid: the box
      // from -0.5 to 0.5 of a run from -2 to 2, the wedge as much.
      {"across the middle", {-2, 0.5, 0.1}, {2, 0.5, 0.1}, 0.0, {0.375, 0.625}, {0.375, 0.625}},
      {"widened by the clearance", {-2, 0.5, 0.1}, {2, 0.5, 0.1}, 0.5, {0.25, 0.75}, {0.25, 0.75}},
      // Up the length at 0.9 high: the slope is over it only past z = 0.4,
      // the last tenth of the run.
      {"along the top", {0, 0.9, -0.5}, {0, 0.9, 0.5}, 0.0, {0.0, 1.0}, {0.9, 1.0}},
      {"over the low end", {-2, 0.9, -0.4}, {2, 0.9, -0.4}, 0.0, {0.375, 0.625}, kMiss},
      {"one point inside", {0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}, 0.0, {0.0, 1.0}, {0.0, 1.0}},
      {"beside it", {-2, 0.5, 2}, {2, 0.5, 2}, 0.0, kMiss, kMiss},
      {"a NaN end", {-2, 0.5, 0.1}, {kNan, 0.5, 0.1}, 0.0, kMiss, kMiss},
  };
  const auto matches = [](const Span& got, const std::array<double, 2>& want) {
    if (std::isnan(want[0])) return !got.has_value();
    return got.has_value() && std::fabs(got->first - want[0]) < 1e-6 &&
           std::fabs(got->second - want[1]) < 1e-6;
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(matches(playtest::segment_in_box(unit, {0.0f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f}, c.a,
                                                 c.b, c.clearance),
                        c.box))
        << c.what;
    EXPECT_TRUE(matches(playtest::segment_in_wedge(unit, c.a, c.b, c.clearance), c.wedge))
        << c.what;
  }
  // A model that flattens the box holds no segment, not even one in its plane.
  const std::array<float, 16> flat = skorv3d_contract::math::narrowed(
      playtest::turned_trs(0.0, {0.0, 0.0, 0.0}, {1.0, 0.0, 1.0}).to_mat4());
  EXPECT_FALSE(playtest::segment_in_box(flat, {0.0f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f}, {-2, 0, 0},
                                        {2, 0, 0}, 0.0));
  EXPECT_FALSE(playtest::segment_in_wedge(flat, {-2, 0, 0}, {2, 0, 0}, 0.0));
}

// On a drawn corner the rail round the corner's outside is one run of short
// chords and each straight rail beside it another, as the builder made them.
// A car 4 inside where the corner holds it, seen from outside the rail across
// one chord: every chord of that arc near the line of sight sinks with it,
// where without the builder's runs only the chords in the way would; the arc shows
// again once the line has kept clear of it for 15 frames. The car where the
// corner holds it sinks none of the arc.
TEST(RailGiveWay, OnADrawnCornerTheWholeRunInTheWaySinks) {
  constexpr int kHold = 15;
  const auto bend = drawn_corners::bend(std::numbers::pi / 2.0);
  ASSERT_TRUE(bend);
  skorv_racer_sim::racer::RacerSim held = drawn_corners::before_the_corner(bend);
  const skorv_racer_sim::road::EdgePiece& corner = bend->edges[0].pieces[1];
  for (int tick = 0; tick < 240; ++tick) {
    held.advance({}, 0.0, skorv_racer_sim::racer::RacerInput{.throttle = true}, 1.0 / 60.0);
    if (drawn_corners::outside_the_corner(*bend, held.car.x, held.car.z) &&
        std::hypot(held.car.x - corner.x, held.car.z - corner.y) > 14.5 - 1e-6) {
      break;
    }
  }
  ASSERT_TRUE(drawn_corners::outside_the_corner(*bend, held.car.x, held.car.z));
  const playtest::AuthoredRouteQuads quads = playtest::authored_route_quads(
      *bend, playtest::authored_reach(*bend, held.car.x, held.car.z), 0.3, 0.0);
  const std::vector<playtest::RoadQuad>& rails = quads.route.rails;
  ASSERT_FALSE(quads.route.rail_runs.empty());
  // From the corner's point out through the car to an eye beyond the rail.
  const double ux =
      (held.car.x - corner.x) / std::hypot(held.car.x - corner.x, held.car.z - corner.y);
  const double uz =
      (held.car.z - corner.y) / std::hypot(held.car.x - corner.x, held.car.z - corner.y);
  const playtest::SceneViewer across{{held.car.x + ux * 8.0, 0.4, held.car.z + uz * 8.0},
                                     {held.car.x - ux * 4.0, 0.5, held.car.z - uz * 4.0}};
  // The same view moved 20 along the road's edge: it looks across the
  // straight rail beside the arc, a run of its own, and clear of the arc.
  const double tx = -uz * 20.0, tz = ux * 20.0;
  const playtest::SceneViewer along{{across.eye[0] + tx, 0.4, across.eye[2] + tz},
                                    {across.car[0] + tx, 0.5, across.car[2] + tz}};
  playtest::RailGiveWay memory;
  const std::vector<std::size_t> sunk =
      playtest::rails_in_view(rails, 0.3f, across, memory, quads.route.rail_runs);
  ASSERT_FALSE(sunk.empty());
  // The run of the first quad in the way: all of it near the view sinks.
  const auto run_of = [&](std::size_t i) {
    for (const playtest::RailRun& r : quads.route.rail_runs) {
      if (i >= r.first && i < r.first + r.count) return r;
    }
    return playtest::RailRun{};
  };
  const playtest::RailRun arc = run_of(sunk.front());
  std::size_t standing_in_run = 0;
  for (std::size_t i = arc.first; i < arc.first + arc.count; ++i) {
    if (rails[i].corners[0][1] < 0.0f) continue;  // cut where the car may pass
    ++standing_in_run;
    EXPECT_TRUE(std::find(sunk.begin(), sunk.end(), i) != sunk.end()) << "quad " << i;
  }
  EXPECT_GT(standing_in_run, 2u);
  // Without the builder's runs each quad is its own: fewer go.
  playtest::RailGiveWay without_runs;
  EXPECT_LT(playtest::rails_in_view(rails, 0.3f, across, without_runs).size(), sunk.size());
  // Moved off the arc, it stays sunk for the show delay, then shows.
  for (int frame = 1; frame <= kHold + 1; ++frame) {
    const std::vector<std::size_t> now =
        playtest::rails_in_view(rails, 0.3f, along, memory, quads.route.rail_runs);
    const bool arc_sunk = std::find(now.begin(), now.end(), sunk.front()) != now.end();
    EXPECT_EQ(arc_sunk, frame < kHold) << "frame " << frame;
  }
  // The same look across the arc at the car it holds.
  playtest::RailGiveWay at_the_rail;
  EXPECT_TRUE(playtest::rails_in_view(rails, 0.3f, {across.eye, {held.car.x, 0.5, held.car.z}},
                                      at_the_rail, quads.route.rail_runs)
                  .empty());
}

}  // namespace view_clearance_test
