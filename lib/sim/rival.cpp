#include "sim/rival.h"

#include "sim/road_hash.h"

namespace skorv_racer_sim::racer {

RivalPlan RivalPlan::from_goal_seed(std::uint64_t seed) {
  road::SplitMix64 stream{seed};
  const double u = static_cast<double>(stream.next() & 0x3FFu) / 1024.0;
  const double v = static_cast<double>(stream.next() & 0x3FFu) / 1024.0;
  RivalPlan plan;
  plan.launch_delay = 0.5 + 1.5 * u;
  plan.nitro_distance = 1300.0 + 400.0 * v;
  return plan;
}

}  // namespace skorv_racer_sim::racer
