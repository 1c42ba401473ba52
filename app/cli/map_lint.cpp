#include "cli/map_lint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "cli/map_preview.h"
#include "cli/result_line.h"
#include "render/png.h"
#include "services/echo_text.h"
#include "sim/graph_source.h"
#include "sim/racer.h"
#include "take/png_file.h"
#include "take/text_input.h"

namespace skorv_racer {
namespace {

namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;

// How close two stretches of road in reach of a goal may end and start and
// still be one, and how close to its edge's end a stretch counts as reaching
// it: rounding in a piece's own length and heading.
constexpr double STRETCH_JOIN = 1e-6;

// The launch heights a ramp gives at the car's cruise and boost speeds.
constexpr double CRUISE_JUMP = 7200.0;
constexpr double BOOST_JUMP = 20000.0;
constexpr double JUMP_DIVISOR = 30.0;

// Fixed decimals while the number is of a sensible size; past a billion
// (a figure no compiled map reaches) three significant digits with an
// exponent, so that one wild figure never floods the report.
std::string fixed(double v, int places) {
  char buf[64];
  if (std::fabs(v) >= 1e9 && std::isfinite(v))
    std::snprintf(buf, sizeof buf, "%.2e", v);
  else
    std::snprintf(buf, sizeof buf, "%.*f", places, v);
  return buf;
}

// One line on standard error, its control characters (from a path or the
// drawing) escaped so that the terminal shows them instead of acting on
// them.
void print_err(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const std::string shown = app::escaped(line) + "\n";
  std::fputs(shown.c_str(), stderr);
  std::fflush(stderr);
}

// One stretch of a forward edge, from and to a distance along it.
struct Stretch {
  double from, to;
  bool joined = false;  // joined to the goal junction by road inside the reach
};

// Whether a car on a road that does not meet junction j where it passes by
// can touch the goal circle around j. A car drives anywhere in its road's
// band (half width and shoulder either side of the centre line), so a road
// is in reach of the goal where its centre line comes within the goal radius
// plus that band; every such stretch must join j through road in reach (the
// roads leaving j, and on through any junction they reach without leaving
// it), or a run on it can be won there, far from j by road. `widest` is the
// graph's widest half width.
bool goal_beside_other_road(const road::AuthoredGraph& g, std::size_t j, double widest) {
  const road::AuthoredJunction& at = g.junctions[j];
  const double radius = skorv_racer_sim::racer::GOAL_RADIUS;
  const double shoulder = road::WINDOW_SHOULDER;
  const std::vector<std::uint64_t> near = g.edges_near(at.x, at.y, radius + widest + shoulder);

  // The stretches of each edge near by, in order along it.
  std::vector<std::vector<Stretch>> stretches(near.size());
  for (std::size_t n = 0; n < near.size(); ++n) {
    const road::RouteEdge& e = g.edges[near[n]];
    const double reach = radius + e.half_width + shoulder;
    for (const road::EdgePiece& p : e.pieces) {
      const double c = std::cos(p.heading), s = std::sin(p.heading);
      const double dx = at.x - p.x, dy = at.y - p.y;
      const double along = dx * c + dy * s;
      const double aside = dx * -s + dy * c;
      if (!(std::fabs(aside) <= reach)) continue;
      const double half = std::sqrt(reach * reach - aside * aside);
      const double lo = p.start + std::fmax(along - half, 0.0);
      const double hi = p.start + std::fmin(along + half, p.length);
      if (!(lo <= hi)) continue;
      std::vector<Stretch>& list = stretches[n];
      // Pieces meet end to end, so a stretch running over a bend is one.
      if (!list.empty() && lo <= list.back().to + STRETCH_JOIN) {
        list.back().to = std::fmax(list.back().to, hi);
      } else {
        list.push_back({lo, hi});
      }
    }
  }

  // Out from j along the stretches that reach an end of their edge.
  std::vector<bool> reached(g.junctions.size(), false);
  reached[j] = true;
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t n = 0; n < near.size(); ++n) {
      if (stretches[n].empty()) continue;
      const road::RouteEdge& e = g.edges[near[n]];
      Stretch& first = stretches[n].front();
      Stretch& last = stretches[n].back();
      const bool at_start = first.from <= STRETCH_JOIN;
      const bool at_end = last.to >= e.length - STRETCH_JOIN;
      // A stretch over the whole edge carries the reach on to its far end.
      const bool whole = at_start && at_end && stretches[n].size() == 1;
      if (at_start && !first.joined && reached[e.from]) {
        first.joined = true;
        if (whole) reached[e.to] = true;
        grew = true;
      }
      if (at_end && !last.joined && reached[e.to]) {
        last.joined = true;
        if (whole) reached[e.from] = true;
        grew = true;
      }
    }
  }
  for (const std::vector<Stretch>& list : stretches) {
    for (const Stretch& st : list) {
      if (!st.joined) return true;
    }
  }
  return false;
}

}  // namespace

std::string map_lint_report(const road_svg::RoadDrawing& drawing,
                            const road::AuthoredGraph& graph) {
  const std::uint64_t roads = graph.edges.size() / 2;
  const std::uint64_t drawn = drawing.roads.size();
  // A drawn path can also split into several roads at junctions on its way,
  // so the difference may go below zero; it is printed as it comes.
  const auto stubs = static_cast<std::int64_t>(drawn) - static_cast<std::int64_t>(roads);

  std::map<std::uint64_t, std::uint64_t> degrees;
  for (const road::AuthoredJunction& j : graph.junctions) ++degrees[j.degree];
  std::string degree_list;
  for (const auto& [degree, count] : degrees) {
    if (!degree_list.empty()) degree_list += ", ";
    degree_list += std::to_string(degree) + "-way " + std::to_string(count);
  }

  double narrowest = std::numeric_limits<double>::infinity();
  for (const road::RouteEdge& e : graph.edges) narrowest = std::fmin(narrowest, 2.0 * e.half_width);

  std::string report = "map-lint: OK\n";
  report += "roads: " + std::to_string(roads) + " compiled (" + std::to_string(drawn) +
            " drawn paths, " + std::to_string(stubs) + " contracted connector stubs)\n";
  report += "junctions: " + std::to_string(graph.junctions.size()) + " (" + degree_list + ")\n";
  report += "total length: " + fixed(graph.total_length, 1) + " world units\n";
  report += "narrowest road: " + fixed(narrowest, 1) + " world units wide\n";
  report += "scale: 1 svg unit = " + fixed(drawing.scale, 3) + " world units\n";
  report += "ramps: " + std::to_string(graph.ramps.size());
  for (std::size_t i = 0; i < graph.ramps.size(); ++i) {
    const road::RampSpec& r = graph.ramps[i];
    const double grade = std::fmax(r.grade, 0.0);
    report += "\n  ramp #" + std::to_string(i) + ": edge " + std::to_string(r.edge) + ", lip " +
              fixed(r.start + r.deck_length, 1) + " in, " + fixed(r.width, 1) + " wide, grade " +
              fixed(r.grade, 2) + " \xE2\x80\x94 jump " +
              fixed(CRUISE_JUMP * grade / JUMP_DIVISOR, 1) + " at cruise / " +
              fixed(BOOST_JUMP * grade / JUMP_DIVISOR, 1) + " at boost";
  }
  // The goal rule is kept as it is, but a drawing whose goal can land where
  // the run starts (a loop whose only junction is the start) is won the
  // moment it begins: the author hears of it here.
  if (graph.junctions.empty() || graph.edges.empty()) return report;
  const std::vector<std::size_t> choices = skorv_racer_sim::racer::Goal::authored_choices(graph);
  const road::AuthoredJunction& start =
      graph.junctions[static_cast<std::size_t>(graph.south_ring_start().first)];
  std::size_t on_start = 0;
  for (std::size_t i : choices) {
    // The goal as the run would place it on this junction, and the car at
    // the start.
    const road::AuthoredJunction& j = graph.junctions[i];
    if (skorv_racer_sim::racer::Goal{j.x, j.y}.covers(start.x, start.y)) ++on_start;
  }
  if (on_start > 0) {
    report += "\ngoal: on the start for " + std::to_string(on_start) + " of " +
              std::to_string(choices.size()) +
              " goal junctions \xE2\x80\x94 such a run is won as it begins; draw a junction "
              "farther from the start";
  }
  // Nor should the goal circle reach a road that passes the junction by: a
  // run on that road is won there, before it comes to the junction.
  double widest = 0.0;
  for (const road::RouteEdge& e : graph.edges) widest = std::fmax(widest, e.half_width);
  const auto beside =
      static_cast<std::size_t>(std::count_if(choices.begin(), choices.end(), [&](std::size_t i) {
        return goal_beside_other_road(graph, i, widest);
      }));
  if (beside > 0) {
    report += "\ngoal: beside another road for " + std::to_string(beside) + " of " +
              std::to_string(choices.size()) +
              " goal junctions \xE2\x80\x94 such a run can be won on that road without reaching "
              "the junction; draw the junction farther from roads that do not meet it";
  }
  return report;
}

int run_map_lint_files(const std::string& map_path, const std::string& preview_path) {
  // Bounded like every read of a path the user names: a FIFO, a device or a
  // file past the importer's own limit is refused rather than read forever.
  const auto text = app::read_text_file(map_path, road_svg::MAX_DRAWING_BYTES);
  if (!text) {
    print_err("map-lint: cannot read " + map_path + ": " + text.error() + "\n");
    return 2;
  }
  const auto drawing = road_svg::parse_road_svg(*text);
  if (!drawing) {
    print_err("map-lint: " + drawing.error().to_string() + "\n");
    return 1;
  }
  const auto graph = road::AuthoredGraph::build(*drawing);
  if (!graph) {
    print_err("map-lint: " + graph.error().to_string() + "\n");
    return 1;
  }
  const std::string report = map_lint_report(*drawing, *graph) + "\n";
  put_out(report);

  const render_gpu::RgbaImage preview = map_preview::render_preview(*graph);
  // The preview's folder must exist: it is not made here.
  if (auto why = app::write_png_file(preview, preview_path)) {
    print_err("map-lint: preview write failed: " + *why + "\n");
    return 2;
  }
  put_out("preview: " + app::escaped(preview_path) + " (" + std::to_string(preview.width) + "x" +
          std::to_string(preview.height) + ")\n");
  return 0;
}

int run_map_lint(const Args& args) {
  const std::optional<std::string> map_path = arg_after(args, "--map-lint");
  if (!map_path) {
    print_err("usage: --map-lint <map.svg> [out.png]\n");
    return 2;
  }
  // The preview is the argument right after map.svg, unless it is a flag.
  std::string preview = MAP_LINT_DEFAULT_PREVIEW;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--map-lint") continue;
    if (i + 2 < args.size()) {
      const std::string& next = args[i + 2];
      if (!(next.size() >= 2 && next.compare(0, 2, "--") == 0)) preview = next;
    }
    break;
  }
  return run_map_lint_files(*map_path, preview);
}

}  // namespace skorv_racer
