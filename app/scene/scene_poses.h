#pragma once
// The scene's pose step: the scenery around a racer (obstacles, mesas,
// billboards, backdrop mesas, buildings and furniture) selected and posed
// into pools of given sizes, the same for a live view's pools and for a
// picture's pools of the live sizes.
#include <cstddef>
#include <vector>

#include "scene/buildings.h"
#include "scene/scenery.h"
#include "sim/map_spec.h"

namespace skorv_racer_sim::racer {
struct RacerSim;
}

namespace playtest {

// One T for each of the six scenery pools around a racer, in one order: a
// pool's size, its poses for a frame, a view's props for it.
template <class T>
struct ScenePools {
  T obstacles{};
  T dressing{};
  T billboards{};
  T midground{};
  T buildings{};
  T furniture{};

  // The record of `f` of each pool, in the order above.
  template <class F>
  auto map(F f) const -> ScenePools<decltype(f(obstacles))> {
    return {f(obstacles), f(dressing), f(billboards), f(midground), f(buildings), f(furniture)};
  }

  bool operator==(const ScenePools&) const = default;
};

// How many props each pool of a race state holds (an empty pool gets no
// poses).
inline constexpr ScenePools<std::size_t> LIVE_SCENE_POOLS{
    OBSTACLE_POOL, DRESSING_POOL, BILLBOARD_POOL, MIDGROUND_POOL, BUILDING_POOL, FURNITURE_POOL};

// This frame's pose of every pooled scenery prop.
using RacerScenePoses = ScenePools<std::vector<PoolPose>>;

// Selects the scenery around the racer and poses it into pools of the given
// sizes on the base height, with the map's ground colours and building
// density (desert colours and no buildings without a map).
RacerScenePoses racer_scene_poses(const skorv_racer_sim::racer::RacerSim& racer,
                                  const skorv_racer_sim::road::MapSpec* map, SceneryLayers layers,
                                  const ScenePools<std::size_t>& pools, double base);

}  // namespace playtest
