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

// How many props each pool of a race state holds (an empty pool gets no
// poses).
struct ScenePoolSizes {
  std::size_t obstacles = OBSTACLE_POOL;
  std::size_t dressing = DRESSING_POOL;
  std::size_t billboards = BILLBOARD_POOL;
  std::size_t midground = MIDGROUND_POOL;
  std::size_t buildings = BUILDING_POOL;
  std::size_t furniture = FURNITURE_POOL;
};

// This frame's pose of every pooled scenery prop.
struct RacerScenePoses {
  std::vector<PoolPose> obstacles;
  std::vector<PoolPose> dressing;
  std::vector<PoolPose> billboards;
  std::vector<PoolPose> midground;
  std::vector<PoolPose> buildings;
  std::vector<PoolPose> furniture;

  bool operator==(const RacerScenePoses&) const = default;
};

// Selects the scenery around the racer and poses it into pools of the given
// sizes on the base height, with the map's ground colours and building
// density (desert colours and no buildings without a map).
RacerScenePoses racer_scene_poses(const skorv_racer_sim::racer::RacerSim& racer,
                                  const skorv_racer_sim::road::MapSpec* map, SceneryLayers layers,
                                  const ScenePoolSizes& pools, double base);

}  // namespace playtest
