// Scene building for one drawn frame of a race at the top heat, on each map
// kind: the route rebuilt and compared with the last frame's, every pooled
// scenery prop selected and posed, every car restaged. The pools live on
// CPU-only uniform chunks, so the time is scene building alone, without the
// driver; the aim is well under 2 ms a frame on one core. Then the whole
// off-screen frame (device, props, render and readback) of a menu tile.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "render/prop.h"
#include "render/uniform_arena.h"
#include "route/route_quads.h"
#include "scene/buildings.h"
#include "scene/car_mesh.h"
#include "scene/car_props.h"
#include "scene/race_picture.h"
#include "scene/race_poses.h"
#include "scene/route_props.h"
#include "scene/scene_poses.h"
#include "scene/scenery.h"
#include "scene/tests/racer_run.h"
#include "sim/racer.h"

namespace scene_bench {

namespace road = skorv_racer_sim::road;
using render_gpu::renderer::CameraUniform;
using render_gpu::renderer::Chunk;
using render_gpu::renderer::Prop;
using render_gpu::renderer::UniformSlot;
using skorv_racer_sim::racer::RacerSim;

// Props whose uniform slots stage into CPU-only chunks, as a race state's
// would, but with no GPU buffer behind them.
class CpuProps {
 public:
  // Each of the n default props gets its own slot from take(). Slots come out consecutively within
  // a chunk, and a fresh chunk starts whenever the current one is full.
  std::vector<Prop> make(std::size_t n) {
    std::vector<Prop> props(n);
    for (Prop& p : props) p.slot = take();
    return props;
  }

 private:
  // Opens a new chunk when there is none yet or when next_ has reached kSlotsPerChunk. The new
  // chunk has stride 512 and a zero-filled staging buffer of kSlotsPerChunk * 512 entries, and
  // numbering restarts at 0.
  UniformSlot take() {
    if (!chunk_ || next_ == render_gpu::renderer::kSlotsPerChunk) {
      chunk_ = std::make_shared<Chunk>();
      chunk_->stride = 512;
      chunk_->state.staging.assign(render_gpu::renderer::kSlotsPerChunk * 512, 0);
      next_ = 0;
    }
    return UniformSlot(chunk_, next_++);
  }

  // The chunk being filled, replaced once all its slots are handed out.
  std::shared_ptr<Chunk> chunk_;
  // Index of the next free slot in chunk_.
  std::uint64_t next_ = 0;
};

// Labels for preset indices 0 to 3, the same range that DenseRange(0, 3) passes to every benchmark
// below.
const char* kind_name(std::size_t preset) {
  static const char* names[] = {"spine", "network", "city network", "authored city"};
  return names[preset];
}

// One benchmark's fixed world: the map and racer, the prop pools and car part sets on cpu's
// chunks, and the route keys taken when it was built.
struct RaceScene {
  RaceScene(road::MapSpec m, RacerSim r) : map(std::move(m)), racer(std::move(r)) {}

  road::MapSpec map;
  RacerSim racer;
  CpuProps cpu;
  std::vector<Prop> obstacles, dressing, billboards, midground, buildings, furniture;
  std::vector<app::RacerCarProps> cars;  // player, 5 cops, 8 crashed cops
  // Bit keys of the strip, rail and centre-line quads at construction, which scene_frame compares
  // each frame's route against.
  app::RouteKey strip_key, rail_key, dash_key;
};

// Pools are sized by map kind. Billboards exist only on graph maps, midground only on graph maps
// that are not authored, and buildings and furniture only on graph maps with building_density
// above 0. Every other pool is made empty.
std::unique_ptr<RaceScene> race_scene(std::size_t preset) {
  auto s = std::make_unique<RaceScene>(
      scene_test::preset_map(preset),
      scene_test::with_crashed_cop_ahead(scene_test::run_on_map(preset, 1200, true)));
  const bool graph = s->racer.network.has_value();
  const bool buildings = graph && s->map.building_density > 0.0;
  s->obstacles = s->cpu.make(playtest::OBSTACLE_POOL);
  s->dressing = s->cpu.make(playtest::DRESSING_POOL);
  s->billboards = s->cpu.make(graph ? playtest::BILLBOARD_POOL : 0);
  s->midground = s->cpu.make(graph && !s->racer.on_authored() ? playtest::MIDGROUND_POOL : 0);
  s->buildings = s->cpu.make(buildings ? playtest::BUILDING_POOL : 0);
  s->furniture = s->cpu.make(buildings ? playtest::FURNITURE_POOL : 0);
  const racer_mesh::CarParts parts = racer_mesh::car_mesh({"sunburst", 1, 1, 1, 0.6});
  // Fourteen car sets of six parts each. Set 0 is the player's, and scene_frame fills sets 1 and
  // up with crashed cops, then live cops.
  for (int i = 0; i < 14; ++i) {
    app::RacerCarProps car;
    std::vector<Prop> six = s->cpu.make(6);
    for (std::size_t p = 0; p < 6; ++p) car.parts[p] = std::move(six[p]);
    car.pivots = parts.pivots;
    s->cars.push_back(std::move(car));
  }
  const double b = s->racer.car.y;
  const auto quads = playtest::racer_scene_route_quads(s->racer, &s->map, b);
  // The rail quads use 0.85f and the strip and dashes use 0.0f. scene_frame passes the same
  // values, so unchanged quads yield equal keys.
  s->strip_key = app::route_quad_bits(quads.strip, 0.0f);
  s->rail_key = app::route_quad_bits(quads.rails, 0.85f);
  s->dash_key = app::route_quad_bits(playtest::racer_scene_centerline_quads(s->racer, b), 0.0f);
  return s;
}

// One one-player frame's scene building on an unchanged road.
void scene_frame(RaceScene& s, std::vector<const Prop*>& draw) {
  // The racer never moves between calls, so the route is the same each time. The key comparison is
  // still computed in full and only kept alive through DoNotOptimize.
  const RacerSim& r = s.racer;
  const double b = r.car.y;
  const render_gpu::camera::Camera camera = scene_test::chase_camera(r);
  const double aspect = 1.0;
  // Clearing draw means it holds only this frame's props.
  draw.clear();

  const auto quads = playtest::racer_scene_route_quads(r, &s.map, b);
  const auto dashes = playtest::racer_scene_centerline_quads(r, b);
  bool same = app::same_route_key(s.strip_key, app::route_quad_bits(quads.strip, 0.0f));
  same &= app::same_route_key(s.rail_key, app::route_quad_bits(quads.rails, 0.85f));
  same &= app::same_route_key(s.dash_key, app::route_quad_bits(dashes, 0.0f));
  benchmark::DoNotOptimize(same);

  // The pool sizes are the scene's own, zero for pools this map kind lacks, so poses are chosen to
  // fit the props actually built.
  const playtest::ScenePools<std::size_t> pools{s.obstacles.size(),  s.dressing.size(),
                                                s.billboards.size(), s.midground.size(),
                                                s.buildings.size(),  s.furniture.size()};
  const playtest::RacerScenePoses poses = playtest::racer_scene_poses(r, &s.map, {}, pools, b);
  const playtest::SceneFrame frame = playtest::scene_frame(camera, aspect);
  // The pools append to draw in this order: dressing, midground, obstacles, billboards, buildings,
  // furniture.
  playtest::stage_pool_poses(s.dressing, poses.dressing, frame, draw);
  playtest::stage_pool_poses(s.midground, poses.midground, frame, draw);
  playtest::stage_pool_poses(s.obstacles, poses.obstacles, frame, draw);
  playtest::stage_pool_poses(s.billboards, poses.billboards, frame, draw);
  playtest::stage_pool_poses(s.buildings, poses.buildings, frame, draw);
  playtest::stage_pool_poses(s.furniture, poses.furniture, frame, draw);

  const auto police = racer_mesh::car_palette("police");
  // Slot 0 is kept for the player, who is staged last. With 8 crashed cops and 5 live cops, slots
  // 1 to 13 fill exactly; any cop past slot 13 is dropped by the break.
  std::size_t slot = 1;
  for (const auto& cop : r.crashed_cops) {
    if (slot >= s.cars.size()) break;
    app::stage_car_part_uniforms(frame, s.cars[slot], police[0], police[2],
                                 playtest::crashed_cop_model(cop), 0.0);
    s.cars[slot++].push_onto(draw);
  }
  for (const auto& cop : r.heat.cops) {
    if (slot >= s.cars.size()) break;
    app::stage_car_part_uniforms(
        frame, s.cars[slot], police[0], police[2],
        playtest::car_model(cop.car.x, cop.car.y, cop.car.z, cop.car.heading), 0.0);
    s.cars[slot++].push_onto(draw);
  }
  const auto paint = racer_mesh::car_palette("sunburst");
  // The player's body colour goes through hit_flash_body_color with the racer's hit_flash, while
  // cops use the police palette unchanged.
  app::stage_car_part_uniforms(frame, s.cars[0], app::hit_flash_body_color(paint[0], r.hit_flash),
                               paint[2],
                               playtest::car_model(r.car.x, r.car.y, r.car.z, r.car.heading), 0.0);
  s.cars[0].push_onto(draw);
}

// The scene is built before timing. The props counter reports draw's size after the last frame.
void BM_SceneFrame(benchmark::State& state) {
  const auto preset = static_cast<std::size_t>(state.range(0));
  std::unique_ptr<RaceScene> scene = race_scene(preset);
  state.SetLabel(kind_name(preset));
  std::vector<const Prop*> draw;
  for (auto _ : state) {
    scene_frame(*scene, draw);
    benchmark::DoNotOptimize(draw.data());
  }
  state.counters["props"] = static_cast<double>(draw.size());
}
BENCHMARK(BM_SceneFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The selection and posing alone, without route or cars.
void BM_ScenePoses(benchmark::State& state) {
  // Uses LIVE_SCENE_POOLS rather than the scene's own pool sizes, so the posing work does not
  // depend on which pools race_scene built for this map kind.
  const auto preset = static_cast<std::size_t>(state.range(0));
  std::unique_ptr<RaceScene> scene = race_scene(preset);
  state.SetLabel(kind_name(preset));
  for (auto _ : state) {
    benchmark::DoNotOptimize(playtest::racer_scene_poses(
        scene->racer, &scene->map, {}, playtest::LIVE_SCENE_POOLS, scene->racer.car.y));
  }
}
BENCHMARK(BM_ScenePoses)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// A menu tile: the whole off-screen frame at 384 x 384, device to pixels.
void BM_OffscreenFrame(benchmark::State& state) {
  // Every pass renders a whole picture. A failed result skips with its error, and a successful but
  // empty one means no GPU adapter.
  const auto preset = static_cast<std::size_t>(state.range(0));
  const road::MapSpec map = scene_test::preset_map(preset);
  const RacerSim racer = scene_test::run_on_map(preset, 1200, true);
  state.SetLabel(kind_name(preset));
  const render_gpu::camera::Camera camera = scene_test::chase_camera(racer);
  for (auto _ : state) {
    auto out = playtest::render_race_picture(racer, {"sunburst", 1, 1, 1, 0.6}, &map, std::nullopt,
                                             384, 384, camera, std::nullopt);
    if (!out.ok()) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    if (!out->has_value()) {
      state.SkipWithError("no GPU adapter");
      return;
    }
    benchmark::DoNotOptimize((**out).pixels.data());
  }
}
// Real time is used because each pass includes device work and readback, not only CPU time on this
// thread.
BENCHMARK(BM_OffscreenFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace scene_bench
