/*
 * Builds one frame's scenery poses for a racer. It reads the map's palette and building density,
 * selects the racer's scenery lists for the requested layers, and poses each list into its own
 * pool by index.
 */
#include "scene/scene_poses.h"

#include "sim/racer.h"

namespace playtest {

RacerScenePoses racer_scene_poses(const skorv_racer_sim::racer::RacerSim& racer,
                                  const skorv_racer_sim::road::MapSpec* map, SceneryLayers layers,
                                  const ScenePools<std::size_t>& pools, double base) {
  const GroundPalette palette = GroundPalette::for_map(map);
  // Without a map the density is 0, and the palette falls back to the desert colours.
  const double density = map != nullptr ? map->normalized().building_density : 0.0;
  const SceneryLists lists = racer_scenery_lists(racer, layers);
  RacerScenePoses poses;
  poses.obstacles = obstacle_pool_poses(lists.obstacles, palette, base, pools.obstacles);
  poses.dressing = mesa_pool_poses(lists.dressing, palette, base, pools.dressing);
  poses.billboards = billboard_pool_poses(lists.billboards, base, pools.billboards);
  poses.midground = mesa_pool_poses(lists.midground, palette, base, pools.midground);
  // Plots and items are only worth finding when there is a pool to show them.
  if (pools.buildings > 0 || pools.furniture > 0) {
    const BuildingLists buildings = racer_building_lists(racer, density);
    poses.buildings = building_pool_poses(buildings.plots, base, pools.buildings);
    poses.furniture = furniture_pool_poses(buildings.items, base, pools.furniture);
  }
  return poses;
}

}  // namespace playtest
