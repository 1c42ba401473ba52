#include "hud/map_line_sweep.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "hud/map_line_geometry.h"
#include "hud/map_line_stretches.h"

namespace app::map_lines {

namespace {

// How near a street leaving a road comes back to it, in strokes: inside
// the road's band (half a stroke), by a margin.
constexpr float STROKE_REACH = 0.4f;

// The longest piece a path is judged in, in pixels.
constexpr float PIECE_PIXELS = 8.0f;

// A piece of a path as it is judged: a segment is looked at in pieces of at
// most half the spacing (and PIECE_PIXELS).
struct Piece {
  MapPoint from, to;
  float ux = 0.0f, uy = 0.0f;  // its segment's heading
  float len = 0.0f;
  bool ends_segment = false;
  std::size_t segment = 0;     // of the path
  float t0 = 0.0f, t1 = 0.0f;  // where it lies along that segment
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
    float t0 = 0.0f;
    for (std::size_t j = 1; j <= n; ++j) {
      const float t = j >= n ? 1.0f : static_cast<float>(j) / static_cast<float>(n);
      const MapPoint to = j >= n ? b : MapPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      out.push_back({from, to, ux, uy, len / static_cast<float>(n), j >= n, i, t0, t});
      from = to;
      t0 = t;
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

// Whether a street runs alongside the kept ones for the most of its length
// with nowhere twice the spacing clear of them: such a street is dropped
// whole, for the one beside it that paints for it. One that leaves them
// for longer, anywhere, is kept, so a street leaving a road at a shallow
// angle still meets the road it leaves.
bool runs_alongside(const std::vector<Piece>& pieces, const std::vector<char>& beside, float gap) {
  float along = 0.0f;
  float clear = 0.0f;
  float clear_run = 0.0f;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (beside[i]) {
      along += pieces[i].len;
      clear_run = 0.0f;
    } else {
      clear += pieces[i].len;
      clear_run += pieces[i].len;
      // Clear for long enough: kept, whatever the rest does.
      if (clear_run >= 2.0f * gap) return false;
    }
  }
  return along > clear;
}

// Of a kept street, the pieces that run beside a road already kept for
// twice the spacing or more (nearer than the spacing, its way), which
// paints for them: two roads drawn over one stretch paint it once, and a
// street beside a road for a while paints only where it leaves it.
void beside_for_long(const std::vector<Piece>& pieces, float gap, std::vector<char>& beside) {
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t j = i;
    float along = 0.0f;
    while (j < pieces.size() && beside[j]) along += pieces[j++].len;
    std::fill(beside.begin() + static_cast<std::ptrdiff_t>(i),
              beside.begin() + static_cast<std::ptrdiff_t>(j), along >= 2.0f * gap ? 1 : 0);
    i = std::max(j, i + 1);
  }
}

// Where along segment `segment` of the street's judged line its painted
// point p lies, from 0 at the segment's start to 1 at its end.
float along_segment(const Street& street, std::size_t segment, MapPoint p) {
  const MapPoint a = street.judged[segment];
  const MapPoint b = street.judged[segment + 1];
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  return len2 > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
}

// A kept street's painted runs, less what runs beside a kept road for long
// (`drop`, per piece of its judged line): each run the painted points
// between where it starts and ends along the judged line. Where a run
// leaves a dropped stretch it follows the street's own line back into it
// until it reaches the road's stroke (within `reach` of the road it ran
// beside), so it leaves and meets that road at the angle it is drawn at
// and paints nothing beside it twice but the little inside its stroke. A
// street that never comes that near (one beside a road a stroke's width
// off) starts on the road instead, at the foot of its last point beside it.
void painted_runs(const Street& street, const std::vector<Piece>& pieces,
                  const std::vector<char>& drop, const KeptStretches& kept, float gap, float reach,
                  std::vector<MapPolyline>& runs) {
  // Where a run's end lies: its point, the piece it lies on and where along
  // that piece's segment, and the point on the road it links to, if any.
  struct End {
    MapPoint at;
    std::size_t piece = 0;
    float t = 0.0f;
    std::optional<MapPoint> link;
  };
  // The farthest point of piece p from its end `inner` (its `to` when
  // `from_to`) towards the other still within `within` of a kept road
  // running its way, and where along its segment that lies.
  const auto last_near = [&](const Piece& p, bool from_to, float within) {
    const MapPoint inner = from_to ? p.to : p.from;
    const MapPoint outer = from_to ? p.from : p.to;
    float lo = 0.0f, hi = 1.0f;
    for (int k = 0; k < 8; ++k) {
      const float t = 0.5f * (lo + hi);
      const MapPoint q{inner.x + (outer.x - inner.x) * t, inner.y + (outer.y - inner.y) * t};
      (kept.alongside(q, p.ux, p.uy, within) ? lo : hi) = t;
    }
    const MapPoint q{inner.x + (outer.x - inner.x) * lo, inner.y + (outer.y - inner.y) * lo};
    return std::pair<MapPoint, float>{
        q, from_to ? p.t1 - (p.t1 - p.t0) * lo : p.t0 + (p.t1 - p.t0) * lo};
  };
  // The end of the run whose first (`!forward`) or last (`forward`) piece
  // is `edge`, next to the dropped piece `dropped`: the point of the edge
  // piece farthest into the run still within reach of the road when its
  // end is, or else the first such point of the dropped stretch walked
  // from the run's side.
  const auto end_at = [&](std::size_t edge, std::size_t dropped, bool forward) {
    const Piece& e = pieces[edge];
    if (kept.alongside(forward ? e.to : e.from, e.ux, e.uy, reach)) {
      const auto [at, t] = last_near(e, forward, reach);
      return End{at, edge, t, std::nullopt};
    }
    for (std::size_t k = dropped; k < pieces.size() && drop[k]; k = forward ? k + 1 : k - 1) {
      const Piece& p = pieces[k];
      if (kept.alongside(forward ? p.to : p.from, p.ux, p.uy, reach)) {
        const auto [at, t] = last_near(p, forward, reach);
        return End{at, k, t, std::nullopt};
      }
      if (!forward && k == 0) break;
    }
    const auto [at, t] = last_near(pieces[edge], forward, gap);
    const Piece& d = pieces[dropped];
    return End{at, edge, t, kept.beside(at, d.ux, d.uy, gap).value_or(at)};
  };
  // A point added to a run unless it is where the run already is.
  const auto add = [](MapPolyline& run, MapPoint p) {
    if (run.empty() || !(run.back() == p)) run.push_back(p);
  };
  const auto& joint = street.joints;
  for (std::size_t i = 0; i < pieces.size();) {
    if (drop[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < pieces.size() && !drop[j]) ++j;
    // Pieces i to j - 1 paint, and what of the dropped ones on either side
    // lies outside the road's stroke.
    MapPolyline run;
    std::size_t first = i;
    float lo = pieces[i].t0;
    if (i > 0) {
      const End start = end_at(i, i - 1, false);
      if (start.link) run.push_back(*start.link);
      add(run, start.at);
      first = start.piece;
      lo = start.t;
    } else {
      run.push_back(street.painted[joint[pieces[i].segment]]);
    }
    std::size_t last = j - 1;
    float hi = pieces[last].t1;
    std::optional<End> end;
    if (j < pieces.size()) {
      end = end_at(j - 1, j, true);
      last = end->piece;
      hi = end->t;
    }
    for (std::size_t k = pieces[first].segment; k <= pieces[last].segment; ++k) {
      const float from = k == pieces[first].segment ? lo : 0.0f;
      const float to = k == pieces[last].segment ? hi : 1.0f;
      for (std::size_t f = joint[k] + 1; f < joint[k + 1]; ++f) {
        const float u = along_segment(street, k, street.painted[f]);
        if (u >= from && u <= to) add(run, street.painted[f]);
      }
      if (k < pieces[last].segment || (!end && pieces[last].ends_segment))
        add(run, street.painted[joint[k + 1]]);
    }
    if (end) {
      add(run, end->at);
      if (end->link) add(run, *end->link);
    }
    if (run.size() >= 2) cut_at_sharp_turns(run, runs);
    i = j;
  }
}

// The order streets are kept in: the longest first (as judged), and among
// streets of about the same length (within an eighth of the longest of
// them) across the map in one sweep, so that of a uniform grid too dense to
// paint every street, the streets kept stand evenly rather than where
// rounding put the slightly longer ones.
//
// Streets through a mark come first of all, so that none is dropped for
// another.
std::vector<std::size_t> keeping_order(const std::vector<Street>& streets,
                                       const std::vector<char>& marked) {
  std::vector<float> length(streets.size(), 0.0f);
  for (std::size_t i = 0; i < streets.size(); ++i) {
    const MapPolyline& p = streets[i].judged;
    for (std::size_t j = 0; j + 1 < p.size(); ++j) length[i] += distance(p[j], p[j + 1]);
  }
  std::vector<std::size_t> order(streets.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return marked[a] != marked[b] ? marked[a] > marked[b] : length[a] > length[b];
  });
  // The sweep runs along a heading few drawings have streets along: any
  // streets running side by side come in order across.
  const auto swept = [&](std::size_t i) {
    const MapPolyline& p = streets[i].judged;
    if (p.empty()) return 0.0f;
    return 0.8f * (p.front().x + p.back().x) + 0.6f * (p.front().y + p.back().y);
  };
  for (std::size_t from = 0; from < order.size();) {
    std::size_t to = from + 1;
    while (to < order.size() && marked[order[to]] == marked[order[from]] &&
           length[order[to]] >= 0.875f * length[order[from]])
      ++to;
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
// dropped whole, and a street kept paints end to end but for what runs
// beside a kept road for long. None when the tally goes over its budget
// first.
// Whether the street's painted line passes within `near` of one of the
// marks.
bool through_a_mark(const Street& street, const std::vector<MapPoint>& marks, float near) {
  const MapPolyline& p = street.painted;
  for (const MapPoint m : marks) {
    for (std::size_t j = 0; j + 1 < p.size(); ++j) {
      if (to_segment(m, p[j], p[j + 1]) <= near) return true;
    }
  }
  return false;
}

std::optional<std::vector<MapPolyline>> spaced(const std::vector<Street>& streets, float gap,
                                               float reach, float pixel, float near,
                                               const std::vector<MapPoint>& marks, Tally& tally) {
  // Pieces of half the spacing, and at most a few pixels long: a street
  // whose end reaches a little past the one beside it is beside it but
  // for that little.
  const float piece = std::fmin(0.5f * gap, PIECE_PIXELS * pixel);
  KeptStretches kept(gap);
  std::vector<MapPolyline> out;
  std::vector<MapPolyline> runs;
  std::vector<Piece> pieces;
  std::vector<char> beside;
  std::vector<char> marked(streets.size(), 0);
  if (!marks.empty()) {
    for (std::size_t i = 0; i < streets.size(); ++i)
      marked[i] = through_a_mark(streets[i], marks, near) ? 1 : 0;
  }
  for (const std::size_t i : keeping_order(streets, marked)) {
    const Street& street = streets[i];
    pieces_of(street.judged, piece, pieces);
    const std::uint64_t before = kept.looked_at();
    beside_each(pieces, kept, gap, beside);
    const bool drop = runs_alongside(pieces, beside, gap);
    if (!drop) {
      beside_for_long(pieces, gap, beside);
      runs.clear();
      painted_runs(street, pieces, beside, kept, gap, reach, runs);
    }
    tally.work += kept.looked_at() - before;
    if (drop) continue;
    for (MapPolyline& run : runs) {
      if (!tally.add(run)) return std::nullopt;
      out.push_back(std::move(run));
    }
    // Kept only once the whole street is judged: a street never runs
    // alongside itself where it carries straight on.
    keep_run(street.judged, kept);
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

std::vector<Halvings> halvings_of(const std::vector<MapPolyline>& paths, float finest,
                                  SimplifyScratch& scratch) {
  std::vector<Halvings> out;
  out.reserve(paths.size());
  for (const MapPolyline& path : paths) {
    if (path.size() < 2) continue;
    out.emplace_back().make(path, finest, scratch);
  }
  return out;
}

std::vector<MapPolyline> simplified(const std::vector<MapPolyline>& paths,
                                    const std::vector<Halvings>& halvings, float tolerance,
                                    SimplifyScratch& scratch) {
  std::vector<MapPolyline> out;
  out.reserve(halvings.size());
  std::size_t next = 0;
  for (const MapPolyline& path : paths) {
    if (path.size() < 2) continue;
    halvings[next++].indices_at(tolerance, scratch, scratch.kept);
    MapPolyline& line = out.emplace_back();
    line.reserve(scratch.kept.size());
    for (const std::size_t i : scratch.kept) line.push_back(path[i]);
  }
  return out;
}

std::vector<Street> streets_of(const std::vector<MapPolyline>& simple, MapLineLevel level,
                               SimplifyScratch& scratch, const std::vector<Halvings>* halvings) {
  std::vector<Street> out;
  std::vector<std::size_t> coarse;
  MapPolyline judged;
  std::vector<MapPolyline> cut;
  const bool coarser = level.judged > level.tolerance;
  std::size_t next = 0;
  for (const MapPolyline& path : simple) {
    if (path.size() < 2) continue;
    const Halvings* halved = halvings ? &(*halvings)[next++] : nullptr;
    if (coarser && halved) {
      halved->indices_at(level.judged, scratch, coarse);
    } else if (coarser) {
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
      street.joints.reserve(piece.size());
      for (std::size_t k = 0; k < piece.size(); ++k) street.joints.push_back(coarse[at + k] - from);
      at += piece.size() - 1;
      const std::size_t to = coarse[at];
      street.painted.assign(path.begin() + static_cast<std::ptrdiff_t>(from),
                            path.begin() + static_cast<std::ptrdiff_t>(to) + 1);
      street.judged = std::move(piece);
      out.push_back(std::move(street));
    }
  }
  return out;
}

std::optional<std::vector<MapPolyline>> at_level(const std::vector<Street>& streets,
                                                 MapLineLevel level, float pixel,
                                                 const std::vector<MapPoint>& marks, Tally& tally) {
  if (level.spacing > 0.0f)
    return spaced(streets, level.spacing, STROKE_REACH * level.stroke, pixel,
                  level.tolerance + pixel, marks, tally);
  std::vector<MapPolyline> out;
  for (const Street& street : streets) {
    if (!tally.add(street.painted)) return std::nullopt;
    out.push_back(street.painted);
  }
  return out;
}

}  // namespace app::map_lines
