// A drawn road's edge in reach is built again whenever the reach changes, its
// rails cut where another band comes nearer than their line. A rail no other
// band comes near stands whole at once; a rail beside another road is
// sampled and its standing stretches' ends found by halving, one quad each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "route/route_quads.h"
#include "route/route_stations.h"
#include "sim/authored_graph.h"
#include "sim/tests/hand_drawn.h"

namespace road = skorv_racer_sim::road;

namespace drawn_edge_bench {

// Two rectangular loops 20 wide, 1,800 long, their near sides `apart` (centre
// to centre) for the whole length, joined far from there.
std::shared_ptr<const road::AuthoredGraph> side_by_side(double apart) {
  const double d = apart;
  const double points[][4] = {{0, 0, 1800, 0},
                              {1800, 0, 1800, -500},
                              {1800, -500, 0, -500},
                              {0, -500, 0, 0},
                              {0, d, 1800, d},
                              {1800, d, 1800, d + 500},
                              {1800, d + 500, 0, d + 500},
                              {0, d + 500, 0, d},
                              {1800, -500, 2200, -500},
                              {2200, -500, 2200, d + 500},
                              {2200, d + 500, 1800, d + 500}};
  std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-3000 -3000 6000 6000">)"
      R"(<line id="scale:100" x1="0" y1="2990" x2="100" y2="2990" stroke-width="2"/>)";
  for (const auto& p : points) {
    char path[160];
    std::snprintf(path, sizeof path,
                  R"(<path class="ring" d="M %.3f,%.3f L %.3f,%.3f" stroke-width="20"/>)", p[0],
                  p[1], p[2], p[3]);
    svg += path;
  }
  svg += "</svg>";
  auto g = road::AuthoredGraph::from_svg(svg);
  if (!g.ok()) return nullptr;
  return std::make_shared<const road::AuthoredGraph>(std::move(g).value());
}

// The edge in reach of the middle of the long sides: 28 apart the strip
// between the roads is too thin for a rail and none stands there, 30 apart
// both rails stand in it, each beside the other road, 200 apart every rail
// stands alone.
void BM_DrawnEdgeInReach(benchmark::State& state) {
  const double apart = static_cast<double>(state.range(0));
  const auto g = side_by_side(apart);
  if (!g) {
    state.SkipWithError("the drawing did not read");
    return;
  }
  const std::vector<playtest::PieceRun> runs = playtest::authored_reach(*g, 900.0, apart / 2.0);
  std::size_t rails = 0;
  for (auto _ : state) {
    const playtest::AuthoredRouteQuads q =
        playtest::authored_route_quads(*g, runs, playtest::GUARD_RAIL_HEIGHT, 0.0);
    rails = q.route.rails.size();
    benchmark::DoNotOptimize(q);
  }
  state.SetLabel((apart < 100.0 ? "beside a strip, " : "alone, ") + std::to_string(rails) +
                 " rails");
}
BENCHMARK(BM_DrawnEdgeInReach)->Arg(28)->Arg(30)->Arg(200)->Unit(benchmark::kMicrosecond);

// Hand-drawn lines: a freehand loop of 3,000 points 2.5 apart, a loop with
// a shaky side of points 1.5 apart, and a jagged street grid of points 3
// apart. Compiling the drawing, and the route in reach rebuilt where the
// car stands on the line (the freehand loop's west end, the shaky side's
// middle, the grid's middle crossing).
const sim_test::HandDrawing& hand_drawing(std::int64_t which) {
  static const sim_test::HandDrawing drawings[] = {
      {"freehand loop", sim_test::freehand_loop(3000)},
      {"shaky side", sim_test::jittered_loop(1.5, 0.5, 0.0, 0.0, sim_test::HAND_FOLDED_WIDTH)},
      {"jagged streets", sim_test::jagged_streets(3, 160.0, 3.0, 1.0)}};
  return drawings[which];
}

void BM_HandDrawnCompile(benchmark::State& state) {
  const sim_test::HandDrawing& d = hand_drawing(state.range(0));
  std::size_t pieces = 0;
  for (auto _ : state) {
    auto g = road::AuthoredGraph::from_svg(d.svg);
    if (!g.ok()) {
      state.SkipWithError("the drawing did not read");
      return;
    }
    pieces = g->edges.front().pieces.size();
    benchmark::DoNotOptimize(g);
  }
  state.SetLabel(d.name + ", " + std::to_string(pieces) + " pieces on its first road");
}
BENCHMARK(BM_HandDrawnCompile)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_HandDrawnRouteInReach(benchmark::State& state) {
  const sim_test::HandDrawing& d = hand_drawing(state.range(0));
  auto built = road::AuthoredGraph::from_svg(d.svg);
  if (!built.ok()) {
    state.SkipWithError("the drawing did not read");
    return;
  }
  const road::AuthoredGraph g = std::move(built).value();
  const road::PlanePoint at = state.range(0) == 0
                                  ? road::PlanePoint{g.edges[0].pieces[0].x, g.edges[0].pieces[0].y}
                              : state.range(0) == 1 ? road::PlanePoint{200.0, 0.0}
                                                    : road::PlanePoint{160.0, 160.0};
  std::size_t rails = 0;
  for (auto _ : state) {
    const std::vector<playtest::PieceRun> runs = playtest::authored_reach(g, at.x, at.y);
    const playtest::AuthoredRouteQuads q =
        playtest::authored_route_quads(g, runs, playtest::GUARD_RAIL_HEIGHT, 0.0, at);
    rails = q.route.rails.size();
    benchmark::DoNotOptimize(q);
  }
  state.SetLabel(d.name + ", " + std::to_string(rails) + " rails");
}
BENCHMARK(BM_HandDrawnRouteInReach)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace drawn_edge_bench
