#include "hud/map_line_joins.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "hud/map_line_budget.h"
#include "hud/map_line_geometry.h"

namespace app::map_lines {

namespace {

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

}  // namespace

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

}  // namespace app::map_lines
