#include "hud/map_lines.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "hud/map_line_geometry.h"
#include "hud/map_line_ladder.h"

namespace app {

MapLineLevel map_line_level(const MapLineBudget& budget, int level) {
  return map_lines::level_of(budget, level);
}

std::vector<MapPolyline> thin_map_lines_at(const std::vector<MapPolyline>& lines,
                                           const MapLineBudget& budget, int level) {
  return map_lines::at_level_of(lines, budget, level).lines;
}

std::vector<MapPolyline> thin_map_lines(const std::vector<MapPolyline>& lines,
                                        const MapLineBudget& budget) {
  return map_lines::finest(lines, budget).lines;
}

std::vector<MapPolyline> thin_map_lines(const std::vector<MapPolyline>& lines, float pixel,
                                        std::size_t max_points) {
  MapLineBudget budget;
  budget.pixel = pixel;
  budget.max_points = max_points;
  return thin_map_lines(lines, budget);
}

int shown_map_line_level(const std::vector<MapPolyline>& lines, const MapLineBudget& budget) {
  return map_lines::finest(lines, budget).level;
}

MapLineWork map_line_work(const std::vector<MapPolyline>& lines, const MapLineBudget& budget) {
  const map_lines::Thinned shown = map_lines::finest(lines, budget);
  return {shown.level, shown.work, map_lines::at_level_of(lines, budget, shown.level).work};
}

const MapPolylines::Shown& MapPolylines::shown_for(const MapLineBudget& budget) const {
  std::optional<Shown>& memo = shared_->shown;
  if (!memo || !(memo->budget == budget)) {
    map_lines::Thinned shown = map_lines::finest(shared_->lines, budget);
    memo = Shown{budget, shown.level, std::move(shown.lines)};
  }
  return *memo;
}

const std::vector<MapPolyline>& MapPolylines::shown(const MapLineBudget& budget) const {
  return shared_ ? shown_for(budget).lines : no_lines();
}

int MapPolylines::shown_level(const MapLineBudget& budget) const {
  return shared_ ? shown_for(budget).level : 0;
}

void paint_map_lines(ImDrawList& draw, const std::vector<MapPolyline>& lines, float origin_x,
                     float origin_y, float scale, MapStroke wide, MapStroke thin) {
  std::vector<ImVec2> path;
  for (const MapPolyline& line : lines) {
    if (line.size() < 2) continue;
    path.clear();
    for (const MapPoint& p : line)
      path.emplace_back(origin_x + p.x * scale, origin_y + p.y * scale);
    for (std::size_t start = 0; start + 1 < path.size(); start += MAP_STROKE_POINTS - 1) {
      const int n = static_cast<int>(std::min(MAP_STROKE_POINTS, path.size() - start));
      draw.AddPolyline(path.data() + start, n, wide.colour, ImDrawFlags_None, wide.width);
      draw.AddPolyline(path.data() + start, n, thin.colour, ImDrawFlags_None, thin.width);
    }
  }
}

}  // namespace app
