#pragma once
// What the minimap and the full view map show, as plain data. Both place a
// world point p at -(p - c) * k around their centre c (half a turn, so that
// the map reads the way the chase camera looks down the road at the start)
// and never turn with the car.
#include <string>
#include <vector>

namespace app {

// A point in map space: x to the right, y downward.
struct MapPoint {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const MapPoint&) const = default;
};

using MapPolyline = std::vector<MapPoint>;

// Minimap content in screen points around the minimap's centre. The panel is
// 140 x 140 points; anything beyond 70 on either axis is clipped away.
struct MinimapModel {
  std::vector<MapPolyline> roads;  // road centre lines
  std::vector<MapPoint> cops;      // one dot per active cop
  MapPoint player;
  MapPoint goal;
  bool operator==(const MinimapModel&) const = default;
};

// The full view map in view units: a square of +-220 around the fitted centre.
struct ViewMapModel {
  std::string title;
  std::vector<MapPolyline> polylines;
  MapPoint player;
  MapPoint goal;
  double miles_per_unit = 0.0;  // miles of ground per view unit, for the scale bar
  bool operator==(const ViewMapModel&) const = default;
};

}  // namespace app
