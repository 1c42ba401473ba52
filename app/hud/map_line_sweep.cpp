#include "hud/map_line_sweep.h"

#include <algorithm>
#include <cmath>

#include "hud/map_line_geometry.h"
#include "hud/map_line_stretches.h"

namespace app::map_lines {

namespace {

// The longest piece a path is judged in, in pixels.
constexpr float PIECE_PIXELS = 8.0f;

// A piece of a path as it is judged: a segment is looked at in pieces of at
// most half the spacing.
struct Piece {
  MapPoint from, to;
  float ux = 0.0f, uy = 0.0f;  // its segment's heading
  float len = 0.0f;
  bool ends_segment = false;
};

void pieces_of(const MapPolyline& path, float longest, std::vector<Piece>& out) {
  out.clear();
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const MapPoint a = path[i];
    const MapPoint b = path[i + 1];
    const float len = distance(a, b);
    if (!(len > 0.0f)) continue;
    const float ux = (b.x - a.x) / len;
    const float uy = (b.y - a.y) / len;
    const std::size_t n = pieces(len / longest);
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

// A kept path less the stretches of it that run beside a road already
// painted (nearer than the spacing, its way, for twice the spacing or
// more), which paints for them: two roads drawn over one stretch paint it
// once, a street beside a road for a while paints only where it leaves it,
// and where a street leaves the road it ran beside it starts on that road,
// so it still meets it. Its runs of two points or more are pushed onto
// `out`.
void runs_not_beside_kept(const std::vector<Piece>& pieces, const KeptStretches& kept, float gap,
                          std::vector<char>& beside, std::vector<MapPolyline>& out) {
  const float on = gap;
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
  // piece, from `inner` towards `outer`, still beside the kept road, moved
  // onto the road, so that the road leaving it starts on the one it leaves
  // and paints nothing twice.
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

// The order streets are kept in: the longest first (as judged), and among
// streets of about the same length (within an eighth of the longest of
// them) across the map in one sweep, so that of a uniform grid too dense to
// paint every street, the streets kept stand evenly rather than where
// rounding put the slightly longer ones.
std::vector<std::size_t> keeping_order(const std::vector<Street>& streets) {
  std::vector<float> length(streets.size(), 0.0f);
  for (std::size_t i = 0; i < streets.size(); ++i) {
    const MapPolyline& p = streets[i].judged;
    for (std::size_t j = 0; j + 1 < p.size(); ++j) length[i] += distance(p[j], p[j + 1]);
  }
  std::vector<std::size_t> order(streets.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return length[a] > length[b]; });
  // The sweep runs along a heading few drawings have streets along: any
  // streets running side by side come in order across.
  const auto swept = [&](std::size_t i) {
    const MapPolyline& p = streets[i].judged;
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

// Keeps each segment of a run in the index, bending gently on where the
// run does.
void keep_run(const MapPolyline& run, KeptStretches& kept) {
  for (std::size_t j = 0; j + 1 < run.size(); ++j) {
    kept.keep(run[j], run[j + 1], j > 0 && gentle(run[j - 1], run[j], run[j + 1]),
              j + 2 < run.size() && gentle(run[j], run[j + 1], run[j + 2]));
  }
}

// The streets spaced: in keeping order, a street whose judged line runs
// alongside those kept before it (nearer than the spacing, its way) is
// dropped whole, and a street kept paints end to end but for what lies
// beside a road already painted. None when the tally goes over its budget
// first.
std::optional<std::vector<MapPolyline>> spaced(const std::vector<Street>& streets, float gap,
                                               float pixel, Tally& tally) {
  // Pieces of half the spacing, and at most a few pixels long: a street
  // whose end reaches a little past the one beside it is beside it but
  // for that little.
  const float piece = std::fmin(0.5f * gap, PIECE_PIXELS * pixel);
  KeptStretches judged(gap, gap);
  KeptStretches painted(gap, gap);
  std::vector<MapPolyline> out;
  std::vector<Piece> pieces;
  std::vector<char> beside;
  const auto counted = [&] { return judged.looked_at() + painted.looked_at(); };
  for (const std::size_t i : keeping_order(streets)) {
    const Street& street = streets[i];
    pieces_of(street.judged, piece, pieces);
    const std::uint64_t before = counted();
    const bool drop = runs_alongside(pieces, judged, gap);
    tally.work += counted() - before;
    if (drop) continue;
    const std::size_t first = out.size();
    for (const MapPolyline& run : street.painted) {
      pieces_of(run, piece, pieces);
      const std::uint64_t from = counted();
      runs_not_beside_kept(pieces, painted, gap, beside, out);
      tally.work += counted() - from;
    }
    // Kept only once the whole street is judged: a street never runs
    // alongside itself where it carries straight on.
    for (std::size_t r = first; r < out.size(); ++r) {
      if (!tally.add(out[r])) return std::nullopt;
      keep_run(out[r], painted);
    }
    keep_run(street.judged, judged);
  }
  return out;
}

}  // namespace

bool Tally::add(const MapPolyline& line) {
  if (!budget_ || line.size() < 2) return true;
  points_ += line.size();
  if (budget_->max_area > 0.0) length_ = painted_length_of(line, budget_->shown_half, length_);
  return points_ <= budget_->max_points &&
         !(budget_->max_area > 0.0 &&
           length_ * static_cast<double>(budget_->paint_width) > budget_->max_area);
}

std::vector<MapPolyline> simplified(const std::vector<MapPolyline>& paths, float tolerance,
                                    SimplifyScratch& scratch) {
  std::vector<MapPolyline> out;
  out.reserve(paths.size());
  for (const MapPolyline& path : paths) {
    if (path.size() < 2) continue;
    out.emplace_back();
    simplify_into(path, tolerance, scratch, out.back());
  }
  return out;
}

std::vector<Street> streets_of(const std::vector<MapPolyline>& simple, MapLineLevel level,
                               SimplifyScratch& scratch) {
  std::vector<Street> out;
  std::vector<std::size_t> coarse;
  MapPolyline judged;
  std::vector<MapPolyline> cut;
  const bool coarser = level.judged > level.tolerance;
  for (const MapPolyline& path : simple) {
    if (path.size() < 2) continue;
    if (coarser) {
      simplified_indices(path, level.judged, scratch, coarse);
    } else {
      coarse.resize(path.size());
      for (std::size_t k = 0; k < coarse.size(); ++k) coarse[k] = k;
    }
    judged.clear();
    for (const std::size_t k : coarse) judged.push_back(path[k]);
    cut.clear();
    // With no spacing the lines are not a view's yet (they are thinned
    // again for each view): a path stays whole where it turns back, so
    // that it still joins up as one when it is.
    if (level.spacing > 0.0f)
      cut_at_sharp_turns(judged, cut);
    else
      cut.push_back(judged);
    // Each piece of the judged line is a street of its own, painted with
    // the points of the path between its ends.
    std::size_t at = 0;
    for (MapPolyline& piece : cut) {
      Street street;
      const std::size_t from = coarse[at];
      at += piece.size() - 1;
      const std::size_t to = coarse[at];
      if (coarser) {
        const MapPolyline painted(path.begin() + static_cast<std::ptrdiff_t>(from),
                                  path.begin() + static_cast<std::ptrdiff_t>(to) + 1);
        cut_at_sharp_turns(painted, street.painted);
      } else {
        street.painted.push_back(piece);
      }
      street.judged = std::move(piece);
      out.push_back(std::move(street));
    }
  }
  return out;
}

std::optional<std::vector<MapPolyline>> at_level(const std::vector<Street>& streets,
                                                 MapLineLevel level, float pixel, Tally& tally) {
  if (level.spacing > 0.0f) return spaced(streets, level.spacing, pixel, tally);
  std::vector<MapPolyline> out;
  for (const Street& street : streets) {
    for (const MapPolyline& line : street.painted) {
      if (!tally.add(line)) return std::nullopt;
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace app::map_lines
