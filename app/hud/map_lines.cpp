#include "hud/map_lines.h"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace app {

namespace map_lines {

float distance(MapPoint a, MapPoint b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Distance from p to the segment from a to b (to a when they meet).
float to_segment(MapPoint p, MapPoint a, MapPoint b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  if (!(len2 > 0.0f)) return distance(p, a);
  const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
  return distance(p, MapPoint{a.x + dx * t, a.y + dy * t});
}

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
    for (std::size_t i = a + 1; i < b; ++i) {
      const float d = to_segment(raw[i], raw[a], raw[b]);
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
  // The unused line at the node that turns least from the heading (dx, dy),
  // or none.
  const auto way_on = [&](std::uint32_t n, float dx, float dy) -> std::optional<std::uint32_t> {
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
      const float len = std::hypot(ux, uy) * std::hypot(dx, dy);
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
      const std::optional<std::uint32_t> on = way_on(index.node[far], dx, dy);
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
    const float len = std::hypot(ux, uy) * std::hypot(vx, vy);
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
  const float len = std::hypot(ux, uy) * std::hypot(vx, vy);
  return len > 0.0f && ux * vx + uy * vy >= MAP_PARALLEL_TURN * len;
}

// How far past a gentle bend a kept stretch reaches, in spacings: a bend of
// MAP_PARALLEL_TURN (20 degrees) opens about this much at the spacing.
constexpr float BEND_REACH = 0.4f;

// The stretches kept so far, found by where they pass on a grid of cells
// twice the spacing wide: whether a point heading one way runs alongside
// one of them.
class KeptStretches {
 public:
  explicit KeptStretches(float spacing) : gap_(spacing), cell_(2.0f * spacing) {}

  // Whether p, on a stretch heading (ux, uy) (of length 1), lies nearer
  // than the spacing to a kept stretch running within MAP_PARALLEL_TURN of
  // that heading, and beside it rather than beyond its end.
  bool alongside(MapPoint p, float ux, float uy) const {
    const std::int64_t cx = cell_index(p.x, cell_);
    const std::int64_t cy = cell_index(p.y, cell_);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const auto it = cells_.find(cell_key(cx + dx, cy + dy));
        if (it == cells_.end()) continue;
        for (const std::uint32_t k : it->second) {
          const Stretch& s = stretches_[k];
          if (std::fabs(ux * s.ux + uy * s.uy) < MAP_PARALLEL_TURN) continue;
          const float along = (p.x - s.a.x) * s.ux + (p.y - s.a.y) * s.uy;
          if (along < s.lo || along > s.hi) continue;
          if (std::fabs((p.x - s.a.x) * s.uy - (p.y - s.a.y) * s.ux) < gap_) return true;
        }
      }
    }
    return false;
  }

  // Keeps the segment from a to b. Where the stroke bends gently on past an
  // end (`on_front`, `on_back`), a point just past that end on the bend's
  // outer side lies beside the stroke too: the reach is stretched by as much
  // as such a bend opens at the spacing.
  void keep(MapPoint a, MapPoint b, bool on_front, bool on_back) {
    const float len = distance(a, b);
    if (!(len > 0.0f)) return;
    const float past = BEND_REACH * gap_;
    Stretch s{a, (b.x - a.x) / len, (b.y - a.y) / len, on_front ? -past : 0.0f,
              len + (on_back ? past : 0.0f)};
    const auto k = static_cast<std::uint32_t>(stretches_.size());
    stretches_.push_back(s);
    // The cells it passes, a spacing apart: every point within the spacing
    // of it lies in the cell of a sample or one beside it.
    const std::size_t n = pieces((s.hi - s.lo) / gap_) + 1;
    std::uint64_t last = ~std::uint64_t{0};
    for (std::size_t j = 0; j <= n; ++j) {
      const float t = s.lo + (s.hi - s.lo) * static_cast<float>(j) / static_cast<float>(n);
      const std::uint64_t c =
          cell_key(cell_index(a.x + s.ux * t, cell_), cell_index(a.y + s.uy * t, cell_));
      if (c == last) continue;
      last = c;
      std::vector<std::uint32_t>& in = cells_[c];
      if (in.empty() || in.back() != k) in.push_back(k);
    }
  }

 private:
  struct Stretch {
    MapPoint a;
    float ux = 0.0f, uy = 0.0f;
    float lo = 0.0f, hi = 0.0f;  // the reach along it from a
  };
  float gap_;
  float cell_;
  std::vector<Stretch> stretches_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
};

// What is left of a path once every stretch of it running alongside a kept
// one is dropped: its runs of two points or more, pushed onto `out`. Each
// segment is looked at in pieces of at most half the spacing, a piece whose
// both ends lie alongside being alongside. A stretch alongside is dropped
// when it is twice the spacing long or more, or the whole path: where a
// street only meets or crosses another (and a zigzag's teeth brush the
// street they cross) it is kept.
void runs_not_alongside(const MapPolyline& path, const KeptStretches& kept, float gap,
                        std::vector<MapPolyline>& out) {
  struct Piece {
    MapPoint from, to;
    float len = 0.0f;
    bool ends_segment = false;
    bool beside = false;
  };
  std::vector<Piece> pieces_of;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const MapPoint a = path[i];
    const MapPoint b = path[i + 1];
    const float len = distance(a, b);
    if (!(len > 0.0f)) continue;
    const float ux = (b.x - a.x) / len;
    const float uy = (b.y - a.y) / len;
    const std::size_t n = pieces(len / (0.5f * gap));
    MapPoint from = a;
    bool from_beside = kept.alongside(a, ux, uy);
    for (std::size_t j = 1; j <= n; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(n);
      const MapPoint to = j >= n ? b : MapPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      const bool to_beside = kept.alongside(to, ux, uy);
      pieces_of.push_back(
          {from, to, len / static_cast<float>(n), j >= n, from_beside && to_beside});
      from = to;
      from_beside = to_beside;
    }
  }
  // Only long stretches alongside are dropped.
  std::vector<char> drop(pieces_of.size(), 0);
  for (std::size_t i = 0; i < pieces_of.size();) {
    std::size_t j = i;
    float along = 0.0f;
    while (j < pieces_of.size() && pieces_of[j].beside) along += pieces_of[j++].len;
    if (j > i && (along >= 2.0f * gap || (i == 0 && j == pieces_of.size())))
      std::fill(drop.begin() + static_cast<std::ptrdiff_t>(i),
                drop.begin() + static_cast<std::ptrdiff_t>(j), 1);
    i = std::max(j, i + 1);
  }
  MapPolyline run;
  const auto close = [&] {
    if (run.size() >= 2) out.push_back(run);
    run.clear();
  };
  for (std::size_t i = 0; i < pieces_of.size(); ++i) {
    const Piece& p = pieces_of[i];
    if (drop[i]) {
      if (!run.empty() && !(run.back() == p.from)) run.push_back(p.from);
      close();
      continue;
    }
    if (run.empty()) run.push_back(p.from);
    // A segment's inner cuts are on its line: only its end is a point.
    if (p.ends_segment) run.push_back(p.to);
  }
  close();
}

// The paths with every stretch dropped that runs alongside one kept before
// it, the longest paths kept first.
std::vector<MapPolyline> spaced(const std::vector<MapPolyline>& paths, float gap) {
  std::vector<float> length(paths.size(), 0.0f);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (std::size_t j = 0; j + 1 < paths[i].size(); ++j)
      length[i] += distance(paths[i][j], paths[i][j + 1]);
  }
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return length[a] > length[b]; });
  KeptStretches kept(gap);
  std::vector<MapPolyline> out;
  for (const std::size_t i : order) {
    const std::size_t first = out.size();
    runs_not_alongside(paths[i], kept, gap, out);
    // Kept only once the whole path is judged: a path never runs alongside
    // itself where it carries straight on.
    for (std::size_t r = first; r < out.size(); ++r) {
      const MapPolyline& run = out[r];
      for (std::size_t j = 0; j + 1 < run.size(); ++j) {
        kept.keep(run[j], run[j + 1], j > 0 && gentle(run[j - 1], run[j], run[j + 1]),
                  j + 2 < run.size() && gentle(run[j], run[j + 1], run[j + 2]));
      }
    }
  }
  return out;
}

// One level of the prepared paths: simplified, cut at sharp turns, spaced.
std::vector<MapPolyline> at_level(const std::vector<MapPolyline>& paths, MapLineLevel level) {
  std::vector<MapPolyline> cut;
  MapPolyline simple;
  std::vector<char> keep;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  for (const MapPolyline& path : paths) {
    if (path.size() < 2) continue;
    simplify_into(path, level.tolerance, keep, stack, simple);
    cut_at_sharp_turns(simple, cut);
  }
  if (!(level.spacing > 0.0f)) return cut;
  return spaced(cut, level.spacing);
}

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

// The longest paths, as many as meet the budget.
std::vector<MapPolyline> longest_that_fit(std::vector<MapPolyline> paths,
                                          const MapLineBudget& budget) {
  std::vector<double> length(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    length[i] = painted_area(std::vector<MapPolyline>{paths[i]}, 1.0f);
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
        painted_area(std::vector<MapPolyline>{paths[i]}, budget.paint_width, budget.shown_half);
    if (points + paths[i].size() > budget.max_points ||
        (budget.max_area > 0.0 && area + more > budget.max_area))
      continue;
    points += paths[i].size();
    area += more;
    out.push_back(std::move(paths[i]));
  }
  return out;
}

// One level of the prepared paths, the one past the last being the longest
// of the last's that fit.
std::vector<MapPolyline> at_level_of(const std::vector<MapPolyline>& paths,
                                     const MapLineBudget& budget, int level) {
  if (level < LEVELS) return at_level(paths, map_line_level(budget, level));
  return longest_that_fit(at_level(paths, map_line_level(budget, LEVELS - 1)), budget);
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
  for (const MapPolyline& line : lines) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      length += static_cast<double>(map_lines::distance(line[i], line[i + 1])) *
                (half > 0.0f ? map_lines::inside(line[i], line[i + 1], half) : 1.0);
  }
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
  std::vector<MapPolyline> out;
  int level = 0;
  for (; level <= LEVELS; ++level) {
    out = at_level_of(paths, b, level);
    if (meets(out, b)) break;
  }
  return {std::min(level, LEVELS), std::move(out)};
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
