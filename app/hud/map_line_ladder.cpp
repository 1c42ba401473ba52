#include "hud/map_line_ladder.h"

#include <algorithm>
#include <cmath>

#include "hud/map_line_geometry.h"
#include "hud/map_line_joins.h"
#include "hud/map_line_sweep.h"

namespace app::map_lines {

namespace {

bool meets(const std::vector<MapPolyline>& lines, const MapLineBudget& budget) {
  return painted_points(lines) <= budget.max_points &&
         (!(budget.max_area > 0.0) ||
          painted_area(lines, budget.paint_width, budget.shown_half) <= budget.max_area);
}

// Past this level the tolerance grows as well as the spacing (the spacing
// is then 64 times the stroke).
constexpr int WIDE_LEVELS = 15;
// A street is judged simplified to this share of the spacing.
constexpr float JUDGED_SHARE = 0.25f;

// The path made to fit `points` points and `area` of painting when it does
// not as it is: simplified ever coarser, then, when still too long for the
// area, cut short where it runs out. Nothing when not even two points fit.
MapPolyline made_to_fit(const MapPolyline& path, std::size_t points, double area,
                        const MapLineBudget& budget) {
  if (points < 2) return {};
  MapPolyline out = path;
  SimplifyScratch scratch;
  for (float tolerance = budget.pixel; out.size() > points && std::isfinite(tolerance);
       tolerance *= 2.0f)
    simplify_into(path, tolerance, scratch, out);
  // A ring keeps its far point however coarse: its first points, then.
  if (out.size() > points) out.resize(points);
  if (!(budget.max_area > 0.0)) return out;
  const double most = area / static_cast<double>(budget.paint_width);
  MapPolyline cut{out.front()};
  double length = 0.0;
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    const double more = painted_length_of({out[i], out[i + 1]}, budget.shown_half);
    if (length + more > most) {
      // The share of this segment that still fits.
      const double t = more > 0.0 ? (most - length) / more : 0.0;
      const float f = static_cast<float>(std::clamp(t, 0.0, 1.0)) * 0.999f;
      cut.push_back(MapPoint{out[i].x + (out[i + 1].x - out[i].x) * f,
                             out[i].y + (out[i + 1].y - out[i].y) * f});
      break;
    }
    length += more;
    cut.push_back(out[i + 1]);
  }
  return cut;
}

// The longest paths, as many as meet the budget: the longest of all always
// paints, made to fit when it does not, so that nothing left out is longer
// than what is painted.
std::vector<MapPolyline> longest_that_fit(std::vector<MapPolyline> paths,
                                          const MapLineBudget& budget) {
  std::vector<double> length(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) length[i] = painted_length_of(paths[i], 0.0f);
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return length[a] > length[b]; });
  std::vector<MapPolyline> out;
  std::size_t points = 0;
  double area = 0.0;
  for (const std::size_t i : order) {
    if (paths[i].size() < 2) continue;
    const double more =
        painted_length_of(paths[i], budget.shown_half) * static_cast<double>(budget.paint_width);
    if (points + paths[i].size() > budget.max_points ||
        (budget.max_area > 0.0 && area + more > budget.max_area)) {
      if (!out.empty()) continue;
      MapPolyline fit = made_to_fit(paths[i], budget.max_points, budget.max_area, budget);
      if (fit.size() < 2) continue;
      points += fit.size();
      area += painted_length_of(fit, budget.shown_half) * static_cast<double>(budget.paint_width);
      out.push_back(std::move(fit));
      continue;
    }
    points += paths[i].size();
    area += more;
    out.push_back(std::move(paths[i]));
  }
  return out;
}

// The levels a thinning looks at, with the streets of the last one asked
// for kept until a level of another tolerance is: what each level cost is
// added to the work. A search (`carried`) halves each path once, down to
// the finest level's tolerance, and reads every level's simplified paths
// off those halvings, and each tolerance's judged paths off the halvings of
// its simplified ones: each level it looks at then costs the points it
// keeps, not the drawing's.
struct Levels {
  Levels(const MapLineBudget& b, const std::vector<MapPolyline>& p, bool c)
      : budget(b), paths(p), carried(c) {}
  const MapLineBudget& budget;
  const std::vector<MapPolyline>& paths;
  bool carried = false;
  SimplifyScratch scratch;
  std::vector<MapPolyline> simple;
  std::vector<Street> streets;
  MapLineLevel made_for{-1.0f, -1.0f, -1.0f, 0.0f};
  std::uint64_t work = 0;
  std::vector<Halvings> halved;         // of the paths, once carried
  std::vector<Halvings> simple_halved;  // of the simplified paths
  bool simple_halved_made = false;

  // The level's lines, none when `bounded` and they pass a bound.
  std::optional<std::vector<MapPolyline>> at(int level, bool bounded) {
    const MapLineLevel at = level_of(budget, level);
    const bool same_simple = at.tolerance == made_for.tolerance;
    if (!same_simple) {
      if (carried) {
        if (halved.empty() && !paths.empty())
          halved = halvings_of(paths, level_of(budget, 0).tolerance, scratch);
        simple = simplified(paths, halved, at.tolerance, scratch);
      } else {
        simple = simplified(paths, at.tolerance, scratch);
      }
      simple_halved_made = false;
    }
    if (!(same_simple && at.judged == made_for.judged)) {
      const bool coarser = at.judged > at.tolerance;
      if (carried && coarser && !simple_halved_made) {
        simple_halved = halvings_of(simple, at.tolerance, scratch);
        simple_halved_made = true;
      }
      streets = streets_of(simple, at, scratch, carried && coarser ? &simple_halved : nullptr);
    }
    made_for = at;
    Tally tally(bounded ? &budget : nullptr);
    std::optional<std::vector<MapPolyline>> out =
        at_level(streets, at, budget.pixel, budget.marks, tally);
    work += tally.work + scratch.measured;
    scratch.measured = 0;
    if (out && bounded && !meets(*out, budget)) return std::nullopt;
    return out;
  }
};

}  // namespace

MapLineBudget sane(MapLineBudget budget) {
  if (!(budget.pixel > 0.0f) || !std::isfinite(budget.pixel)) budget.pixel = 1e-6f;
  if (!(budget.spacing > 0.0f) || !std::isfinite(budget.spacing)) budget.spacing = 0.0f;
  return budget;
}

Thinned at_level_of(const std::vector<MapPolyline>& lines, const MapLineBudget& budget, int level) {
  const MapLineBudget b = sane(budget);
  const std::vector<MapPolyline> paths = prepared(lines, b.pixel);
  Levels levels(b, paths, false);
  std::vector<MapPolyline> out = *levels.at(std::clamp(level, 0, LEVELS - 1), false);
  if (level >= LEVELS) out = longest_that_fit(std::move(out), b);
  return {level, std::move(out), levels.work};
}

// The coarser a level, the fewer points and the less area it paints: the
// finest that meets the bounds is found by halving the levels between one
// that does not and one that does, each looked at given up as soon as it
// passes a bound. Level 0 is looked at first, as most drawings show there.
Thinned finest(const std::vector<MapPolyline>& lines, const MapLineBudget& budget) {
  const MapLineBudget b = sane(budget);
  const std::vector<MapPolyline> paths = prepared(lines, b.pixel);
  Levels levels(b, paths, true);
  if (std::optional<std::vector<MapPolyline>> out = levels.at(0, true))
    return {0, std::move(*out), levels.work};
  int fails = 0;
  int meets_at = LEVELS;  // past the last: the last resort
  std::vector<MapPolyline> shown;
  while (meets_at - fails > 1) {
    const int mid = fails + (meets_at - fails) / 2;
    if (std::optional<std::vector<MapPolyline>> out = levels.at(mid, true)) {
      meets_at = mid;
      shown = std::move(*out);
    } else {
      fails = mid;
    }
  }
  if (meets_at == LEVELS) shown = longest_that_fit(*levels.at(LEVELS - 1, false), b);
  return {meets_at, std::move(shown), levels.work};
}

MapLineLevel level_of(const MapLineBudget& budget, int level) {
  const MapLineBudget b = sane(budget);
  level = std::clamp(level, 0, LEVELS - 1);
  const int finer = std::min(level, 3);
  const int wider = std::max(level - 3, 0);
  const int coarser = std::max(level - WIDE_LEVELS, 0);
  MapLineLevel out;
  out.tolerance = 0.25f * b.pixel * static_cast<float>(1 << finer) * std::ldexp(1.0f, coarser);
  out.spacing = wider == 0 ? b.spacing
                           : std::fmax(b.spacing, 2.0f * b.pixel) *
                                 std::pow(std::sqrt(2.0f), static_cast<float>(wider));
  // Once the spacing is wider than the stroke, a street is judged by the
  // way it runs at that spacing: its jags, if it has them, are finer than
  // the streets it is spaced from, and a jagged street beside another runs
  // alongside it.
  out.judged = wider == 0 ? out.tolerance : std::fmax(out.tolerance, JUDGED_SHARE * out.spacing);
  out.stroke = b.spacing;
  return out;
}

}  // namespace app::map_lines
