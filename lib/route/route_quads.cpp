#include "route/route_quads.h"

#include "route/drawn_edge.h"
#include "route/quad_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "sim/plane_distance.h"
#include "sim/road_pose.h"
#include "sim/road_spine.h"

namespace playtest {
namespace route_quads {

namespace road = skorv_racer_sim::road;
using road::RouteStation;
using skorv_racer_sim::plane_distance;
using namespace quad_parts;

// Whether a crossing (a junction where more than two roads meet) lies within
// `reach` of the point.
bool near_crossing(std::span<const road::AuthoredJunction> junctions, double x, double y,
                   double reach) {
  for (const road::AuthoredJunction& j : junctions) {
    if (j.degree > 2 && plane_distance(j.x, j.y, x, y) <= reach) return true;
  }
  return false;
}

// Stations placed relative to the anchor, in double.
std::vector<RouteStation> from_anchor(std::vector<RouteStation> stations, road::PlanePoint anchor) {
  for (RouteStation& s : stations) {
    s.x -= anchor.x;
    s.y -= anchor.y;
  }
  return stations;
}

// The distances of the plain spine's strip and dash stations: four per window
// segment, 18.75 apart from its start.
double spine_station_distance(const road::RoadSegment& seg, int k) {
  return seg.start_distance + SAMPLE_STEP * static_cast<double>(k);
}

RouteStation spine_station(double s, double half_width) {
  const road::RoadPose p = road::spine_point(std::max(s, 0.0));
  return {p.x, p.y, p.heading, half_width};
}

// Whether the plain spine's window starts at the road's very start, where
// the road behind it is drawn straight back.
bool spine_window_at_start(const road::RoadWindow& window) {
  return !window.segments.empty() && !(window.segments.front().start_distance > 0.0);
}

// Whether a ground point stands on a road's carriageway: nearer its centre
// line than its half width plus the shoulder, less a hair so that a rail
// running on along the same road's own rail line (where one road continues
// another) never counts as on it.
struct Carriageway {
  std::span<const RouteStation> stations;
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;

  explicit Carriageway(std::span<const RouteStation> s) : stations(s) {
    bool first = true;
    for (const RouteStation& st : s) {
      const double g = st.half_width + RAIL_SHOULDER;
      if (first || st.x - g < min_x) min_x = st.x - g;
      if (first || st.y - g < min_y) min_y = st.y - g;
      if (first || st.x + g > max_x) max_x = st.x + g;
      if (first || st.y + g > max_y) max_y = st.y + g;
      first = false;
    }
  }

  bool holds(double px, double py) const {
    constexpr double kHair = 0.01;
    if (stations.size() < 2) return false;
    if (!(px >= min_x && px <= max_x && py >= min_y && py <= max_y)) return false;
    for (size_t i = 0; i + 1 < stations.size(); ++i) {
      const RouteStation& a = stations[i];
      const RouteStation& b = stations[i + 1];
      const double ga = a.half_width + RAIL_SHOULDER;
      const double gb = b.half_width + RAIL_SHOULDER;
      const double reach = std::max(ga, gb);
      const double dx = b.x - a.x, dy = b.y - a.y;
      // Cheap box test first: most pieces lie far from the point.
      if (px < std::min(a.x, b.x) - reach || px > std::max(a.x, b.x) + reach ||
          py < std::min(a.y, b.y) - reach || py > std::max(a.y, b.y) + reach) {
        continue;
      }
      const double len2 = dx * dx + dy * dy;
      double u = len2 > 0.0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
      u = std::clamp(u, 0.0, 1.0);
      const double g = ga + (gb - ga) * u;
      if (plane_distance(a.x + dx * u, a.y + dy * u, px, py) < g - kHair) return true;
    }
    return false;
  }
};

Corner lerp_corner(const Corner& a, const Corner& b, double t) {
  Corner c;
  for (size_t k = 0; k < 3; ++k) {
    c[k] = static_cast<float>(a[k] + (static_cast<double>(b[k]) - a[k]) * t);
  }
  return c;
}

// The rail's centre line at a fraction t of its quad: corners 0 and 1 lie
// across it at the near end, 3 and 2 at the far end.
std::pair<double, double> rail_centre(const RoadQuad& q, double t) {
  const auto& c = q.corners;
  const double x0 = (static_cast<double>(c[0][0]) + c[1][0]) * 0.5;
  const double z0 = (static_cast<double>(c[0][2]) + c[1][2]) * 0.5;
  const double x1 = (static_cast<double>(c[3][0]) + c[2][0]) * 0.5;
  const double z1 = (static_cast<double>(c[3][2]) + c[2][2]) * 0.5;
  return {x0 + (x1 - x0) * t, z0 + (z1 - z0) * t};
}

bool rail_on(const Carriageway& other, const RoadQuad& q, double t) {
  const auto [x, z] = rail_centre(q, t);
  return other.holds(x, z);
}

void append_quads(std::vector<RoadQuad>& to, const std::vector<RoadQuad>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// The crossings (junctions where more than two roads meet) that may lie
// within the junction clearance of any of the stations: the few that the
// per-station test then has to look at.
std::vector<road::AuthoredJunction> crossings_beside(
    std::span<const road::AuthoredJunction> junctions,
    std::span<const std::vector<RouteStation>> lists) {
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
  bool any = false;
  for (const std::vector<RouteStation>& list : lists) {
    for (const RouteStation& st : list) {
      if (!any || st.x < min_x) min_x = st.x;
      if (!any || st.y < min_y) min_y = st.y;
      if (!any || st.x > max_x) max_x = st.x;
      if (!any || st.y > max_y) max_y = st.y;
      any = true;
    }
  }
  std::vector<road::AuthoredJunction> out;
  if (!any) return out;
  // A station that is not a number passes every test of its own; keep the
  // crossings whole for it.
  const bool boxed =
      std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
  const double pad = JUNCTION_CLEARANCE + 1.0;
  for (const road::AuthoredJunction& j : junctions) {
    if (j.degree <= 2) continue;
    if (boxed &&
        !(j.x >= min_x - pad && j.x <= max_x + pad && j.y >= min_y - pad && j.y <= max_y + pad)) {
      continue;
    }
    out.push_back(j);
  }
  return out;
}

// How far the rail on one side (+1 left, -1 right) of the interval from
// station a to b must stand out from the chord between the stations' own
// rail points so that it lies nowhere inside the road's edge. The edge holds
// a car by the nearest station's heading: along each station's tangent, up
// to about halfway to the next station. Where the heading turns between
// stations, the chord drifts inside one station's tangent or the other's,
// most at its middle (by a fraction of a unit at the generated roads'
// bends); on a straight it drifts nowhere.
double bend_gap(const RouteStation& a, const RouteStation& b, double side) {
  // The drift of the chord at either station's own rail offset, so that a
  // change of width (the rail tapering between stations) counts for none.
  const auto inside = [&](const RouteStation& s) {
    const double g = s.half_width + RAIL_SHOULDER;
    const road::PlanePoint pa = beside(a, side * g);
    const road::PlanePoint pb = beside(b, side * g);
    const double mx = (pa.x + pb.x) * 0.5, my = (pa.y + pb.y) * 0.5;
    const double lateral = (mx - s.x) * -std::sin(s.heading) + (my - s.y) * std::cos(s.heading);
    return g - side * lateral;
  };
  const double gap = std::fmax(inside(a), inside(b));
  return gap > 1e-9 ? gap : 0.0;
}

// How far each station's rails stand out from the shoulder's outer edge,
// left and right.
using StandOut = std::array<double, 2>;

// The left and right rail quads of the interval from station a to b, each
// 0.7 wide around the shoulder's outer edge (stood out from it by `out_a` at
// a and `out_b` at b), square to each station's heading.
void push_rail_pair(std::vector<RoadQuad>& quads, const RouteStation& a, const RouteStation& b,
                    float h, const StandOut& out_a = {}, const StandOut& out_b = {}) {
  const double la = a.half_width + RAIL_SHOULDER + out_a[0];
  const double lb = b.half_width + RAIL_SHOULDER + out_b[0];
  const double ra = a.half_width + RAIL_SHOULDER + out_a[1];
  const double rb = b.half_width + RAIL_SHOULDER + out_b[1];
  quads.push_back(
      {{corner(beside(a, la + RAIL_HALF_WIDTH), h), corner(beside(a, la - RAIL_HALF_WIDTH), h),
        corner(beside(b, lb - RAIL_HALF_WIDTH), h), corner(beside(b, lb + RAIL_HALF_WIDTH), h)}});
  quads.push_back({{corner(beside(a, -(ra - RAIL_HALF_WIDTH)), h),
                    corner(beside(a, -(ra + RAIL_HALF_WIDTH)), h),
                    corner(beside(b, -(rb + RAIL_HALF_WIDTH)), h),
                    corner(beside(b, -(rb - RAIL_HALF_WIDTH)), h)}});
}

// Two rail quads per station interval, the left rail first, square to the
// stations' headings and stood out on a bend as far as the chord between
// stations would drift inside either station's tangent.
std::vector<RoadQuad> rail_quads(std::span<const RouteStation> stations, double base,
                                 double rail_height) {
  std::vector<RoadQuad> quads;
  if (stations.size() < 2) return quads;
  quads.reserve(2 * (stations.size() - 1));
  const float h = static_cast<float>(base + rail_height);
  // Each station stands its rails out as far as either interval beside it
  // needs, so that neighbouring rails still meet end to end.
  std::vector<StandOut> out(stations.size(), StandOut{});
  for (size_t i = 0; i + 1 < stations.size(); ++i) {
    for (size_t side : {size_t{0}, size_t{1}}) {
      const double gap = bend_gap(stations[i], stations[i + 1], side == 0 ? 1.0 : -1.0);
      out[i][side] = std::fmax(out[i][side], gap);
      out[i + 1][side] = std::fmax(out[i + 1][side], gap);
    }
  }
  for (size_t i = 0; i + 1 < stations.size(); ++i) {
    push_rail_pair(quads, stations[i], stations[i + 1], h, out[i], out[i + 1]);
  }
  return quads;
}

}  // namespace route_quads

using namespace route_quads;

std::vector<RoadQuad> route_strip_quads(std::span<const RouteStation> stations, double base) {
  std::vector<RoadQuad> quads;
  if (stations.size() < 2) return quads;
  quads.reserve(stations.size() - 1);
  const float h = static_cast<float>(base + STRIP_LIFT);
  for (size_t i = 0; i + 1 < stations.size(); ++i) {
    const RouteStation& a = stations[i];
    const RouteStation& b = stations[i + 1];
    quads.push_back({{corner(beside(a, a.half_width), h), corner(beside(a, -a.half_width), h),
                      corner(beside(b, -b.half_width), h), corner(beside(b, b.half_width), h)}});
  }
  return quads;
}

std::vector<RoadQuad> route_rail_quads(std::span<const RouteStation> stations, double base,
                                       double rail_height) {
  return rail_quads(stations, base, rail_height);
}

std::vector<RoadQuad> route_centerline_dash_quads(
    std::span<const RouteStation> stations,
    std::optional<std::span<const road::AuthoredJunction>> junctions, double base) {
  std::vector<RoadQuad> quads;
  if (stations.size() < 2) return quads;
  quads.reserve(stations.size() - 1);
  const float h = static_cast<float>(base + STRIP_LIFT + DASH_LIFT);
  for (size_t i = 0; i + 1 < stations.size(); ++i) {
    const RouteStation& p0 = stations[i];
    const RouteStation& p1 = stations[i + 1];
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    const double g = std::sqrt(dx * dx + dy * dy);
    if (!(g >= 1e-9)) continue;
    if (junctions &&
        near_crossing(*junctions, p0.x + dx * 0.5, p0.y + dy * 0.5, JUNCTION_CLEARANCE)) {
      continue;
    }
    const double half = std::min(g * 0.5, DASH_MAX_LENGTH) * 0.5 / g;
    const double nx = -dy / g * DASH_HALF_WIDTH;
    const double ny = dx / g * DASH_HALF_WIDTH;
    const double t0 = 0.5 - half;
    const double t1 = 0.5 + half;
    const road::PlanePoint a{p0.x + dx * t0, p0.y + dy * t0};
    const road::PlanePoint b{p0.x + dx * t1, p0.y + dy * t1};
    quads.push_back({{corner({a.x + nx, a.y + ny}, h), corner({a.x - nx, a.y - ny}, h),
                      corner({b.x - nx, b.y - ny}, h), corner({b.x + nx, b.y + ny}, h)}});
  }
  return quads;
}

void ClearedRails::add(const ClearedRails& more, std::size_t offset) {
  const auto merge = [offset](std::vector<std::size_t>& into,
                              const std::vector<std::size_t>& from) {
    for (const std::size_t i : from) into.push_back(offset + i);
    std::sort(into.begin(), into.end());
  };
  merge(sunk, more.sunk);
  merge(cut_near, more.cut_near);
  merge(cut_far, more.cut_far);
}

ClearedRails clear_rails_over(std::span<RoadQuad> rails, std::span<const RouteStation> other) {
  ClearedRails cleared;
  const Carriageway carriageway(other);
  if (other.size() < 2) return cleared;
  for (std::size_t i = 0; i < rails.size(); ++i) {
    RoadQuad& q = rails[i];
    const bool near_on = rail_on(carriageway, q, 0.0);
    const bool far_on = rail_on(carriageway, q, 1.0);
    if (!near_on && !far_on) continue;
    if (near_on && far_on) {
      sink(q);
      cleared.sunk.push_back(i);
      continue;
    }
    // Halve toward the point where the rail leaves the other road.
    double in = near_on ? 0.0 : 1.0;
    double out = near_on ? 1.0 : 0.0;
    for (int k = 0; k < 24; ++k) {
      const double mid = (in + out) * 0.5;
      (rail_on(carriageway, q, mid) ? in : out) = mid;
    }
    const RoadQuad was = q;
    const auto& c = was.corners;
    if (near_on) {
      q.corners[0] = lerp_corner(c[0], c[3], out);
      q.corners[1] = lerp_corner(c[1], c[2], out);
      cleared.cut_near.push_back(i);
    } else {
      q.corners[3] = lerp_corner(c[0], c[3], out);
      q.corners[2] = lerp_corner(c[1], c[2], out);
      cleared.cut_far.push_back(i);
    }
  }
  return cleared;
}

std::vector<RailRun> paired_rail_runs(std::size_t first, std::size_t quads,
                                      const ClearedRails& cleared) {
  const auto in = [](const std::vector<std::size_t>& list, std::size_t i) {
    return std::binary_search(list.begin(), list.end(), i);
  };
  std::vector<RailRun> runs;
  for (std::size_t side = 0; side < 2; ++side) {
    RailRun run{.first = first + side, .count = 0, .stride = 2};
    const auto close = [&](std::size_t next) {
      if (run.count > 0) runs.push_back(run);
      run = {.first = next, .count = 0, .stride = 2};
    };
    for (std::size_t i = first + side; i < first + quads; i += 2) {
      if (in(cleared.sunk, i)) {
        close(i + 2);
        continue;
      }
      if (in(cleared.cut_near, i)) close(i);
      ++run.count;
      if (in(cleared.cut_far, i)) close(i + 2);
    }
    close(first + quads);
  }
  return runs;
}

std::optional<double> route_rail_height(const road::MapSpec* map) {
  if (!map) return GUARD_RAIL_HEIGHT;
  const road::MapSpec normal = map->normalized();
  if (normal.style == "curb") return CURB_RAIL_HEIGHT;
  if (normal.style == "guard") return GUARD_RAIL_HEIGHT;
  return std::nullopt;
}

namespace {

// The station lists of the runs in reach and the crossings beside them,
// both taken to the anchor.
struct AuthoredLists {
  std::vector<std::vector<RouteStation>> lists;
  std::vector<road::AuthoredJunction> crossings;
};

AuthoredLists authored_lists(const road::AuthoredGraph& graph, std::span<const PieceRun> runs,
                             road::PlanePoint anchor) {
  AuthoredLists out{authored_street_stations(graph, runs), {}};
  out.crossings = crossings_beside(graph.junctions, out.lists);
  for (std::vector<RouteStation>& list : out.lists) list = from_anchor(std::move(list), anchor);
  for (road::AuthoredJunction& j : out.crossings) {
    j.x -= anchor.x;
    j.y -= anchor.y;
  }
  return out;
}

std::vector<RoadQuad> authored_dashes(const AuthoredLists& in, double base) {
  std::vector<RoadQuad> out;
  for (const std::vector<RouteStation>& stations : in.lists) {
    append_quads(out, route_centerline_dash_quads(stations, in.crossings, base));
  }
  return out;
}

}  // namespace

RouteQuads racer_scene_route_quads(const skorv_racer_sim::racer::RacerSim& racer,
                                   const road::MapSpec* map, double base, road::PlanePoint anchor) {
  const std::optional<double> rail_height = route_rail_height(map);
  RouteQuads out;
  if (!racer.network) {
    // The plain spine: four quads per window segment, no rails whatever the
    // style.
    const road::RoadWindow& window = racer.road_window;
    const float h = static_cast<float>(base + STRIP_LIFT);
    const double hw = window.half_width;
    out.strip.reserve(window.segments.size() * 4 + ROAD_BEHIND_START_STATIONS);
    const auto quad = [&](const RouteStation& a, const RouteStation& b) {
      out.strip.push_back({{corner(beside(a, hw), h), corner(beside(a, -hw), h),
                            corner(beside(b, -hw), h), corner(beside(b, hw), h)}});
    };
    const auto at = [&](double s) { return from_anchor({spine_station(s, hw)}, anchor)[0]; };
    if (spine_window_at_start(window)) {
      std::vector<RouteStation> behind = stations_behind_start(spine_station(0.0, hw));
      behind.push_back(spine_station(0.0, hw));
      behind = from_anchor(std::move(behind), anchor);
      for (std::size_t i = 0; i + 1 < behind.size(); ++i) quad(behind[i], behind[i + 1]);
    }
    for (const road::RoadSegment& seg : window.segments) {
      for (int k = 0; k < 4; ++k) {
        quad(at(spine_station_distance(seg, k)), at(spine_station_distance(seg, k + 1)));
      }
    }
    return out;
  }

  const road::GraphSource& source = racer.network->source;
  if (source.is_authored()) {
    const road::AuthoredGraph& graph = *source.authored_graph();
    return authored_route_quads(graph, authored_reach(graph, racer.car.x, racer.car.z), rail_height,
                                base, anchor)
        .route;
  }

  const road::RouteCursor& cursor = racer.network->cursor;
  const std::vector<RouteStation> stations =
      from_anchor(racer_draw_stations(source, cursor), anchor);
  // On a side road the main road it bypasses stays in view beside it.
  const std::vector<RouteStation> bypassed =
      from_anchor(bypassed_main_stations(source, cursor), anchor);
  out.strip = route_strip_quads(stations, base);
  append_quads(out.strip, route_strip_quads(bypassed, base));
  if (!rail_height) return out;
  out.rails = route_rail_quads(stations, base, *rail_height);
  std::vector<RoadQuad> bypassed_rails = route_rail_quads(bypassed, base, *rail_height);
  ClearedRails cleared;
  // The rails stand by a ramp as anywhere: the road's edge holds the car
  // there too, in the air as on the ground, and the wedge stops at the
  // road's edges, inside the rails.
  // Where a side road leaves or rejoins, neither road's rail may stand across
  // the other's carriageway: each starts where it leaves the other.
  for (const std::vector<RouteStation>& side : nearby_side_road_stations(source, cursor)) {
    cleared.add(clear_rails_over(out.rails, from_anchor(side, anchor)));
  }
  const std::size_t own = out.rails.size();
  if (!bypassed.empty()) {
    cleared.add(clear_rails_over(out.rails, bypassed));
    cleared.add(clear_rails_over(bypassed_rails, stations), own);
    append_quads(out.rails, bypassed_rails);
  }
  out.rail_runs = paired_rail_runs(0, own, cleared);
  for (const RailRun& run : paired_rail_runs(own, out.rails.size() - own, cleared)) {
    out.rail_runs.push_back(run);
  }
  return out;
}

std::vector<RoadQuad> racer_scene_centerline_quads(const skorv_racer_sim::racer::RacerSim& racer,
                                                   double base, road::PlanePoint anchor) {
  if (!racer.network) {
    const road::RoadWindow& window = racer.road_window;
    std::vector<RouteStation> stations;
    stations.reserve(window.segments.size() * 4 + 1 + ROAD_BEHIND_START_STATIONS);
    if (spine_window_at_start(window)) {
      stations = stations_behind_start(spine_station(0.0, window.half_width));
    }
    for (const road::RoadSegment& seg : window.segments) {
      for (int k = 0; k < 4; ++k) {
        stations.push_back(spine_station(spine_station_distance(seg, k), window.half_width));
      }
    }
    if (!window.segments.empty()) {
      stations.push_back(spine_station(window.segments.back().start_distance + road::SEGMENT_LENGTH,
                                       window.half_width));
    }
    return route_centerline_dash_quads(from_anchor(std::move(stations), anchor), std::nullopt,
                                       base);
  }
  const road::GraphSource& source = racer.network->source;
  if (source.is_authored()) {
    // Only the dashes: the edge is not built for them.
    const road::AuthoredGraph& graph = *source.authored_graph();
    return authored_dashes(
        authored_lists(graph, authored_reach(graph, racer.car.x, racer.car.z), anchor), base);
  }
  std::vector<RoadQuad> out = route_centerline_dash_quads(
      from_anchor(racer_draw_stations(source, racer.network->cursor), anchor), std::nullopt, base);
  append_quads(out, route_centerline_dash_quads(
                        from_anchor(bypassed_main_stations(source, racer.network->cursor), anchor),
                        std::nullopt, base));
  return out;
}

AuthoredRouteQuads authored_route_quads(const road::AuthoredGraph& graph,
                                        std::span<const PieceRun> runs,
                                        std::optional<double> rail_height, double base,
                                        road::PlanePoint anchor) {
  AuthoredRouteQuads out;
  const AuthoredLists in = authored_lists(graph, runs, anchor);
  const std::vector<std::vector<RouteStation>>& lists = in.lists;
  out.dashes = authored_dashes(in, base);
  // The asphalt, the ground round the outsides of corners and the rails, all
  // from the shape the road's edge holds a car by.
  DrawnEdge edge = drawn_edge(graph, runs, lists, rail_height, base, anchor);
  out.route.strip = std::move(edge.strip);
  out.route.rails = std::move(edge.rails);
  out.route.rail_runs = std::move(edge.runs);
  // Crossings get a cap over the streets' square ends, so that no wedge of
  // ground shows between them.
  append_quads(out.route.strip, authored_junction_caps(graph, runs, base, anchor));
  return out;
}

}  // namespace playtest
