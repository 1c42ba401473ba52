// The quads every route builder makes, generated roads and drawn ones: the
// strip, the rails and the dashes, where they stand and what they clear. One
// file for all the builders, so that each rule is checked on every road kind
// by the same small helpers.
#include "route/route_quads.h"
#include "route/drawn_edge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "route/route_stations.h"
#include "route/tests/route_fixtures.h"
#include "sim/authored_graph.h"
#include "sim/map_spec.h"
#include "sim/racer.h"
#include "sim/road_network.h"
#include "sim/tests/hostile_drawings.h"

namespace route_quads_test {

namespace road = skorv_racer_sim::road;
using playtest::Corner;
using playtest::RoadQuad;
using road::RouteStation;
using route_fixtures::first_secret_block;
using route_fixtures::network_racer;
using route_fixtures::two_road_junction;
using skorv_racer_sim::racer::RacerSim;

// The rails' centre line stands this far beyond a road's half width.
constexpr double kRail = playtest::RAIL_SHOULDER;
constexpr double kPi = std::numbers::pi;

road::MapSpec preset(std::string_view name) {
  for (auto& [n, spec] : road::map_presets()) {
    if (n == name) return spec;
  }
  ADD_FAILURE() << "no preset " << name;
  return {};
}

road::MapSpec with_style(std::string style) {
  road::MapSpec m;
  m.style = std::move(style);
  return m;
}

double plane_distance(double ax, double ay, double bx, double by) {
  return std::hypot(ax - bx, ay - by);
}

// Signed lateral offset of a world corner from a station, along its left
// normal.
double lateral_of(const Corner& c, const RouteStation& s) {
  return (c[0] - s.x) * -std::sin(s.heading) + (c[2] - s.y) * std::cos(s.heading);
}

// Every quad of a strip shares its far edge with the near edge of the next.
void expect_continuous(std::span<const RoadQuad> quads, const std::string& what) {
  for (size_t i = 0; i + 1 < quads.size(); ++i) {
    EXPECT_EQ(quads[i].corners[3], quads[i + 1].corners[0]) << what << " quad " << i;
    EXPECT_EQ(quads[i].corners[2], quads[i + 1].corners[1]) << what << " quad " << i;
  }
}

// Whether a corner lies on the segment from a to b (in the ground plane).
bool on_segment(const Corner& p, const Corner& a, const Corner& b) {
  const double dx = b[0] - a[0], dz = b[2] - a[2];
  const double len = std::hypot(dx, dz);
  const double across = ((p[0] - a[0]) * dz - (p[2] - a[2]) * dx) / len;
  const double along = ((p[0] - a[0]) * dx + (p[2] - a[2]) * dz) / len;
  return std::abs(across) < 1e-3 && along > -1e-3 && along < len + 1e-3;
}

RacerSim city_racer() {
  const road::MapSpec city = preset("SKORV CITY");
  return RacerSim::new_map(5, city);
}

// Station lists ------------------------------------------------------------

TEST(RouteQuads, FewerThanTwoStationsGiveNothing) {
  const std::vector<RouteStation> lists[] = {{}, {{1.0, 2.0, 0.3, 11.0}}};
  for (const auto& stations : lists) {
    EXPECT_TRUE(playtest::route_strip_quads(stations, 0.0).empty()) << stations.size();
    EXPECT_TRUE(playtest::route_rail_quads(stations, 0.0, 0.85).empty()) << stations.size();
    EXPECT_TRUE(playtest::route_centerline_dash_quads(stations, std::nullopt, 0.0).empty())
        << stations.size();
  }
}

TEST(RouteQuads, StripCornersRunLeftRightRightLeftAtTheLiftedHeight) {
  const std::vector<RouteStation> stations = {{0.0, 0.0, 0.0, 11.0}, {18.75, 0.0, 0.0, 8.5}};
  const auto quads = playtest::route_strip_quads(stations, 2.0);
  ASSERT_EQ(quads.size(), 1u);
  const float h = static_cast<float>(2.0 + 0.08);
  EXPECT_EQ(quads[0].corners[0], (Corner{0.0f, h, 11.0f}));
  EXPECT_EQ(quads[0].corners[1], (Corner{0.0f, h, -11.0f}));
  EXPECT_EQ(quads[0].corners[2], (Corner{18.75f, h, -8.5f}));
  EXPECT_EQ(quads[0].corners[3], (Corner{18.75f, h, 8.5f}));
}

TEST(RouteQuads, RailsStandOnTheShoulderEdgeLeftFirst) {
  // Heading pi/2: the road runs along +y and its left is -x.
  const std::vector<RouteStation> stations = {
      {0.0, 0.0, kPi / 2, 11.0}, {0.0, 18.75, kPi / 2, 11.0}, {0.0, 37.5, kPi / 2, 6.0}};
  const auto rails = playtest::route_rail_quads(stations, 1.0, 0.3);
  ASSERT_EQ(rails.size(), 4u);
  // The rails' centre lines beside the half widths 11 and 6, and their
  // half width.
  const double w11 = 11.0 + playtest::RAIL_SHOULDER;
  const double w6 = 6.0 + playtest::RAIL_SHOULDER;
  const double rw = playtest::RAIL_HALF_WIDTH;
  const struct {
    size_t quad;
    double lateral[4];
  } cases[] = {
      {0, {w11 + rw, w11 - rw, w11 - rw, w11 + rw}},
      {1, {-w11 + rw, -w11 - rw, -w11 - rw, -w11 + rw}},
      {2, {w11 + rw, w11 - rw, w6 - rw, w6 + rw}},
      {3, {-w11 + rw, -w11 - rw, -w6 - rw, -w6 + rw}},
  };
  for (const auto& c : cases) {
    const RouteStation& near = stations[c.quad / 2];
    const RouteStation& far = stations[c.quad / 2 + 1];
    for (int k = 0; k < 4; ++k) {
      const Corner& p = rails[c.quad].corners[k];
      EXPECT_NEAR(lateral_of(p, k < 2 ? near : far), c.lateral[k], 1e-5)
          << "quad " << c.quad << " corner " << k;
      EXPECT_EQ(p[1], static_cast<float>(1.0 + 0.3));
    }
  }
}

TEST(RouteQuads, DashesAreCentredAndAtMostSixLong) {
  const struct {
    double gap;
    double length;  // expected dash length, 0 for none
  } cases[] = {{18.75, 6.0}, {12.0, 6.0}, {4.0, 2.0}, {0.0, 0.0}, {1e-10, 0.0}};
  for (const auto& c : cases) {
    const std::vector<RouteStation> stations = {{10.0, 5.0, 0.0, 11.0},
                                                {10.0 + c.gap, 5.0, 0.0, 11.0}};
    const auto dashes = playtest::route_centerline_dash_quads(stations, std::nullopt, 1.0);
    if (c.length == 0.0) {
      EXPECT_TRUE(dashes.empty()) << c.gap;
      continue;
    }
    ASSERT_EQ(dashes.size(), 1u) << c.gap;
    const auto& q = dashes[0].corners;
    const double mid = 10.0 + c.gap * 0.5;
    EXPECT_NEAR(q[0][0], mid - c.length / 2, 1e-5) << c.gap;
    EXPECT_NEAR(q[2][0], mid + c.length / 2, 1e-5) << c.gap;
    // Corner 0 on the left (+y), corner 1 on the right, 0.48 wide.
    EXPECT_NEAR(q[0][2], 5.24, 1e-5);
    EXPECT_NEAR(q[1][2], 4.76, 1e-5);
    EXPECT_NEAR(q[2][2], 4.76, 1e-5);
    EXPECT_NEAR(q[3][2], 5.24, 1e-5);
    for (const Corner& p : q) EXPECT_EQ(p[1], static_cast<float>(1.0 + 0.08 + 0.04));
  }
}

TEST(RouteQuads, NoDashWithin26OfACrossing) {
  const std::vector<RouteStation> stations = {{0.0, 0.0, 0.0, 8.5}, {18.75, 0.0, 0.0, 8.5}};
  const double mid = 9.375;
  const struct {
    double distance;
    std::uint64_t degree;
    bool dashed;
  } cases[] = {
      {26.0, 3, false}, {25.0, 4, false}, {26.01, 3, true}, {0.0, 2, true}, {0.0, 1, true}};
  for (const auto& c : cases) {
    const std::vector<road::AuthoredJunction> junctions = {{mid, c.distance, c.degree}};
    const auto dashes = playtest::route_centerline_dash_quads(
        stations, std::span<const road::AuthoredJunction>(junctions), 0.0);
    EXPECT_EQ(dashes.size(), c.dashed ? 1u : 0u) << c.distance << " degree " << c.degree;
  }
}

// Racers on every road kind ----------------------------------------------------

TEST(RacerRouteQuads, PlainSpineHasFourQuadsPerSegmentAndNoRails) {
  RacerSim r(3);
  r.car.heading = kPi / 2;
  r.road_window = road::RoadWindow::around(2000.0);
  const road::MapSpec guard = with_style("guard");
  const auto route = playtest::racer_scene_route_quads(r, &guard, 0.5);
  ASSERT_EQ(route.strip.size(), 29u * 4u);
  EXPECT_TRUE(route.rails.empty());
  expect_continuous(route.strip, "spine strip");
  // The strip starts at the window's first segment, 11 either side.
  const road::RoadPose start = road::spine_point(r.road_window.segments.front().start_distance);
  const road::PlanePoint left = road::lateral_offset(start, 11.0);
  EXPECT_EQ(route.strip.front().corners[0],
            (Corner{static_cast<float>(left.x), static_cast<float>(0.5 + 0.08),
                    static_cast<float>(left.y)}));

  const auto dashes = playtest::racer_scene_centerline_quads(r, 0.5);
  ASSERT_EQ(dashes.size(), 29u * 4u);
  for (size_t i = 0; i + 1 < dashes.size(); ++i) {
    const auto& a = dashes[i].corners;
    const auto& b = dashes[i + 1].corners;
    EXPECT_NEAR(std::hypot(a[1][0] - a[0][0], a[1][2] - a[0][2]), 0.48, 1e-4);
    EXPECT_NEAR(std::hypot(a[2][0] - a[1][0], a[2][2] - a[1][2]), 6.0, 1e-3);
    // Dash centres one station step apart.
    const double ax = (a[0][0] + a[2][0]) * 0.5, az = (a[0][2] + a[2][2]) * 0.5;
    const double bx = (b[0][0] + b[2][0]) * 0.5, bz = (b[0][2] + b[2][2]) * 0.5;
    EXPECT_NEAR(std::hypot(bx - ax, bz - az), 18.75, 0.05) << i;
  }
}

// At the start of a run the strip, its rails and its dashes begin 75 units
// behind distance 0, straight back along the start heading, and join the road
// where it begins; once the window has left the start nothing is added.
TEST(RacerRouteQuads, RoadReachesBehindTheStart) {
  const road::MapSpec guard = with_style("guard");
  struct Case {
    const char* name;
    RacerSim racer;
    std::size_t plain_quads;  // strip quads without the road behind
  };
  RacerSim spine(3);
  spine.car.heading = kPi / 2;
  RacerSim network = RacerSim::new_map(61474, road::map_presets()[1].second);
  const std::size_t network_quads =
      network.network->source.draw_stations_around(network.network->cursor).size() - 1;
  const Case cases[] = {{"spine", spine, 29u * 4u}, {"network", network, network_quads}};
  for (const Case& c : cases) {
    const auto route = playtest::racer_scene_route_quads(c.racer, &guard, 0.0);
    ASSERT_EQ(route.strip.size(), c.plain_quads + playtest::ROAD_BEHIND_START_STATIONS) << c.name;
    expect_continuous(route.strip, c.name);
    // The first quad's near edge is 75 straight back from the road's start.
    const road::RoadPose start =
        c.racer.network ? c.racer.network->source.edge(0, 0).point_at(0.0) : road::spine_point(0.0);
    const auto& q = route.strip.front().corners;
    const double mx = (q[0][0] + q[1][0]) * 0.5, mz = (q[0][2] + q[1][2]) * 0.5;
    EXPECT_NEAR(mx, start.x - 75.0 * std::cos(start.heading), 1e-3) << c.name;
    EXPECT_NEAR(mz, start.y - 75.0 * std::sin(start.heading), 1e-3) << c.name;
    // The quad that follows the last one behind starts at the road's start.
    const auto& at = route.strip[playtest::ROAD_BEHIND_START_STATIONS].corners;
    EXPECT_NEAR((at[0][0] + at[1][0]) * 0.5, start.x, 1e-3) << c.name;
    EXPECT_NEAR((at[0][2] + at[1][2]) * 0.5, start.y, 1e-3) << c.name;
    if (c.racer.network) {
      EXPECT_EQ(route.rails.size(), 2 * route.strip.size()) << c.name;
    }
    const auto dashes = playtest::racer_scene_centerline_quads(c.racer, 0.0);
    const double dx = (dashes.front().corners[0][0] + dashes.front().corners[2][0]) * 0.5;
    const double dz = (dashes.front().corners[0][2] + dashes.front().corners[2][2]) * 0.5;
    EXPECT_NEAR(std::hypot(dx - start.x, dz - start.y), 75.0 - 18.75 / 2.0, 1e-2) << c.name;
  }
  // Far along, the window is the source's own.
  RacerSim far = spine;
  far.road_window = road::RoadWindow::around(2000.0);
  EXPECT_EQ(playtest::racer_scene_route_quads(far, &guard, 0.0).strip.size(), 29u * 4u);
}

TEST(RacerRouteQuads, RailStyleFollowsTheMap) {
  const RacerSim r = network_racer({100.0, 2, 0});
  const road::MapSpec curb = with_style("curb"), guard = with_style("guard"),
                      open = with_style("open"), odd = with_style("Guard");
  const struct {
    const road::MapSpec* map;
    std::optional<float> top;
  } cases[] = {{&curb, 0.3f},
               {&guard, 0.85f},
               {&open, std::nullopt},
               {&odd, std::nullopt},
               {nullptr, 0.85f}};
  for (const auto& c : cases) {
    const auto route = playtest::racer_scene_route_quads(r, c.map, 0.0);
    EXPECT_EQ(route.strip.size(), 124u);
    if (!c.top) {
      EXPECT_TRUE(route.rails.empty());
      continue;
    }
    ASSERT_EQ(route.rails.size(), 248u);
    // Rails stand at the style's height, or sunk where a side road leaves.
    size_t standing = 0;
    for (const RoadQuad& q : route.rails) {
      standing += q.corners[0][1] == *c.top;
      for (const Corner& p : q.corners) {
        EXPECT_TRUE(p[1] == *c.top || p[1] == *c.top - 40.0f) << p[1];
      }
    }
    EXPECT_GT(standing, 200u);
  }
}

TEST(RacerRouteQuads, NetworkAtAForkKeepsTheStripWholeAndRailsBesideIt) {
  const std::uint64_t k = first_secret_block();
  const road::MapSpec guard = with_style("guard");
  const struct {
    const char* what;
    road::RouteCursor cursor;
    double half_width;  // of the stations around the cursor
  } cases[] = {
      {"MAIN just before the fork", {440.0, k - 1, 0}, 11.0},
      {"MAIN at the fork", {5.0, k, 0}, 11.0},
      {"on the secret edge", {120.0, k, 1}, 6.0},
  };
  for (const auto& c : cases) {
    const RacerSim r = network_racer(c.cursor);
    const auto stations = r.network->source.draw_stations_around(c.cursor);
    ASSERT_EQ(stations.size(), 125u);
    const auto route = playtest::racer_scene_route_quads(r, &guard, 0.0);
    // On the side road the bypassed main road follows the route's own quads.
    const size_t bypassed = c.cursor.kind == 1 ? 48 : 0;
    ASSERT_EQ(route.strip.size(), 124u + bypassed) << c.what;
    ASSERT_EQ(route.rails.size(), 248u + 2 * bypassed) << c.what;
    expect_continuous(std::span(route.strip).first(124), c.what);
    const auto full_rails = playtest::route_rail_quads(stations, 0.0, 0.85);
    bool saw_own_width = false;
    std::size_t bent = 0;
    for (size_t i = 0; i + 1 < stations.size(); ++i) {
      const RouteStation& a = stations[i];
      saw_own_width |= a.half_width == c.half_width;
      const double g = a.half_width + playtest::RAIL_SHOULDER;
      EXPECT_NEAR(lateral_of(route.strip[i].corners[0], a), a.half_width, 1e-4) << c.what;
      EXPECT_NEAR(lateral_of(route.strip[i].corners[1], a), -a.half_width, 1e-4) << c.what;
      // Every rail stands beside its station, on the shoulder's edge, unless
      // it gives way to the other road at the fork (sunk, or cut back along
      // its own line).
      for (size_t side : {size_t{0}, size_t{1}}) {
        const RoadQuad& q = route.rails[2 * i + side];
        const RoadQuad& whole = full_rails[2 * i + side];
        if (q.corners[0][1] < 0.0f) continue;
        if (q.corners[0] != whole.corners[0]) {
          EXPECT_TRUE(on_segment(q.corners[0], whole.corners[0], whole.corners[3]));
          EXPECT_TRUE(on_segment(q.corners[1], whole.corners[1], whole.corners[2]));
          continue;
        }
        // Where the road turns the rail stands out from the shoulder's edge
        // by as much as a chord beside the station would drift inside the
        // edge (a fraction of a unit), both of its corners alike; on a
        // straight it stands on it.
        const double sign = side == 0 ? 1.0 : -1.0;
        const double outer = lateral_of(q.corners[side == 0 ? 0 : 1], a);
        const double inner = lateral_of(q.corners[side == 0 ? 1 : 0], a);
        const double out = sign * inner - (g - playtest::RAIL_HALF_WIDTH);
        EXPECT_NEAR(sign * outer - (g + playtest::RAIL_HALF_WIDTH), out, 1e-4) << c.what << i;
        EXPECT_GE(out, -1e-4) << c.what << " " << i;
        EXPECT_LE(out, 0.5) << c.what << " " << i;
        const bool straight_either_side = a.heading == stations[i + 1].heading &&
                                          (i == 0 || stations[i - 1].heading == a.heading);
        if (straight_either_side) {
          EXPECT_NEAR(out, 0.0, 1e-4) << c.what << i;
        }
        bent += out > 1e-3;
        // Nowhere along it does its inner face stand inside the road's edge
        // as the nearest station draws it (where the width changes between
        // stations the rail tapers, as the strip does).
        for (int k = 0; k <= 8 && a.half_width == stations[i + 1].half_width; ++k) {
          const Corner p = {q.corners[side == 0 ? 1 : 0][0] * (1.0f - k / 8.0f) +
                                q.corners[side == 0 ? 2 : 3][0] * (k / 8.0f),
                            0.0f,
                            q.corners[side == 0 ? 1 : 0][2] * (1.0f - k / 8.0f) +
                                q.corners[side == 0 ? 2 : 3][2] * (k / 8.0f)};
          // The station the simulation's wall would take: the nearer, the
          // first on ties.
          const RouteStation& b = stations[i + 1];
          const RouteStation& near =
              plane_distance(p[0], p[2], a.x, a.y) <= plane_distance(p[0], p[2], b.x, b.y) ? a : b;
          EXPECT_GE(sign * lateral_of(p, near),
                    near.half_width + playtest::RAIL_SHOULDER - playtest::RAIL_HALF_WIDTH - 2e-3)
              << c.what << " " << i << " at " << k;
        }
      }
    }
    EXPECT_TRUE(saw_own_width) << c.what;
    EXPECT_GT(bent, 0u) << c.what << ": the road bends in reach";

    // Dashes sit between consecutive stations.
    const auto dashes = playtest::racer_scene_centerline_quads(r, 0.0);
    ASSERT_EQ(dashes.size(), 124u + bypassed) << c.what;
    for (size_t i = 0; i < 124; ++i) {
      const auto& q = dashes[i].corners;
      const double mx = (q[0][0] + q[1][0] + q[2][0] + q[3][0]) * 0.25;
      const double mz = (q[0][2] + q[1][2] + q[2][2] + q[3][2]) * 0.25;
      EXPECT_NEAR(mx, (stations[i].x + stations[i + 1].x) * 0.5, 1e-3) << c.what << " " << i;
      EXPECT_NEAR(mz, (stations[i].y + stations[i + 1].y) * 0.5, 1e-3) << c.what << " " << i;
    }
  }
}

// The builder says each generated rail's run: every standing quad is in
// exactly one, a sunk one in none, and each quad of a run carries on from
// the one before it end to end, as a view that sinks a whole run needs.
TEST(RacerRouteQuads, GeneratedRailsComeWithTheirRuns) {
  const std::uint64_t k = first_secret_block();
  const road::MapSpec guard = with_style("guard");
  const road::RouteCursor cursors[] = {
      {440.0, k - 1, 0}, {5.0, k, 0}, {120.0, k, 1}, {300.0, k, 1}};
  const auto meets = [](const RoadQuad& a, const RoadQuad& b) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (!(std::fabs(a.corners[3][c] - b.corners[0][c]) <= 1e-3f)) return false;
      if (!(std::fabs(a.corners[2][c] - b.corners[1][c]) <= 1e-3f)) return false;
    }
    return true;
  };
  for (const road::RouteCursor& cursor : cursors) {
    const RacerSim r = network_racer(cursor);
    const auto route = playtest::racer_scene_route_quads(r, &guard, 0.0);
    ASSERT_FALSE(route.rails.empty());
    std::vector<int> in_runs(route.rails.size(), 0);
    for (const playtest::RailRun& run : route.rail_runs) {
      ASSERT_GT(run.count, 0u);
      for (std::size_t n = 0; n < run.count; ++n) {
        const std::size_t i = run.first + n * run.stride;
        ASSERT_LT(i, route.rails.size());
        ++in_runs[i];
        if (n > 0) {
          EXPECT_TRUE(meets(route.rails[i - run.stride], route.rails[i]))
              << cursor.distance << " quad " << i;
        }
      }
    }
    for (std::size_t i = 0; i < route.rails.size(); ++i) {
      const bool sunk = route.rails[i].corners[0][1] < -1.0f;
      EXPECT_EQ(in_runs[i], sunk ? 0 : 1) << cursor.distance << " quad " << i;
    }
  }
}

TEST(RacerRouteQuads, RailsBesideARampStandAsWithoutIt) {
  // With ramp density 1 the first straight MAIN edges carry ramps.
  RacerSim probe = RacerSim::new_network_spec(7, 1.0);
  std::optional<std::uint64_t> ramp_block;
  for (std::uint64_t k = 1; k < 60 && !ramp_block; ++k) {
    if (!probe.network->source.ramps(k, 0).empty()) ramp_block = k;
  }
  ASSERT_TRUE(ramp_block);
  const road::RampSpec ramp = probe.network->source.ramps(*ramp_block, 0).front();
  const RacerSim r = network_racer({ramp.start, *ramp_block, 0}, 1.0);
  const auto ramps = playtest::racer_scene_ramps(r, *ramp_block, r.car.x, r.car.z);
  ASSERT_FALSE(ramps.empty());
  EXPECT_EQ(ramps.front().first, ramp);
  // The deck centre stands half a deck into the ramp.
  const road::RoadPose deck =
      r.network->source.edge(*ramp_block, 0).point_at(ramp.start + ramp.deck_length * 0.5);
  EXPECT_EQ(ramps.front().second, (playtest::CenterlinePoint{deck.x, deck.y, deck.heading}));

  const road::MapSpec guard = with_style("guard");
  const auto route = playtest::racer_scene_route_quads(r, &guard, 0.0);
  const auto stations = r.network->source.draw_stations_around(r.network->cursor);
  ASSERT_EQ(route.rails.size(), 2 * (stations.size() - 1));
  // The same road without ramps.
  const auto rampless = playtest::racer_scene_route_quads(
      network_racer({ramp.start, *ramp_block, 0}, 0.0), &guard, 0.0);
  ASSERT_EQ(rampless.rails.size(), route.rails.size());
  // The road's edge holds the car by a ramp as anywhere, so its rails stand
  // there as they would without the ramp.
  EXPECT_EQ(route.rails, rampless.rails);
}

TEST(RacerRouteQuads, BuiltInCityClosesUpAtJunctions) {
  const RacerSim r = city_racer();
  ASSERT_TRUE(r.on_authored());
  const road::AuthoredGraph& g = *r.network->source.authored_graph();
  const auto lists = playtest::authored_street_stations(g, r.car.x, r.car.z);
  ASSERT_GE(lists.size(), 5u);
  const road::MapSpec city = preset("SKORV CITY");
  const auto route = playtest::racer_scene_route_quads(r, &city, 0.0);
  size_t intervals = 0;
  for (const auto& l : lists) intervals += l.size() - 1;
  // The streets' quads, then the caps over the crossings.
  const auto caps = playtest::authored_junction_caps(g, r.car.x, r.car.z, 0.0);
  EXPECT_FALSE(caps.empty());
  // Between the streets and the caps, the fans that close the outsides of
  // corners: each a wedge from a station of some road out to its half width.
  ASSERT_GT(route.strip.size(), intervals + caps.size());
  EXPECT_EQ(
      std::vector(route.strip.end() - static_cast<std::ptrdiff_t>(caps.size()), route.strip.end()),
      caps);
  // Whether every corner of the quad stands on the station's point or within
  // [lo, hi] times (half width + add) of it, for some station.
  const auto round_a_station = [&](const RoadQuad& q, double add, double lo_k, double hi_k) {
    for (const auto& l : lists) {
      for (const RouteStation& st : l) {
        const double lo = lo_k == 0.0 ? 0.0 : st.half_width + add - lo_k;
        const double hi = (st.half_width + add) * hi_k + 0.6;
        bool all = true;
        for (const Corner& p : q.corners) {
          const double d = plane_distance(p[0], p[2], st.x, st.y);
          all &= (d < 1e-3 && lo == 0.0) || (d >= lo - 1e-3 && d <= hi);
        }
        if (all) return true;
      }
    }
    return false;
  };
  for (size_t i = intervals; i + caps.size() < route.strip.size(); ++i) {
    EXPECT_TRUE(round_a_station(route.strip[i], 0.0, 0.0, 1.04)) << "fan " << i;
  }
  // The rails beside the streets, then the arcs round the outsides of the
  // corners, each on the circle where the road's edge holds there.
  ASSERT_GT(route.rails.size(), 2 * intervals);
  for (size_t i = 2 * intervals; i < route.rails.size(); ++i) {
    EXPECT_TRUE(
        round_a_station(route.rails[i], playtest::RAIL_SHOULDER, playtest::RAIL_HALF_WIDTH, 1.04))
        << "arc " << i;
  }
  for (const RoadQuad& q : route.rails) {
    for (const Corner& p : q.corners) {
      ASSERT_TRUE(p[1] == 0.3f || p[1] == 0.3f - 40.0f);
    }
  }

  // Each road's strip is continuous on its own where the road runs straight
  // on through a station; where it turns there, each interval ends square to
  // its own way, its corners a half width either side of the station (the
  // fans and the overlap close the point; the drawn edge's raster checks
  // that no ground shows).
  size_t at = 0;
  size_t turns = 0;
  for (const auto& l : lists) {
    const auto way = [&](size_t i) { return std::atan2(l[i + 1].y - l[i].y, l[i + 1].x - l[i].x); };
    for (size_t i = 0; i + 2 < l.size(); ++i) {
      const RoadQuad& q = route.strip[at + i];
      const RoadQuad& next = route.strip[at + i + 1];
      if (std::fabs(std::remainder(way(i + 1) - way(i), 2 * kPi)) < 1e-6) {
        EXPECT_NEAR(q.corners[3][0], next.corners[0][0], 1e-3) << "city road quad " << at + i;
        EXPECT_NEAR(q.corners[3][2], next.corners[0][2], 1e-3) << "city road quad " << at + i;
        EXPECT_NEAR(q.corners[2][0], next.corners[1][0], 1e-3) << "city road quad " << at + i;
        EXPECT_NEAR(q.corners[2][2], next.corners[1][2], 1e-3) << "city road quad " << at + i;
        continue;
      }
      ++turns;
      const RouteStation& v = l[i + 1];
      for (const Corner* c : {&q.corners[2], &q.corners[3], &next.corners[0], &next.corners[1]}) {
        EXPECT_NEAR(plane_distance((*c)[0], (*c)[2], v.x, v.y), v.half_width, 1e-3);
      }
      const double along =
          ((q.corners[3][0] - v.x) * std::cos(way(i)) + (q.corners[3][2] - v.y) * std::sin(way(i)));
      EXPECT_NEAR(along, 0.0, 1e-3) << "city road quad " << at + i;
    }
    at += l.size() - 1;
  }
  EXPECT_GT(turns, 0u);

  // Where two roads meet at a two-way junction, both end on the junction's
  // own point, square to their own pieces.
  size_t joins = 0;
  for (size_t ji = 0; ji < g.junctions.size(); ++ji) {
    const road::AuthoredJunction& j = g.junctions[ji];
    if (j.degree != 2) continue;
    size_t ends = 0;
    for (const auto& l : playtest::authored_street_stations(g, j.x, j.y)) {
      ends += l.front().x == j.x && l.front().y == j.y;
      ends += l.back().x == j.x && l.back().y == j.y;
    }
    EXPECT_EQ(ends, 2u) << "junction " << ji;
    ++joins;
  }
  EXPECT_GT(joins, 0u);

  // No dash within 26 of a crossing, and no standing barrier inside one.
  std::vector<road::AuthoredJunction> crossings;
  for (const auto& j : g.junctions) {
    if (j.degree > 2) crossings.push_back(j);
  }
  ASSERT_FALSE(crossings.empty());
  const auto dashes = playtest::racer_scene_centerline_quads(r, 0.0);
  ASSERT_FALSE(dashes.empty());
  size_t near_crossing_dashes = 0;
  for (const RoadQuad& q : dashes) {
    const double mx = (q.corners[0][0] + q.corners[2][0]) * 0.5;
    const double mz = (q.corners[0][2] + q.corners[2][2]) * 0.5;
    for (const auto& j : crossings) {
      near_crossing_dashes += plane_distance(mx, mz, j.x, j.y) <= 25.9;
    }
  }
  EXPECT_EQ(near_crossing_dashes, 0u);
  // By a crossing the rails give way to the streets that open there and
  // stand up to their corners: none reaches into the crossing, some stand
  // within the crossing's clearance.
  size_t by_crossing = 0;
  for (const RoadQuad& q : route.rails) {
    if (q.corners[0][1] < 0.0f) continue;
    bool near = false;
    for (const Corner& p : q.corners) {
      for (const auto& j : crossings) {
        const double d = plane_distance(p[0], p[2], j.x, j.y);
        EXPECT_GT(d, 10.0);
        near |= d < playtest::JUNCTION_CLEARANCE;
      }
    }
    by_crossing += near;
  }
  EXPECT_GT(by_crossing, 0u);
}

TEST(RacerRouteQuads, AuthoredMapFarFromEveryStreetHasNoQuads) {
  RacerSim r = city_racer();
  r.car.x = 1e6;
  r.car.z = -1e6;
  const road::MapSpec city = preset("SKORV CITY");
  const auto route = playtest::racer_scene_route_quads(r, &city, 0.0);
  EXPECT_TRUE(route.strip.empty());
  EXPECT_TRUE(route.rails.empty());
  EXPECT_TRUE(playtest::racer_scene_centerline_quads(r, 0.0).empty());
}

TEST(RacerRouteQuads, SameRacerGivesBitIdenticalQuads) {
  const road::MapSpec guard = with_style("guard");
  const RacerSim racers[] = {RacerSim(9), network_racer({300.0, 4, 0}, 1.0), city_racer()};
  for (const RacerSim& r : racers) {
    const auto a = playtest::racer_scene_route_quads(r, &guard, 0.25);
    const auto b = playtest::racer_scene_route_quads(r.clone(), &guard, 0.25);
    EXPECT_EQ(a.strip, b.strip);
    EXPECT_EQ(a.rails, b.rails);
    EXPECT_EQ(playtest::racer_scene_centerline_quads(r, 0.25),
              playtest::racer_scene_centerline_quads(r, 0.25));
  }
}

TEST(RacerRouteQuads, NetworkStationsHoldStillUntilTheCursorCrossesAStep) {
  // Moving a few units along keeps the snapped stations and so the quads.
  const RacerSim a = network_racer({100.0, 2, 0});
  const RacerSim b = network_racer({104.0, 2, 0});
  const RacerSim c = network_racer({125.0, 2, 0});
  EXPECT_EQ(playtest::racer_scene_route_quads(a, nullptr, 0.0).strip,
            playtest::racer_scene_route_quads(b, nullptr, 0.0).strip);
  EXPECT_NE(playtest::racer_scene_route_quads(a, nullptr, 0.0).strip,
            playtest::racer_scene_route_quads(c, nullptr, 0.0).strip);
}

// Rails giving way to another road --------------------------------------------

// A straight road of half width 6 along the x axis: its rails stand 6 plus
// the rail shoulder off the centre line.
std::vector<RouteStation> straight_road() {
  std::vector<RouteStation> out;
  for (int i = -4; i <= 4; ++i) out.push_back({25.0 * i, 0.0, 0.0, 6.0});
  return out;
}

// A rail quad whose centre line runs along x = 0 from z = z0 to z = z1.
RoadQuad rail_across(double z0, double z1) {
  const float a = static_cast<float>(z0), b = static_cast<float>(z1);
  return {{Corner{-0.35f, 0.85f, a}, Corner{0.35f, 0.85f, a}, Corner{0.35f, 0.85f, b},
           Corner{-0.35f, 0.85f, b}}};
}

TEST(ClearRailsOver, SinksCutsBackOrKeepsEachRail) {
  const std::vector<RouteStation> other = straight_road();
  const double kLine = 6.0 + kRail;  // the road's rail line
  const struct {
    const char* what;
    double z0, z1;
    bool sunk;
    double near_z, far_z;  // where the rail's two ends are afterwards
  } cases[] = {
      {"clear of the road", 20.0, 30.0, false, 20.0, 30.0},
      {"wholly on it", -5.0, 5.0, true, -5.0, 5.0},
      {"leaving it", 5.0, 15.0, false, kLine - 0.01, 15.0},
      {"running onto it", 15.0, 5.0, false, 15.0, kLine - 0.01},
      {"on the far side, leaving", -5.0, -15.0, false, -kLine + 0.01, -15.0},
      {"on its rail line", kLine, 20.0, false, kLine, 20.0},
  };
  for (const auto& c : cases) {
    std::vector<RoadQuad> rails = {rail_across(c.z0, c.z1)};
    playtest::clear_rails_over(rails, other);
    const auto& q = rails[0].corners;
    EXPECT_FLOAT_EQ(q[0][1], c.sunk ? 0.85f - 40.0f : 0.85f) << c.what;
    EXPECT_NEAR(q[0][2], c.near_z, 1e-3) << c.what;
    EXPECT_NEAR(q[1][2], c.near_z, 1e-3) << c.what;
    EXPECT_NEAR(q[2][2], c.far_z, 1e-3) << c.what;
    EXPECT_NEAR(q[3][2], c.far_z, 1e-3) << c.what;
    EXPECT_FLOAT_EQ(q[0][0], -0.35f) << c.what;
    EXPECT_FLOAT_EQ(q[1][0], 0.35f) << c.what;
  }
  // Fewer than two stations are no road at all.
  std::vector<RoadQuad> rails = {rail_across(-5.0, 5.0)};
  playtest::clear_rails_over(rails, std::span(other).first(1));
  EXPECT_EQ(rails[0], rail_across(-5.0, 5.0));
}

// How far a ground point lies inside a road's rail line (positive inside).
double depth_inside(std::span<const RouteStation> road_, double px, double py) {
  double best = -1e300;
  for (size_t i = 0; i + 1 < road_.size(); ++i) {
    const RouteStation& a = road_[i];
    const RouteStation& b = road_[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double u =
        len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    const double g = a.half_width + kRail + (b.half_width - a.half_width) * u;
    best = std::max(best, g - plane_distance(a.x + dx * u, a.y + dy * u, px, py));
  }
  return best;
}

// Every standing rail's centre line keeps off the other road's carriageway.
void expect_rails_off(std::span<const RoadQuad> rails, std::span<const RouteStation> other,
                      const std::string& what) {
  size_t standing = 0;
  for (const RoadQuad& q : rails) {
    if (q.corners[0][1] < -1.0f) continue;
    ++standing;
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      const auto& c = q.corners;
      const double x = ((c[0][0] + c[1][0]) * (1 - t) + (c[3][0] + c[2][0]) * t) * 0.5;
      const double z = ((c[0][2] + c[1][2]) * (1 - t) + (c[3][2] + c[2][2]) * t) * 0.5;
      ASSERT_LT(depth_inside(other, x, z), 0.5) << what << " at (" << x << ", " << z << ")";
    }
  }
  EXPECT_GT(standing, 0u) << what;
}

TEST(RacerRouteQuads, AtAForkNeitherRoadsRailsStandOnTheOther) {
  const std::uint64_t k = first_secret_block();
  const road::RouteEdge side = *road::secret_edge(k);
  const std::vector<RouteStation> side_stations = playtest::secret_edge_stations(side);
  const std::vector<RouteStation> main = playtest::main_road_stations(k, k + 2);
  ASSERT_EQ(main.size(), 49u);
  const road::MapSpec guard = with_style("guard");
  // The main road's rails, with the racer before, at and past the fork.
  for (const road::RouteCursor cursor :
       {road::RouteCursor{440.0, k - 1, 0}, {150.0, k, 0}, {200.0, k + 1, 0}}) {
    const RacerSim r = network_racer(cursor);
    const auto route = playtest::racer_scene_route_quads(r, &guard, 0.0);
    ASSERT_EQ(route.rails.size(), 248u);
    expect_rails_off(route.rails, side_stations,
                     "main rails, block " + std::to_string(cursor.edge));
  }
  // The side road's own barriers, as the side-road props build them.
  std::vector<RoadQuad> side_rails = playtest::route_rail_quads(side_stations, 0.0, 0.85);
  playtest::clear_rails_over(side_rails, main);
  expect_rails_off(side_rails, main, "side road rails");
  // Where the side road runs farthest from the main road (it crosses it
  // half way, at the junction between), it keeps both rails.
  size_t far = 0;
  for (size_t i = 0; i < side_stations.size(); ++i) {
    const RouteStation& st = side_stations[i];
    if (depth_inside(main, st.x, st.y) <
        depth_inside(main, side_stations[far].x, side_stations[far].y)) {
      far = i;
    }
  }
  ASSERT_LT(depth_inside(main, side_stations[far].x, side_stations[far].y), -10.0);
  EXPECT_EQ(side_rails[2 * far], playtest::route_rail_quads(side_stations, 0.0, 0.85)[2 * far]);
  EXPECT_EQ(side_rails[2 * far + 1],
            playtest::route_rail_quads(side_stations, 0.0, 0.85)[2 * far + 1]);
}

// Whether a ground point lies on a flat quad (both of its triangles).
bool covers(const RoadQuad& q, double x, double z) {
  auto side = [&](const Corner& a, const Corner& b) {
    return (b[0] - a[0]) * (z - a[2]) - (b[2] - a[2]) * (x - a[0]);
  };
  auto in_triangle = [&](const Corner& a, const Corner& b, const Corner& c) {
    const double d0 = side(a, b), d1 = side(b, c), d2 = side(c, a);
    const bool neg = d0 < 0 || d1 < 0 || d2 < 0;
    const bool pos = d0 > 0 || d1 > 0 || d2 > 0;
    return !(neg && pos);
  };
  const auto& c = q.corners;
  return in_triangle(c[0], c[1], c[2]) || in_triangle(c[0], c[2], c[3]);
}

bool any_covers(std::span<const RoadQuad> quads, double x, double z) {
  return std::any_of(quads.begin(), quads.end(),
                     [&](const RoadQuad& q) { return covers(q, x, z); });
}

TEST(RacerRouteQuads, OnASideRoadTheMainRoadStaysInView) {
  const std::uint64_t k = first_secret_block();
  const road::MapSpec guard = with_style("guard");
  const RacerSim r = network_racer({300.0, k, 1});
  const auto route = playtest::racer_scene_route_quads(r, &guard, 0.0);
  const auto dashes = playtest::racer_scene_centerline_quads(r, 0.0);
  const auto stations = r.network->source.draw_stations_around(r.network->cursor);
  // Points of the bypassed main road: where the side road runs far from it
  // (rails on both sides), and where the side road crosses it half way.
  for (double s : {225.0, 450.0, 675.0}) {
    const bool crossing = s == 450.0;
    const road::RoadPose p = road::spine_point(450.0 * static_cast<double>(k) + s);
    EXPECT_TRUE(any_covers(route.strip, p.x, p.y)) << s;
    const road::PlanePoint edge = road::lateral_offset(p, 10.5);
    EXPECT_TRUE(any_covers(route.strip, edge.x, edge.y)) << s;
    // Its rails stand on both sides, except where the side road's
    // carriageway reaches over them; its centre line is dashed.
    for (double side : {1.0, -1.0}) {
      if (crossing) break;
      const road::PlanePoint rail = road::lateral_offset(p, side * (11.0 + kRail));
      bool standing = false;
      for (const RoadQuad& q : route.rails) {
        standing |= q.corners[0][1] > 0.0f && covers(q, rail.x, rail.y);
      }
      const double into_side = depth_inside(stations, rail.x, rail.y);
      if (into_side < -0.5) {
        EXPECT_TRUE(standing) << s << " side " << side;
      } else if (into_side > 0.5) {
        EXPECT_FALSE(standing) << s << " side " << side;
      }
    }
    bool dashed = false;
    for (const RoadQuad& q : dashes) {
      const double mx = (q.corners[0][0] + q.corners[2][0]) * 0.5;
      const double mz = (q.corners[0][2] + q.corners[2][2]) * 0.5;
      dashed |= plane_distance(mx, mz, p.x, p.y) < 18.75;
    }
    EXPECT_TRUE(dashed) << s;
  }
  // The side road's own rails keep off the main road, and the main road's off
  // the side road.
  expect_rails_off(std::span(route.rails).first(248), playtest::main_road_stations(k, k + 2),
                   "side road rails");
  expect_rails_off(std::span(route.rails).subspan(248), stations, "main road rails");
  // On the main road nothing is added.
  EXPECT_TRUE(playtest::bypassed_main_stations(r.network->source, {300.0, k, 0}).empty());
}

// A crossing at the origin where a road bends slightly on its way through and
// a street leaves it on the inside of the bend.
road::AuthoredGraph bent_crossing() {
  road::AuthoredGraph g;
  const double hw = 8.0;
  const double heads[] = {0.0, kPi - 0.2, kPi / 2.0};
  g.junctions = {{0.0, 0.0, 3u}};
  for (std::uint64_t i = 0; i < 3; ++i) {
    const double h = heads[i];
    road::RouteEdge out;
    out.pieces = {{0.0, 120.0, 0.0, h, 0.0, 0.0}};
    out.from = 0;
    out.to = i + 1;
    out.half_width = hw;
    out.length = 120.0;
    out.kind = 1;
    road::RouteEdge back = out;
    back.pieces = {{0.0, 120.0, 0.0, h + kPi, 120.0 * std::cos(h), 120.0 * std::sin(h)}};
    back.from = i + 1;
    back.to = 0;
    g.edges.push_back(out);
    g.edges.push_back(back);
    g.junctions.push_back({120.0 * std::cos(h), 120.0 * std::sin(h), 1u});
  }
  g.outgoing = {{0, 2, 4}, {1}, {3}, {5}};
  return g;
}

TEST(JunctionCaps, CoverTheWedgeBetweenTheStreetsEnds) {
  const road::AuthoredGraph g = bent_crossing();
  std::vector<RoadQuad> streets;
  for (const auto& l : playtest::authored_street_stations(g, 0.0, 0.0)) {
    const auto q = playtest::route_strip_quads(l, 0.5);
    streets.insert(streets.end(), q.begin(), q.end());
  }
  const std::vector<RoadQuad> caps = playtest::authored_junction_caps(g, 0.0, 0.0, 0.5);
  ASSERT_FALSE(caps.empty());
  for (const RoadQuad& q : caps) {
    for (const Corner& c : q.corners) EXPECT_FLOAT_EQ(c[1], 0.58f);
  }
  // On the outside of the bend the square ends leave a wedge of ground.
  EXPECT_FALSE(any_covers(streets, -0.5, -6.0));
  EXPECT_TRUE(any_covers(caps, -0.5, -6.0));
  // Every point nearer the crossing than the half width is road.
  for (int i = 0; i < 64; ++i) {
    const double a = 2.0 * kPi * i / 64.0;
    for (double radius : {1.0, 4.0, 7.5}) {
      const double x = radius * std::cos(a), z = radius * std::sin(a);
      EXPECT_TRUE(any_covers(streets, x, z) || any_covers(caps, x, z)) << x << ", " << z;
    }
  }
  // Nothing is capped far from the crossing or where only two roads meet.
  EXPECT_TRUE(playtest::authored_junction_caps(g, 5000.0, 0.0, 0.0).empty());
  road::AuthoredGraph two = two_road_junction(0.0, 2.8, 8.0, 8.0);
  EXPECT_TRUE(playtest::authored_junction_caps(two, 0.0, 0.0, 0.0).empty());
}

TEST(JunctionCaps, BuiltInCityIsRoadAroundEveryCrossing) {
  const RacerSim r = city_racer();
  const road::AuthoredGraph& g = *r.network->source.authored_graph();
  const auto route = playtest::racer_scene_route_quads(r, nullptr, 0.0);
  size_t checked = 0;
  for (const road::AuthoredJunction& j : g.junctions) {
    if (j.degree < 3 || plane_distance(j.x, j.y, r.car.x, r.car.z) > 300.0) continue;
    ++checked;
    for (int i = 0; i < 32; ++i) {
      const double a = 2.0 * kPi * i / 32.0;
      const double x = j.x + 6.0 * std::cos(a), z = j.y + 6.0 * std::sin(a);
      EXPECT_TRUE(any_covers(route.strip, x, z)) << j.x << ", " << j.y << " at " << a;
    }
  }
  EXPECT_GT(checked, 0u);
}

// Pieces folded onto each other ----------------------------------------------------

TEST(RacerRouteQuads, FoldedPiecesDrawAFewLayersNotOneAPiece) {
  // Roads folded back and forth over one unit as often as the layer rule
  // lets them (one fold more is refused): pieces a unit long, shorter than
  // the station gap of a road 6 or 10 wide.
  const struct {
    std::size_t folds;
    double width;
  } cases[] = {{55, 6.0}, {21, 10.0}};
  for (const auto& c : cases) {
    EXPECT_FALSE(road::AuthoredGraph::from_svg(sim_test::folded_spot(c.folds + 1, c.width)).ok())
        << c.folds;
    auto built = road::AuthoredGraph::from_svg(sim_test::folded_spot(c.folds, c.width));
    ASSERT_TRUE(built.ok()) << c.folds << ": " << built.error();
    RacerSim r = RacerSim::new_authored(
        1, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
    // A ground point under every fold.
    r.car.x = 10.5;
    r.car.z = 10.0 + 0.005 * static_cast<double>(c.folds);
    const auto route = playtest::racer_scene_route_quads(r, nullptr, 0.0);
    const auto layers =
        std::count_if(route.strip.begin(), route.strip.end(),
                      [&](const RoadQuad& q) { return covers(q, r.car.x, r.car.z); });
    // Drawn a quad per piece, every fold would cover the point; thinned to
    // the station gap, only the few quads where the road bends meet there.
    EXPECT_GE(layers, 1) << c.folds;
    EXPECT_LE(layers, 6) << c.folds;
  }
}

// Shallow forks --------------------------------------------------------------

// A road in from (-300, 0) to a fork at the origin, where one road runs on
// along +x and another leaves it turned by `turn`, both 800 long and 22 wide,
// each ending at a junction of its own.
road::AuthoredGraph shallow_fork(double turn) {
  using skorv_racer_sim::road_svg::Point;
  const std::vector<std::vector<Point>> roads = {
      {{-300.0, 0.0}, {0.0, 0.0}},
      {{0.0, 0.0}, {800.0, 0.0}},
      {{0.0, 0.0}, {800.0 * std::cos(turn), 800.0 * std::sin(turn)}}};
  road::AuthoredGraph g;
  g.junctions = {{-300.0, 0.0, 1},
                 {0.0, 0.0, 3},
                 {800.0, 0.0, 1},
                 {800.0 * std::cos(turn), 800.0 * std::sin(turn), 1}};
  const std::uint64_t ends[][2] = {{0, 1}, {1, 2}, {1, 3}};
  g.outgoing.resize(4);
  for (std::size_t r = 0; r < roads.size(); ++r) {
    std::vector<Point> back(roads[r].rbegin(), roads[r].rend());
    auto [forward, length] = road::polyline_pieces(roads[r]);
    auto reverse = road::polyline_pieces(back).first;
    g.outgoing[ends[r][0]].push_back(g.edges.size());
    g.edges.push_back({std::move(forward), ends[r][0], ends[r][1], 11.0, length, 0});
    g.outgoing[ends[r][1]].push_back(g.edges.size());
    g.edges.push_back({std::move(reverse), ends[r][1], ends[r][0], 11.0, length, 0});
  }
  return g;
}

// Where a road leaves another at a few degrees their carriageways overlap
// for hundreds of units past the fork: no rail stands on either anywhere
// along the overlap nor inside either band the road's edge holds a car in,
// and the inner rail starts where the two roads' rail lines meet (the bands
// parted by a car and a rail beside each), standing from there on.
TEST(RacerRouteQuads, AtAShallowForkNoRailStandsOnEitherRoad) {
  const double r = 11.0 + playtest::RAIL_SHOULDER;
  const double held = 11.0 + road::WINDOW_SHOULDER;
  for (double degrees : {3.0, 5.0, 8.0}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const double turn = degrees * kPi / 180.0;
    const road::AuthoredGraph g = shallow_fork(turn);
    // Short of that the strip between the bands is too thin for a car and a
    // rail beside each: it is open ground, with no rail.
    const double parted = (r + r * std::cos(turn)) / std::sin(turn);
    const double probe = std::min(parted, 780.0) / 2.0;
    const auto runs = playtest::authored_reach(g, probe, 0.0);
    const auto quads = playtest::authored_route_quads(g, runs, 0.85, 0.0);
    ASSERT_FALSE(quads.route.rails.empty());
    const auto to_road = [&](double x, double z) {
      double best = INFINITY;
      for (std::size_t e = 0; e < g.edges.size(); e += 2) {
        for (const road::EdgePiece& p : g.edges[e].pieces) {
          best = std::min(best, road::piece_distance(p, x, z));
        }
      }
      return best;
    };
    std::size_t standing_past = 0;
    double first_inner = INFINITY;
    for (const RoadQuad& q : quads.route.rails) {
      if (q.corners[0][1] < 0.0f) continue;
      for (int k = 0; k <= 10; ++k) {
        const double t = k / 10.0;
        const auto& c = q.corners;
        const double x = (c[0][0] + c[1][0]) * 0.5 * (1 - t) + (c[3][0] + c[2][0]) * 0.5 * t;
        const double z = (c[0][2] + c[1][2]) * 0.5 * (1 - t) + (c[3][2] + c[2][2]) * 0.5 * t;
        ASSERT_GE(to_road(x, z), held + 0.04) << "rail at " << x << ", " << z;
        // Between the two roads: an inner rail.
        if (x > 0.0 && z > 0.0 && z < x * std::tan(turn)) {
          first_inner = std::min(first_inner, x);
          standing_past += x > parted + 1.0 && x < 780.0;
        }
      }
    }
    if (parted < 780.0) {
      EXPECT_NEAR(first_inner, parted, 0.5);
      EXPECT_GT(standing_past, 0u);
    } else {
      EXPECT_EQ(first_inner, INFINITY);
    }
  }
}

}  // namespace route_quads_test
