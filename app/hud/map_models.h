#pragma once
// What the minimap and the full view map show, as plain data. Both place a
// world point p at -(p - c) * k around their centre c (half a turn, so that
// the map reads the way the chase camera looks down the road at the start)
// and never turn with the car.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

// A point in map space: x to the right, y downward.
struct MapPoint {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const MapPoint&) const = default;
};

using MapPolyline = std::vector<MapPoint>;

// What one view may paint of the roads, in its own map units.
struct MapLineBudget {
  float pixel = 1.0f;                 // one screen pixel
  std::size_t max_points = SIZE_MAX;  // the most points painted
  // The wide stroke's width: two streets running side by side closer than
  // this would paint as one band, so only one of them is painted.
  float spacing = 0.0f;
  // Both strokes' widths together, and the most area they may cover
  // (painted length times that width).
  float paint_width = 0.0f;
  double max_area = 0.0;  // none when 0
  // Half the side of the square about the origin that the view shows (its
  // panel or its screen): only the strokes inside it count (0: all).
  float shown_half = 0.0f;
  // Points on the roads (the goal's junction) whose streets every level
  // keeps whole before any other, so that a marker there stands on a
  // painted road.
  std::vector<MapPoint> marks = {};
  bool operator==(const MapLineBudget&) const = default;
};

// A model's road polylines, shared by every copy of the model and by the
// cache that built them: handing the HUD the roads of a whole map each frame
// copies one pointer. Read-only once made; compared by content. What a view
// shows of them under its budget (thin_map_lines) is made on first asking
// and kept with them, so that a view paints the same few thousand points
// frame after frame without thinning them again (one thread at a time: the
// HUD's, or one that makes the lines and their thinning before it hands
// them over).
class MapPolylines {
 public:
  MapPolylines() = default;
  MapPolylines(std::vector<MapPolyline> lines)  // NOLINT: a list of lines is its value
      : shared_(std::make_shared<const Shared>(std::move(lines))) {}
  MapPolylines(std::initializer_list<MapPolyline> lines)
      : MapPolylines(std::vector<MapPolyline>(lines)) {}

  const std::vector<MapPolyline>& lines() const { return shared_ ? shared_->lines : no_lines(); }
  std::vector<MapPolyline>::const_iterator begin() const { return lines().begin(); }
  std::vector<MapPolyline>::const_iterator end() const { return lines().end(); }
  std::size_t size() const { return lines().size(); }
  bool empty() const { return lines().empty(); }
  const MapPolyline& operator[](std::size_t i) const { return lines()[i]; }
  bool operator==(const MapPolylines& other) const {
    return shared_ == other.shared_ || lines() == other.lines();
  }

  // The lines thinned to what a view can show under `budget`
  // (thin_map_lines), made once per budget.
  const std::vector<MapPolyline>& shown(const MapLineBudget& budget) const;
  // The level of thin_map_lines_at those lines are shown at.
  int shown_level(const MapLineBudget& budget) const;
  // street_under the marker at `at` for the lines shown under `budget`
  // (near half its pixel, reach its spacing, simplified to its level's
  // tolerance). The last answer is kept with the lines and given again
  // while `at` stays close enough to where it was asked that the nearest
  // line and whether a shown line passes near are provably the same, so a
  // car driving off every shown street costs a look along the lines only
  // now and then, and paints exactly what a fresh look would.
  const std::vector<MapPolyline>& street_under(const MapLineBudget& budget, MapPoint at) const;
  // How many times street_under has looked along the lines afresh.
  std::uint64_t street_looks() const { return shared_ ? shared_->street_looks : 0; }

 private:
  struct Shown {
    MapLineBudget budget;
    int level = 0;
    std::vector<MapPolyline> lines;
  };
  const Shown& shown_for(const MapLineBudget& budget) const;
  // The last street_under answer, where it was asked and the distances
  // from there that it was found from.
  struct Street {
    MapLineBudget budget;
    MapPoint at;
    bool within = false;
    float shown_distance = 0.0f;
    float nearest_distance = 0.0f;
    float other_distance = 0.0f;
    std::size_t nearest = 0;
    std::vector<MapPolyline> lines;
  };
  struct Shared {
    explicit Shared(std::vector<MapPolyline> l);
    std::vector<MapPolyline> lines;
    float extent = 0.0f;                 // the largest coordinate's size
    mutable std::optional<Shown> shown;  // the last view's thinning
    mutable std::optional<Street> street;
    mutable std::uint64_t street_looks = 0;
  };
  static const std::vector<MapPolyline>& no_lines() {
    static const std::vector<MapPolyline> none;
    return none;
  }
  std::shared_ptr<const Shared> shared_;
};

// Minimap content in screen points around the minimap's centre. The panel is
// 140 x 140 points; anything beyond 70 on either axis is clipped away.
struct MinimapModel {
  MapPolylines roads;          // road centre lines
  std::vector<MapPoint> cops;  // one dot per active cop
  MapPoint player;
  MapPoint goal;
  bool operator==(const MinimapModel&) const = default;
};

// The full view map in view units: a square of +-220 around the fitted centre.
struct ViewMapModel {
  std::string title;
  // The title is a drawing's file name, cut to the screen from its start so
  // that it keeps its end; any other title (a preset's, led by its number)
  // is cut at its end.
  bool title_is_file_name = false;
  MapPolylines polylines;
  MapPoint player;
  MapPoint goal;
  double miles_per_unit = 0.0;  // miles of ground per view unit, for the scale bar
  bool operator==(const ViewMapModel&) const = default;
};

}  // namespace app
