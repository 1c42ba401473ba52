// One car step: the player and every cop car run it up to six times per
// displayed frame, so it must stay well under a microsecond.
#include <benchmark/benchmark.h>

#include "gameplay/car.h"

namespace car_bench {

using skorv3d_gameplay::car::CarState;
using skorv3d_gameplay::car::GroundVehicleTuning;
using skorv3d_gameplay::car::InputFlags;

void BM_CarStepWith(benchmark::State& state) {
  const GroundVehicleTuning tuning;
  CarState car;
  car.speed = 40.0;
  car.gear = 4;
  car.heading = 1.0;
  // Alternate a drift and a straight throttle so that both the slide and the
  // plain paths are measured and the car never settles into the idle
  // shortcut.
  const std::uint64_t inputs[2] = {
      InputFlags{.throttle = true, .left = true, .handbrake = true}.pack(),
      InputFlags{.throttle = true}.pack()};
  std::size_t i = 0;
  for (auto _ : state) {
    car.step_with(tuning, inputs[(i++ >> 4) & 1], 0.0, 1.0 / 60.0);
    benchmark::DoNotOptimize(car);
  }
}
BENCHMARK(BM_CarStepWith);

}  // namespace car_bench
