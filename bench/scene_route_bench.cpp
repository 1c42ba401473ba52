// The route is rebuilt from the road source every frame for every view, then
// compared with the last frame's before anything is re-meshed. Both must stay
// a small part of the 2 ms a frame's scene building may take on one core.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

#include "route/route_quads.h"
#include "scene/chase_camera.h"
#include "scene/race_view.h"
#include "scene/route_props.h"
#include "scene/view_clearance.h"
#include "sim/map_spec.h"
#include "sim/racer.h"
#include "sim/road_network.h"

namespace road = skorv_racer_sim::road;
using skorv_racer_sim::racer::RacerSim;

namespace scene_route_bench {

// Map kinds by preset index: 0 the plain spine, 1 a network, 3 the city.
struct MapRacer {
  road::MapSpec map;
  RacerSim racer;
};

MapRacer racer_on(int preset) {
  road::MapSpec map = road::map_presets()[static_cast<size_t>(preset)].second;
  RacerSim r = RacerSim::new_map(61474, map);
  if (!r.network) {
    // Some way down the spine, where every point query reads the running sums.
    r.car.heading = std::numbers::pi / 2;
    r.road_window = road::RoadWindow::around(20'000.0);
  } else if (!r.on_authored()) {
    r.network->cursor = {120.0, 17, 0};
  }
  return {std::move(map), std::move(r)};
}

const char* kind_name(int preset) {
  return preset == 0 ? "spine" : preset == 3 ? "city" : "network";
}

void BM_RouteQuads(benchmark::State& state) {
  const MapRacer m = racer_on(static_cast<int>(state.range(0)));
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(playtest::racer_scene_route_quads(m.racer, &m.map, 0.0));
    benchmark::DoNotOptimize(playtest::racer_scene_centerline_quads(m.racer, 0.0));
  }
}
BENCHMARK(BM_RouteQuads)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// What an unchanged frame costs: quads, three keys and three comparisons.
void BM_UnchangedRouteFrame(benchmark::State& state) {
  const MapRacer m = racer_on(static_cast<int>(state.range(0)));
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
  const auto quads = playtest::racer_scene_route_quads(m.racer, &m.map, 0.0);
  const app::RouteKey strip = app::route_quad_bits(quads.strip, 0.0f);
  const app::RouteKey rails = app::route_quad_bits(quads.rails, 0.3f);
  const app::RouteKey dashes =
      app::route_quad_bits(playtest::racer_scene_centerline_quads(m.racer, 0.0), 0.0f);
  for (auto _ : state) {
    const auto now = playtest::racer_scene_route_quads(m.racer, &m.map, 0.0);
    const auto now_dashes = playtest::racer_scene_centerline_quads(m.racer, 0.0);
    bool same = app::same_route_key(strip, app::route_quad_bits(now.strip, 0.0f));
    same &= app::same_route_key(rails, app::route_quad_bits(now.rails, 0.3f));
    same &= app::same_route_key(dashes, app::route_quad_bits(now_dashes, 0.0f));
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_UnchangedRouteFrame)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// Re-meshing on the CPU after the road moved: strip, dashes and barriers.
void BM_RouteMeshes(benchmark::State& state) {
  const MapRacer m = racer_on(static_cast<int>(state.range(0)));
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
  const auto quads = playtest::racer_scene_route_quads(m.racer, &m.map, 0.0);
  const auto dashes = playtest::racer_scene_centerline_quads(m.racer, 0.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::route_surface_mesh(quads.strip));
    benchmark::DoNotOptimize(app::route_surface_mesh(dashes));
    benchmark::DoNotOptimize(racer_mesh::rail_barrier_strip_mesh(quads.rails, 0.3f));
  }
}
BENCHMARK(BM_RouteMeshes)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// What the rails a view draws cost it each frame on SKORV CITY: the runs
// beside the car found, every quad near the line of sight tested against it,
// the chase view and the one looking back, each with its memory.
void BM_RailsForView(benchmark::State& state) {
  MapRacer m = racer_on(3);
  app::RouteQuadsCache cache;
  app::refresh_route_quads(cache, m.racer, &m.map, 0.0);
  const app::RaceFollow follow = app::race_follow(m.racer);
  std::array<playtest::SceneViewer, 2> viewers;
  for (const bool back : {false, true}) {
    const app::RaceView view =
        app::race_view(app::racer_chase_camera(follow.car, back), 16.0 / 9.0, follow);
    playtest::SceneViewer& v = viewers[back];
    v = view.viewer;
    // The rails stand relative to their anchor; the viewer is moved there.
    for (std::array<double, 3>* p : {&v.eye, &v.car}) {
      (*p)[0] += view.frame.origin[0] - cache.anchor.x;
      (*p)[1] += view.frame.origin[1];
      (*p)[2] += view.frame.origin[2] - cache.anchor.y;
    }
  }
  std::array<playtest::RailGiveWay, 2> memory;
  std::vector<playtest::RoadQuad> scratch;
  for (auto _ : state) {
    for (std::size_t k = 0; k < 2; ++k) {
      benchmark::DoNotOptimize(playtest::rails_for_view(cache.route.rails, 0.3f, viewers[k],
                                                        memory[k], scratch, cache.route.rail_runs));
    }
  }
  state.counters["rails"] = static_cast<double>(cache.route.rails.size());
}
BENCHMARK(BM_RailsForView)->Unit(benchmark::kMicrosecond);

// The side roads' meshes of the five blocks around a fork, made when the
// racer enters a new block.
void BM_SideRoadMeshes(benchmark::State& state) {
  std::uint64_t fork = 3;
  while (!road::secret_edge(fork)) fork += 3;
  const road::RouteCursor cursor{10.0, fork, 0};
  const app::SideRoadBlocks blocks = app::side_road_blocks(fork);
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < blocks.count; ++i) {
      if (auto edge = playtest::side_road_edge(cursor, blocks.first + i)) {
        benchmark::DoNotOptimize(playtest::side_road_meshes(*edge, 0.0, 0.85));
      }
    }
  }
}
BENCHMARK(BM_SideRoadMeshes)->Unit(benchmark::kMicrosecond);

}  // namespace scene_route_bench
