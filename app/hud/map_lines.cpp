#include "hud/map_lines.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace app {

namespace map_lines {

// The length of (x, y), the same float std::hypot gives (the C library
// squares and sums finite floats in double), without its call: the thinning
// takes lengths of every piece it looks at.
float hypot(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::hypot(x, y);
  const double dx = x;
  const double dy = y;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

float distance(MapPoint a, MapPoint b) {
  return hypot(a.x - b.x, a.y - b.y);
}

// Distances to the segment from a to b (to a when they meet), its sums
// taken once for the many points a simplification measures against it.
struct Segment {
  MapPoint a;
  float dx, dy, len2;
  Segment(MapPoint from, MapPoint to)
      : a(from), dx(to.x - from.x), dy(to.y - from.y), len2(dx * dx + dy * dy) {}
  float to(MapPoint p) const {
    if (!(len2 > 0.0f)) return distance(p, a);
    const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
    return distance(p, MapPoint{a.x + dx * t, a.y + dy * t});
  }
};

// The points of one path worth keeping at `tolerance`, by halving the path
// at its farthest point until every point left out lies that near the
// chord that replaces it; both ends stay.
void simplify_into(const MapPolyline& raw, float tolerance, std::vector<char>& keep,
                   std::vector<std::pair<std::size_t, std::size_t>>& stack, MapPolyline& out) {
  const std::size_t n = raw.size();
  keep.assign(n, 0);
  keep.front() = 1;
  keep.back() = 1;
  stack.clear();
  stack.emplace_back(0, n - 1);
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    if (b - a < 2) continue;
    float worst = -1.0f;
    std::size_t at = a;
    const Segment chord(raw[a], raw[b]);
    for (std::size_t i = a + 1; i < b; ++i) {
      const float d = chord.to(raw[i]);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    if (!(worst > tolerance)) continue;
    keep[at] = 1;
    stack.emplace_back(a, at);
    stack.emplace_back(at, b);
  }
  out.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(raw[i]);
  }
}

// A mark one pixel long centred on `at`: what a road shorter than a pixel
// paints, so that it still shows the pixel it lies on.
MapPolyline dot_at(MapPoint at, float pixel) {
  return {MapPoint{at.x - 0.5f * pixel, at.y}, MapPoint{at.x + 0.5f * pixel, at.y}};
}

// A point's exact bits as a key (0 and -0 alike), so that ends drawn at the
// same point meet whatever order the lines come in.
std::uint64_t point_key(MapPoint p) {
  const float x = p.x + 0.0f;
  const float y = p.y + 0.0f;
  return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(x)) << 32) |
         std::bit_cast<std::uint32_t>(y);
}

// The ends met at each point, for joining lines end to end.
struct EndIndex {
  std::vector<std::uint32_t> first;  // per node, into ends; one more at the back
  std::vector<std::uint32_t> ends;   // 2 line + 0 for its front, + 1 for its back
  std::vector<std::uint32_t> node;   // per end, its node
  std::vector<std::uint32_t> next;   // per node, the first of its ends perhaps unused

  explicit EndIndex(const std::vector<MapPolyline>& lines) {
    std::unordered_map<std::uint64_t, std::uint32_t> nodes;
    nodes.reserve(lines.size() * 2);
    node.assign(lines.size() * 2, 0);
    std::vector<std::uint32_t> count;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      for (int side = 0; side < 2; ++side) {
        const MapPoint p = side == 0 ? lines[i].front() : lines[i].back();
        const auto [it, fresh] =
            nodes.try_emplace(point_key(p), static_cast<std::uint32_t>(count.size()));
        if (fresh) count.push_back(0);
        ++count[it->second];
        node[2 * i + static_cast<std::size_t>(side)] = it->second;
      }
    }
    first.assign(count.size() + 1, 0);
    for (std::size_t n = 0; n < count.size(); ++n) first[n + 1] = first[n] + count[n];
    ends.assign(first.back(), 0);
    std::vector<std::uint32_t> at(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      for (std::uint32_t side = 0; side < 2; ++side) {
        const std::uint32_t e = static_cast<std::uint32_t>(2 * i) + side;
        ends[at[node[e]]++] = e;
      }
    }
    next.assign(first.begin(), first.end() - 1);
  }
};

// Which way a line leaves its front (or its back): towards its other end,
// so that a street drawn as a zigzag or with a kink at its end heads the way
// the street runs; for a closed line, its first step that moves.
MapPoint step_from(const MapPolyline& line, bool front) {
  const MapPoint end = front ? line.front() : line.back();
  const MapPoint other = front ? line.back() : line.front();
  if (!(other == end)) return MapPoint{other.x - end.x, other.y - end.y};
  for (std::size_t j = 1; j < line.size(); ++j) {
    const MapPoint p = front ? line[j] : line[line.size() - 1 - j];
    if (!(p == end)) return MapPoint{p.x - end.x, p.y - end.y};
  }
  return MapPoint{};
}

// How many unused ends at a point a path looks at for the straightest way
// on: enough for any crossing, and a point where thousands of roads meet
// costs no more than a few of them.
constexpr int WAYS_LOOKED_AT = 8;

// Per line, whether an earlier line has the same points, in the same or the
// reverse order: a road drawn twice is taken once, so that no path walks
// out along a road and back along its copy.
std::vector<char> copies_of_earlier(const std::vector<MapPolyline>& lines) {
  std::vector<char> copy(lines.size(), 0);
  // Lines by their two ends (either way round) and size.
  std::unordered_multimap<std::uint64_t, std::size_t> seen;
  seen.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const MapPolyline& line = lines[i];
    if (line.empty()) continue;
    const std::uint64_t a = point_key(line.front());
    const std::uint64_t b = point_key(line.back());
    const std::uint64_t key = (std::min(a, b) * 0x9E3779B97F4A7C15ull) ^
                              (std::max(a, b) + 0x632BE59BD9B4E019ull * line.size());
    const auto [from, to] = seen.equal_range(key);
    for (auto it = from; it != to && !copy[i]; ++it) {
      const MapPolyline& other = lines[it->second];
      copy[i] =
          other.size() == line.size() && (std::equal(line.begin(), line.end(), other.begin()) ||
                                          std::equal(line.begin(), line.end(), other.rbegin()));
    }
    if (!copy[i]) seen.emplace(key, i);
  }
  return copy;
}

// Far enough off every view that a point beyond it is off the screen; a
// point farther (or at infinity) is held there on its own side, and one that
// is not a number at the origin, so that lengths and cells stay finite.
constexpr float FAR_OFF = 1.0e6f;

MapPoint held(MapPoint p) {
  const auto hold = [](float v) { return v == v ? std::clamp(v, -FAR_OFF, FAR_OFF) : 0.0f; };
  return MapPoint{hold(p.x), hold(p.y)};
}

// The lines joined end to end into paths, whatever order they are listed
// in: a path carries on through each point onto an unused line that starts
// (or ends) there, the one that turns least, so that the streets of a grid
// come out as whole rows and columns. Each line is used once, turned as the
// path needs it; a closed line or ring of lines comes back to its start.
std::vector<MapPolyline> joined_paths(const std::vector<MapPolyline>& lines) {
  EndIndex index(lines);
  std::vector<char> used = copies_of_earlier(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) used[i] = used[i] || lines[i].empty();
  std::vector<std::uint32_t> chain;  // ends entered, 2 line + side
  // At a point where few lines meet, its ends are paired straightest first
  // (the two that carry on straightest, then the straightest of the rest),
  // so that a road runs on through a junction whichever line is listed
  // first, and a street leaving it at a slant ends there.
  constexpr std::uint32_t NONE = ~std::uint32_t{0};
  std::vector<std::uint32_t> partner(index.node.size(), NONE);
  std::vector<char> paired(index.first.size() - 1, 0);
  {
    std::vector<std::uint32_t> at;
    struct Pair {
      float turn;
      std::uint32_t a, b;
    };
    std::vector<Pair> pairs;
    for (std::size_t n = 0; n + 1 < index.first.size(); ++n) {
      at.clear();
      for (std::uint32_t k = index.first[n]; k < index.first[n + 1]; ++k) {
        if (!used[index.ends[k] / 2]) at.push_back(index.ends[k]);
      }
      if (at.size() > static_cast<std::size_t>(WAYS_LOOKED_AT)) continue;
      paired[n] = 1;
      pairs.clear();
      for (std::size_t i = 0; i < at.size(); ++i) {
        const MapPoint u = step_from(lines[at[i] / 2], at[i] % 2 == 0);
        for (std::size_t j = i + 1; j < at.size(); ++j) {
          const MapPoint v = step_from(lines[at[j] / 2], at[j] % 2 == 0);
          const float len = hypot(u.x, u.y) * hypot(v.x, v.y);
          // Arriving along one and leaving along the other.
          const float turn = len > 0.0f ? -(u.x * v.x + u.y * v.y) / len : -1.0f;
          // Turning back would fold the stroke onto itself.
          if (len > 0.0f && turn < MAP_SHARPEST_TURN) continue;
          pairs.push_back({turn, at[i], at[j]});
        }
      }
      std::stable_sort(pairs.begin(), pairs.end(),
                       [](const Pair& x, const Pair& y) { return x.turn > y.turn; });
      for (const Pair& p : pairs) {
        if (partner[p.a] != NONE || partner[p.b] != NONE) continue;
        partner[p.a] = p.b;
        partner[p.b] = p.a;
      }
    }
  }
  // The unused line a path leaving through end `out` carries on along, or
  // none: its partner where the ends are paired, else the one at the node
  // that turns least from the heading (dx, dy).
  const auto way_on = [&](std::uint32_t out, float dx, float dy) -> std::optional<std::uint32_t> {
    const std::uint32_t n = index.node[out];
    if (paired[n]) {
      const std::uint32_t e = partner[out];
      if (e == NONE || used[e / 2]) return std::nullopt;
      return e;
    }
    std::uint32_t& from = index.next[n];
    while (from < index.first[n + 1] && used[index.ends[from] / 2]) ++from;
    std::optional<std::uint32_t> best;
    float best_turn = -2.0f;
    int looked = 0;
    for (std::uint32_t k = from; k < index.first[n + 1] && looked < WAYS_LOOKED_AT; ++k) {
      const std::uint32_t e = index.ends[k];
      if (used[e / 2]) continue;
      ++looked;
      const MapPoint away = step_from(lines[e / 2], e % 2 == 0);
      const float ux = away.x;
      const float uy = away.y;
      const float len = hypot(ux, uy) * hypot(dx, dy);
      const float turn = len > 0.0f ? (ux * dx + uy * dy) / len : -1.0f;
      // Turning back would fold the stroke onto itself.
      if (len > 0.0f && turn < MAP_SHARPEST_TURN) continue;
      if (!best || turn > best_turn) {
        best = e;
        best_turn = turn;
      }
    }
    return best;
  };
  // The heading of a line's last step as entered from end e.
  const auto heading_out = [&](std::uint32_t e, float& dx, float& dy) {
    const MapPoint into = step_from(lines[e / 2], e % 2 != 0);
    dx = -into.x;
    dy = -into.y;
  };
  // Walks on from entered end e, pushing each end entered.
  const auto walk = [&](std::uint32_t e, std::vector<std::uint32_t>& into) {
    for (;;) {
      float dx = 0.0f;
      float dy = 0.0f;
      heading_out(e, dx, dy);
      const std::uint32_t far = e ^ 1u;
      const std::optional<std::uint32_t> on = way_on(far, dx, dy);
      if (!on) return;
      used[*on / 2] = 1;
      into.push_back(*on);
      e = *on;
    }
  };
  std::vector<MapPolyline> out;
  std::vector<std::uint32_t> back;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (used[i]) continue;
    used[i] = 1;
    chain.assign(1, static_cast<std::uint32_t>(2 * i));
    walk(chain.front(), chain);
    // Then the other way from the first line's front.
    back.clear();
    walk(static_cast<std::uint32_t>(2 * i + 1), back);
    MapPolyline path;
    const auto append = [&](std::uint32_t e) {
      const MapPolyline& line = lines[e / 2];
      const std::size_t skip = path.empty() ? 0 : 1;
      if (e % 2 == 0) {
        std::transform(line.begin() + static_cast<std::ptrdiff_t>(skip), line.end(),
                       std::back_inserter(path), held);
      } else {
        std::transform(line.rbegin() + static_cast<std::ptrdiff_t>(skip), line.rend(),
                       std::back_inserter(path), held);
      }
    };
    // The ends walked backwards were entered from the path's front: turned
    // round, they come first.
    for (std::size_t k = back.size(); k > 0; --k) append(back[k - 1] ^ 1u);
    for (const std::uint32_t e : chain) append(e);
    out.push_back(std::move(path));
  }
  return out;
}

// The paths of a drawing before any level: joined, each point an eighth of
// a pixel or more from the one kept before it; a path too short to show
// alone is a one-pixel mark.
std::vector<MapPolyline> prepared(const std::vector<MapPolyline>& lines, float pixel) {
  const float step = 0.125f * pixel;
  std::vector<MapPolyline> out;
  MapPolyline raw;
  // Squared distances: the drop runs over every point of the drawing.
  const auto apart2 = [](MapPoint a, MapPoint b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
  };
  const float step2 = step * step;
  for (const MapPolyline& path : joined_paths(lines)) {
    if (path.empty()) continue;
    const MapPoint front = path.front();
    raw.assign(1, front);
    float reach2 = 0.0f;
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (apart2(path[i], raw.back()) < step2) continue;
      raw.push_back(path[i]);
      reach2 = std::fmax(reach2, apart2(path[i], front));
    }
    // Both ends kept exactly, so that the paths meeting there still meet.
    if (!(raw.back() == path.back())) {
      if (raw.size() > 1 && apart2(path.back(), raw.back()) < step2)
        raw.back() = path.back();
      else
        raw.push_back(path.back());
      reach2 = std::fmax(reach2, apart2(path.back(), front));
    }
    // A road too short to show alone still covers its pixel (the points
    // dropped lie within an eighth of a pixel of those kept).
    if (!(reach2 >= 0.25f * pixel * pixel)) {
      const MapPoint& b = path.back();
      out.push_back(dot_at(MapPoint{0.5f * (front.x + b.x), 0.5f * (front.y + b.y)}, pixel));
      continue;
    }
    out.push_back(raw);
  }
  return out;
}

// The path cut wherever it turns back by more than MAP_SHARPEST_TURN: a
// stroke thins to nothing where it folds onto itself and spikes where it
// nearly does.
void cut_at_sharp_turns(const MapPolyline& path, std::vector<MapPolyline>& out) {
  MapPolyline piece;
  piece.push_back(path.front());
  for (std::size_t i = 1; i + 1 < path.size(); ++i) {
    piece.push_back(path[i]);
    const float ux = path[i].x - path[i - 1].x;
    const float uy = path[i].y - path[i - 1].y;
    const float vx = path[i + 1].x - path[i].x;
    const float vy = path[i + 1].y - path[i].y;
    const float len = hypot(ux, uy) * hypot(vx, vy);
    if (len > 0.0f && ux * vx + uy * vy < MAP_SHARPEST_TURN * len) {
      out.push_back(piece);
      piece.assign(1, path[i]);
    }
  }
  piece.push_back(path.back());
  out.push_back(std::move(piece));
}

// The cell a coordinate falls in, held to the grid's edge rather than
// overflow the conversion.
std::int64_t cell_index(float v, float cell) {
  const double c = std::floor(static_cast<double>(v) / static_cast<double>(cell));
  return c == c ? static_cast<std::int64_t>(std::clamp(c, -2.0e9, 2.0e9)) : 0;
}

std::uint64_t cell_key(std::int64_t cx, std::int64_t cy) {
  return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
}

// The most pieces one segment is looked at in: a segment far longer than
// the spacing (one reaching off the map) is judged more coarsely.
constexpr float MOST_PIECES = 4'096.0f;

// How many pieces a length of `n` spacings is looked at in: at least one.
std::size_t pieces(float n) {
  return static_cast<std::size_t>(std::fmax(std::fmin(std::ceil(n), MOST_PIECES), 1.0f));
}

// Whether the path a, b, c turns at b by no more than MAP_PARALLEL_TURN.
bool gentle(MapPoint a, MapPoint b, MapPoint c) {
  const float ux = b.x - a.x, uy = b.y - a.y;
  const float vx = c.x - b.x, vy = c.y - b.y;
  const float len = hypot(ux, uy) * hypot(vx, vy);
  return len > 0.0f && ux * vx + uy * vy >= MAP_PARALLEL_TURN * len;
}

// How far past a gentle bend a kept stretch reaches, in spacings: a bend of
// MAP_PARALLEL_TURN (20 degrees) opens about this much at the spacing.
constexpr float BEND_REACH = 0.4f;

// Headings are sorted into this many classes of equal angle (of a half
// turn, a stretch and its reverse alike): a look-up reads only the classes
// within MAP_PARALLEL_TURN of its heading, so that on a street grid it skips
// the cross streets without a test (and the branch that mispredicts half the
// time on them).
constexpr int HEADING_CLASSES = 8;
constexpr double HALF_TURN = 3.14159265358979323846;

// The class of a heading's angle (radians, any turn).
int heading_class(double angle) {
  const double in_half = angle - HALF_TURN * std::floor(angle / HALF_TURN);
  if (!(in_half == in_half)) return 0;  // no heading: it meets none anyway
  const int c = static_cast<int>(std::floor(in_half / (HALF_TURN / HEADING_CLASSES)));
  return std::clamp(c, 0, HEADING_CLASSES - 1);
}

// The widest a look-up's heading may be off a kept stretch's and still run
// alongside it (MAP_PARALLEL_TURN's angle), with room for rounding.
const double PARALLEL_ANGLE = std::acos(static_cast<double>(MAP_PARALLEL_TURN)) + 0.01;

// The stretches kept so far, found by where they pass on a grid of cells
// twice the spacing wide: whether a point heading one way runs alongside
// one of them. Each cell holds its stretches themselves, by heading class,
// so that a look-up reads the ones it may meet in a row.
class KeptStretches {
 public:
  explicit KeptStretches(float spacing) : gap_(spacing), cell_(2.0f * spacing) {}

  // Whether p, on a stretch heading (ux, uy) (of length 1), lies nearer
  // than `within` (at most the spacing) to a kept stretch running within
  // MAP_PARALLEL_TURN of that heading, and beside it rather than beyond its
  // end.
  bool alongside(MapPoint p, float ux, float uy, float within) const {
    // A path is looked at piece by piece, a few to a segment and to a cell:
    // the last heading's classes and the last cell's neighbours are reused.
    if (!(ux == last_ux_ && uy == last_uy_)) {
      const double angle = std::atan2(static_cast<double>(uy), static_cast<double>(ux));
      from_class_ = heading_class(angle - PARALLEL_ANGLE);
      to_class_ = heading_class(angle + PARALLEL_ANGLE);
      last_ux_ = ux;
      last_uy_ = uy;
    }
    for (const Cell* cell : around(p)) {
      if (!cell) continue;
      // The window is narrower than a class: it spans from's class to
      // to's, wrapping round the half turn.
      for (int c = from_class_;; c = (c + 1) % HEADING_CLASSES) {
        for (const Stretch& s : cell->by_heading[static_cast<std::size_t>(c)]) {
          if (foot(s, p, ux, uy, within)) return true;
        }
        if (c == to_class_) break;
      }
    }
    return false;
  }

  // The foot of p on the first kept stretch it lies alongside (as
  // alongside): of the cells about p in turn, the one kept first.
  std::optional<MapPoint> beside(MapPoint p, float ux, float uy, float within) const {
    for (const Cell* cell : around(p)) {
      if (!cell) continue;
      std::optional<MapPoint> found;
      std::uint32_t first = ~std::uint32_t{0};
      for (const std::vector<Stretch>& in : cell->by_heading) {
        for (const Stretch& s : in) {
          if (s.id >= first) break;  // kept in order: the rest came later
          if (const std::optional<MapPoint> at = foot(s, p, ux, uy, within)) {
            found = at;
            first = s.id;
            break;
          }
        }
      }
      if (found) return found;
    }
    return std::nullopt;
  }

  // Keeps the segment from a to b. Where the stroke bends gently on past an
  // end (`on_front`, `on_back`), a point just past that end on the bend's
  // outer side lies beside the stroke too: the reach is stretched by as much
  // as such a bend opens at the spacing.
  void keep(MapPoint a, MapPoint b, bool on_front, bool on_back) {
    const float len = distance(a, b);
    if (!(len > 0.0f)) return;
    near_valid_ = false;  // it may add a cell the last look-up found empty
    const float past = BEND_REACH * gap_;
    const Stretch s{a,
                    (b.x - a.x) / len,
                    (b.y - a.y) / len,
                    on_front ? -past : 0.0f,
                    len + (on_back ? past : 0.0f),
                    next_id_++};
    const auto c = static_cast<std::size_t>(
        heading_class(std::atan2(static_cast<double>(s.uy), static_cast<double>(s.ux))));
    // The cells it passes, a spacing apart: every point within the spacing
    // of it lies in the cell of a sample or one beside it.
    const std::size_t n = pieces((s.hi - s.lo) / gap_) + 1;
    std::uint64_t last = ~std::uint64_t{0};
    for (std::size_t j = 0; j <= n; ++j) {
      const float t = s.lo + (s.hi - s.lo) * static_cast<float>(j) / static_cast<float>(n);
      const std::uint64_t key =
          cell_key(cell_index(a.x + s.ux * t, cell_), cell_index(a.y + s.uy * t, cell_));
      if (key == last) continue;
      last = key;
      // A stretch from the start and to the reach the cell took last is
      // held there once.
      Cell& in = cells_[key];
      if (in.last && in.last->a == s.a && in.last->hi == s.hi) continue;
      in.by_heading[c].push_back(s);
      in.last = s;
    }
  }

 private:
  struct Stretch {
    MapPoint a;
    float ux = 0.0f, uy = 0.0f;
    float lo = 0.0f, hi = 0.0f;  // the reach along it from a
    std::uint32_t id = 0;        // the order it was kept in
  };
  // The foot of p on s when p, heading (ux, uy), lies alongside it.
  static std::optional<MapPoint> foot(const Stretch& s, MapPoint p, float ux, float uy,
                                      float within) {
    if (std::fabs(ux * s.ux + uy * s.uy) < MAP_PARALLEL_TURN) return std::nullopt;
    const float along = (p.x - s.a.x) * s.ux + (p.y - s.a.y) * s.uy;
    if (along < s.lo || along > s.hi) return std::nullopt;
    if (!(std::fabs((p.x - s.a.x) * s.uy - (p.y - s.a.y) * s.ux) < within)) return std::nullopt;
    return MapPoint{s.a.x + s.ux * along, s.a.y + s.uy * along};
  }
  struct Cell {
    std::array<std::vector<Stretch>, HEADING_CLASSES> by_heading;
    std::optional<Stretch> last;  // the one it took last
  };
  // The cells about p's, in the order they are looked at (none where a
  // cell holds nothing); the map's elements stay put as it grows.
  const std::array<const Cell*, 9>& around(MapPoint p) const {
    const std::int64_t cx = cell_index(p.x, cell_);
    const std::int64_t cy = cell_index(p.y, cell_);
    if (near_valid_ && cx == near_cx_ && cy == near_cy_) return near_;
    std::size_t k = 0;
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const auto it = cells_.find(cell_key(cx + dx, cy + dy));
        near_[k++] = it == cells_.end() ? nullptr : &it->second;
      }
    }
    near_cx_ = cx;
    near_cy_ = cy;
    near_valid_ = true;
    return near_;
  }
  float gap_;
  float cell_;
  std::uint32_t next_id_ = 0;
  std::unordered_map<std::uint64_t, Cell> cells_;
  // What the last look-ups found, reused by the next.
  mutable float last_ux_ = 0.0f, last_uy_ = 0.0f;
  mutable int from_class_ = 0, to_class_ = 0;
  mutable std::array<const Cell*, 9> near_{};
  mutable std::int64_t near_cx_ = 0, near_cy_ = 0;
  mutable bool near_valid_ = false;
};

// The share of the segment from a to b inside the square of half side
// `half` about the origin, its ends clipped to the square one axis at a
// time.
double inside(MapPoint a, MapPoint b, float half) {
  double lo = 0.0;
  double hi = 1.0;
  const double h = half;
  const auto clip = [&](double from, double to) {
    const double d = to - from;
    if (d == 0.0) {
      if (from < -h || from > h) hi = -1.0;
      return;
    }
    const double t0 = (-h - from) / d;
    const double t1 = (h - from) / d;
    lo = std::fmax(lo, std::fmin(t0, t1));
    hi = std::fmin(hi, std::fmax(t0, t1));
  };
  clip(a.x, b.x);
  clip(a.y, b.y);
  return hi > lo ? hi - lo : 0.0;
}

// The painted length of a line (inside the square of half side `half` only,
// when above 0), summed as painted_area sums it.
double painted_length_of(const MapPolyline& line, float half, double length = 0.0) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    length += static_cast<double>(distance(line[i], line[i + 1])) *
              (half > 0.0f ? inside(line[i], line[i + 1], half) : 1.0);
  return length;
}

// What a level has painted so far, line by line in the order it paints
// them, summed exactly as the bounds are checked: once it is over, the
// whole level is, and the level is given up at once rather than thinned to
// its end (a level far finer than the bounds allow costs a few of its
// lines, not all of them).
class Tally {
 public:
  explicit Tally(const MapLineBudget* budget) : budget_(budget) {}
  // Counts the line; false once the lines counted are over the budget.
  bool add(const MapPolyline& line) {
    if (!budget_ || line.size() < 2) return true;
    points_ += line.size();
    if (budget_->max_area > 0.0) length_ = painted_length_of(line, budget_->shown_half, length_);
    return points_ <= budget_->max_points &&
           !(budget_->max_area > 0.0 &&
             length_ * static_cast<double>(budget_->paint_width) > budget_->max_area);
  }

 private:
  const MapLineBudget* budget_;  // none: nothing is counted
  std::size_t points_ = 0;
  double length_ = 0.0;
};

// A piece of a path as it is judged: a segment is looked at in pieces of at
// most half the spacing.
struct Piece {
  MapPoint from, to;
  float ux = 0.0f, uy = 0.0f;  // its segment's heading
  float len = 0.0f;
  bool ends_segment = false;
};

void pieces_of(const MapPolyline& path, float gap, std::vector<Piece>& out) {
  out.clear();
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const MapPoint a = path[i];
    const MapPoint b = path[i + 1];
    const float len = distance(a, b);
    if (!(len > 0.0f)) continue;
    const float ux = (b.x - a.x) / len;
    const float uy = (b.y - a.y) / len;
    const std::size_t n = pieces(len / (0.5f * gap));
    MapPoint from = a;
    for (std::size_t j = 1; j <= n; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(n);
      const MapPoint to = j >= n ? b : MapPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      out.push_back({from, to, ux, uy, len / static_cast<float>(n), j >= n});
      from = to;
    }
  }
}

// For each piece, whether both its ends lie within `within` of a kept
// stretch running its way.
void beside_each(const std::vector<Piece>& pieces, const KeptStretches& kept, float within,
                 std::vector<char>& beside) {
  beside.assign(pieces.size(), 0);
  bool from_beside = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    // A segment's first piece starts where the last one's heading changed.
    if (i == 0 || pieces[i - 1].ends_segment)
      from_beside = kept.alongside(p.from, p.ux, p.uy, within);
    const bool to_beside = kept.alongside(p.to, p.ux, p.uy, within);
    beside[i] = from_beside && to_beside;
    from_beside = to_beside;
  }
}

// Whether a path runs alongside the kept ones for the most of its length
// with nowhere twice the spacing clear of them: such a street is dropped
// whole, for the one beside it that paints for it. One that leaves them
// for longer, anywhere, is kept whole, so a street leaving a road at a
// shallow angle still meets the road it leaves.
bool runs_alongside(const std::vector<Piece>& pieces, const KeptStretches& kept, float gap) {
  float beside = 0.0f;
  float clear = 0.0f;
  float clear_run = 0.0f;
  bool from_beside = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (i == 0 || pieces[i - 1].ends_segment) from_beside = kept.alongside(p.from, p.ux, p.uy, gap);
    const bool to_beside = kept.alongside(p.to, p.ux, p.uy, gap);
    if (from_beside && to_beside) {
      beside += p.len;
      clear_run = 0.0f;
    } else {
      clear += p.len;
      clear_run += p.len;
      // Clear for long enough: kept, whatever the rest does.
      if (clear_run >= 2.0f * gap) return false;
    }
    from_beside = to_beside;
  }
  return beside > clear;
}

// A kept path less the stretches of it that lie on a road already kept
// (within `on` of it, its way, for twice the spacing or more): two roads
// drawn over one stretch paint it once, and where a road leaves the stretch
// it shares it still touches the road it leaves. Its runs of two points or
// more are pushed onto `out`.
void runs_not_on_kept(const std::vector<Piece>& pieces, const KeptStretches& kept, float gap,
                      float on, std::vector<char>& beside, std::vector<MapPolyline>& out) {
  beside_each(pieces, kept, on, beside);
  std::vector<char>& drop = beside;
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t j = i;
    float along = 0.0f;
    while (j < pieces.size() && beside[j]) along += pieces[j++].len;
    std::fill(drop.begin() + static_cast<std::ptrdiff_t>(i),
              drop.begin() + static_cast<std::ptrdiff_t>(j), along >= 2.0f * gap ? 1 : 0);
    i = std::max(j, i + 1);
  }
  // Where a dropped stretch ends inside a kept piece: the last point of the
  // piece, from `inner` towards `outer`, still on the kept road, moved onto
  // the road (under a pixel), so that the road leaving it starts on the one
  // it leaves and paints nothing twice.
  const auto edge = [&](const Piece& p, MapPoint inner, MapPoint outer) {
    float lo = 0.0f, hi = 1.0f;
    for (int k = 0; k < 8; ++k) {
      const float t = 0.5f * (lo + hi);
      const MapPoint q{inner.x + (outer.x - inner.x) * t, inner.y + (outer.y - inner.y) * t};
      (kept.alongside(q, p.ux, p.uy, on) ? lo : hi) = t;
    }
    const MapPoint q{inner.x + (outer.x - inner.x) * lo, inner.y + (outer.y - inner.y) * lo};
    return kept.beside(q, p.ux, p.uy, on).value_or(q);
  };
  MapPolyline run;
  const auto close = [&] {
    if (run.size() >= 2) out.push_back(run);
    run.clear();
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (drop[i]) {
      if (!run.empty()) run.push_back(edge(pieces[i - 1], pieces[i - 1].to, pieces[i - 1].from));
      close();
      continue;
    }
    if (run.empty()) run.push_back(i > 0 && drop[i - 1] ? edge(p, p.from, p.to) : p.from);
    // A segment's inner cuts are on its line: only its end is a point.
    if (p.ends_segment) run.push_back(p.to);
  }
  close();
}

// The order paths are kept in: the longest first, and among paths of about
// the same length (within an eighth of the longest of them) across the map
// in one sweep, so that of a uniform grid too dense to paint every street,
// the streets kept stand evenly rather than where rounding put the
// slightly longer ones.
std::vector<std::size_t> keeping_order(const std::vector<MapPolyline>& paths) {
  std::vector<float> length(paths.size(), 0.0f);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (std::size_t j = 0; j + 1 < paths[i].size(); ++j)
      length[i] += distance(paths[i][j], paths[i][j + 1]);
  }
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return length[a] > length[b]; });
  // The sweep runs along a heading few drawings have streets along: any
  // streets running side by side come in order across.
  const auto swept = [&](std::size_t i) {
    const MapPolyline& p = paths[i];
    if (p.empty()) return 0.0f;
    return 0.8f * (p.front().x + p.back().x) + 0.6f * (p.front().y + p.back().y);
  };
  for (std::size_t from = 0; from < order.size();) {
    std::size_t to = from + 1;
    while (to < order.size() && length[order[to]] >= 0.875f * length[order[from]]) ++to;
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(from),
                     order.begin() + static_cast<std::ptrdiff_t>(to),
                     [&](std::size_t a, std::size_t b) { return swept(a) < swept(b); });
    from = to;
  }
  return order;
}

// The paths spaced: in keeping order, a path that runs alongside those kept
// before it (nearer than the spacing, its way) is dropped whole, and a path
// kept paints end to end but for what lies on a road already kept. None
// when the tally goes over its budget first.
std::optional<std::vector<MapPolyline>> spaced(const std::vector<MapPolyline>& paths, float gap,
                                               float pixel, Tally& tally) {
  KeptStretches kept(gap);
  // Lying on a road: within a pixel of it (at most the spacing).
  const float on = std::fmin(pixel, gap);
  std::vector<MapPolyline> out;
  std::vector<Piece> pieces;
  std::vector<char> beside;
  for (const std::size_t i : keeping_order(paths)) {
    pieces_of(paths[i], gap, pieces);
    if (runs_alongside(pieces, kept, gap)) continue;
    const std::size_t first = out.size();
    runs_not_on_kept(pieces, kept, gap, on, beside, out);
    // Kept only once the whole path is judged: a path never runs alongside
    // itself where it carries straight on.
    for (std::size_t r = first; r < out.size(); ++r) {
      const MapPolyline& run = out[r];
      if (!tally.add(run)) return std::nullopt;
      for (std::size_t j = 0; j + 1 < run.size(); ++j) {
        kept.keep(run[j], run[j + 1], j > 0 && gentle(run[j - 1], run[j], run[j + 1]),
                  j + 2 < run.size() && gentle(run[j], run[j + 1], run[j + 2]));
      }
    }
  }
  return out;
}

// The prepared paths simplified to a tolerance and cut at sharp turns: the
// same for every level of one tolerance.
std::vector<MapPolyline> simplified(const std::vector<MapPolyline>& paths, float tolerance) {
  std::vector<MapPolyline> cut;
  MapPolyline simple;
  std::vector<char> keep;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  for (const MapPolyline& path : paths) {
    if (path.size() < 2) continue;
    simplify_into(path, tolerance, keep, stack, simple);
    cut_at_sharp_turns(simple, cut);
  }
  return cut;
}

// One level of the simplified paths: spaced, or as they are with no
// spacing. None when the tally goes over its budget first.
std::optional<std::vector<MapPolyline>> at_level(const std::vector<MapPolyline>& cut,
                                                 MapLineLevel level, float pixel, Tally& tally) {
  if (level.spacing > 0.0f) return spaced(cut, level.spacing, pixel, tally);
  for (const MapPolyline& line : cut) {
    if (!tally.add(line)) return std::nullopt;
  }
  return cut;
}

bool meets(const std::vector<MapPolyline>& lines, const MapLineBudget& budget) {
  return painted_points(lines) <= budget.max_points &&
         (!(budget.max_area > 0.0) ||
          painted_area(lines, budget.paint_width, budget.shown_half) <= budget.max_area);
}

MapLineBudget sane(MapLineBudget budget) {
  if (!(budget.pixel > 0.0f) || !std::isfinite(budget.pixel)) budget.pixel = 1e-6f;
  if (!(budget.spacing > 0.0f) || !std::isfinite(budget.spacing)) budget.spacing = 0.0f;
  return budget;
}

// Past this level the tolerance grows as well as the spacing (the spacing
// is then 64 times the stroke), and past the last the longest paths that
// fit are shown: by then every path is a few points, far apart.
constexpr int WIDE_LEVELS = 15;
constexpr int LEVELS = 32;

// The path made to fit `points` points and `area` of painting when it does
// not as it is: simplified ever coarser, then, when still too long for the
// area, cut short where it runs out. Nothing when not even two points fit.
MapPolyline made_to_fit(const MapPolyline& path, std::size_t points, double area,
                        const MapLineBudget& budget) {
  if (points < 2) return {};
  MapPolyline out = path;
  std::vector<char> keep;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  for (float tolerance = budget.pixel; out.size() > points && std::isfinite(tolerance);
       tolerance *= 2.0f)
    simplify_into(path, tolerance, keep, stack, out);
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

// One level of the prepared paths, met or not, the one past the last being
// the longest of the last's that fit.
std::vector<MapPolyline> at_level_of(const std::vector<MapPolyline>& paths,
                                     const MapLineBudget& budget, int level) {
  Tally none(nullptr);
  const MapLineLevel at = map_line_level(budget, std::min(level, LEVELS - 1));
  std::vector<MapPolyline> out = *at_level(simplified(paths, at.tolerance), at, budget.pixel, none);
  if (level < LEVELS) return out;
  return longest_that_fit(std::move(out), budget);
}

}  // namespace map_lines

std::size_t painted_points(const std::vector<MapPolyline>& lines) {
  std::size_t n = 0;
  for (const MapPolyline& line : lines) {
    if (line.size() >= 2) n += line.size();
  }
  return n;
}

double painted_area(const std::vector<MapPolyline>& lines, float width, float half) {
  double length = 0.0;
  for (const MapPolyline& line : lines) length = map_lines::painted_length_of(line, half, length);
  return length * static_cast<double>(width);
}

MapLineLevel map_line_level(const MapLineBudget& budget, int level) {
  const MapLineBudget b = map_lines::sane(budget);
  level = std::clamp(level, 0, map_lines::LEVELS - 1);
  const int finer = std::min(level, 3);
  const int wider = std::max(level - 3, 0);
  const int coarser = std::max(level - map_lines::WIDE_LEVELS, 0);
  MapLineLevel out;
  out.tolerance = 0.25f * b.pixel * static_cast<float>(1 << finer) * std::ldexp(1.0f, coarser);
  out.spacing = wider == 0 ? b.spacing
                           : std::fmax(b.spacing, 2.0f * b.pixel) *
                                 std::pow(std::sqrt(2.0f), static_cast<float>(wider));
  return out;
}

std::vector<MapPolyline> thin_map_lines_at(const std::vector<MapPolyline>& lines,
                                           const MapLineBudget& budget, int level) {
  const MapLineBudget b = map_lines::sane(budget);
  return map_lines::at_level_of(map_lines::prepared(lines, b.pixel), b, level);
}

namespace map_lines {

// The finest level that meets the budget (the last looked at if none does),
// and its lines.
std::pair<int, std::vector<MapPolyline>> finest(const std::vector<MapPolyline>& lines,
                                                const MapLineBudget& budget) {
  const MapLineBudget b = sane(budget);
  const std::vector<MapPolyline> paths = prepared(lines, b.pixel);
  // Levels of one tolerance share their simplified paths; a level over the
  // bounds is given up as soon as it is.
  std::vector<MapPolyline> cut;
  float cut_at = -1.0f;
  for (int level = 0; level < LEVELS; ++level) {
    const MapLineLevel at = map_line_level(b, level);
    if (!(at.tolerance == cut_at)) {
      cut = simplified(paths, at.tolerance);
      cut_at = at.tolerance;
    }
    Tally tally(&b);
    std::optional<std::vector<MapPolyline>> out = at_level(cut, at, b.pixel, tally);
    if (out && meets(*out, b)) return {level, std::move(*out)};
  }
  Tally none(nullptr);
  return {LEVELS,
          longest_that_fit(*at_level(cut, map_line_level(b, LEVELS - 1), b.pixel, none), b)};
}

}  // namespace map_lines

std::vector<MapPolyline> thin_map_lines(const std::vector<MapPolyline>& lines,
                                        const MapLineBudget& budget) {
  return map_lines::finest(lines, budget).second;
}

std::vector<MapPolyline> thin_map_lines(const std::vector<MapPolyline>& lines, float pixel,
                                        std::size_t max_points) {
  MapLineBudget budget;
  budget.pixel = pixel;
  budget.max_points = max_points;
  return thin_map_lines(lines, budget);
}

int shown_map_line_level(const std::vector<MapPolyline>& lines, const MapLineBudget& budget) {
  return map_lines::finest(lines, budget).first;
}

const MapPolylines::Shown& MapPolylines::shown_for(const MapLineBudget& budget) const {
  std::optional<Shown>& memo = shared_->shown;
  if (!memo || !(memo->budget == budget)) {
    auto [level, lines] = map_lines::finest(shared_->lines, budget);
    memo = Shown{budget, level, std::move(lines)};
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
