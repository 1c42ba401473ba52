/*
 * Builds one band per interval of consecutive stations, pads each band's box, and files the bands
 * into the squares of a grid with a counting sort: starts_ holds prefix offsets and filed_ the
 * band numbers per square. A band whose box is not finite, or that would cover more than
 * kMostSquares of squares on an axis, goes into everywhere_ instead. near_segment returns
 * everywhere_ plus every band filed in the squares its padded box covers, each once, using the
 * stamps in NearScratch.
 */
#include "route/band_index.h"

#include <algorithm>
#include <cmath>

#include "route/route_stations.h"
#include "sim/graph_source.h"

namespace playtest {

namespace road = skorv_racer_sim::road;
using road::Band;
using road::PlanePoint;
using road::RouteStation;

BandIndex::BandIndex(std::span<const std::vector<RouteStation>> lists) {
  for (const std::vector<RouteStation>& list : lists) {
    // Written as i + 1 < size so that an empty list does not underflow; a list of one station
    // gives no band.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      const RouteStation& a = list[i];
      const RouteStation& b = list[i + 1];
      bands_.push_back(road::band_between(
          a.x, a.y, b.x, b.y, std::fmax(a.half_width, b.half_width) + road::WINDOW_SHOULDER));
    }
  }
  std::vector<Box> boxes;
  Box grid{kInf, -kInf, kInf, -kInf};
  for (const Band& b : bands_) {
    const double pad = b.reach + RAIL_BEYOND_HOLD + 1.0;
    const Box box{std::fmin(b.ax, b.bx) - pad, std::fmax(b.ax, b.bx) + pad,
                  std::fmin(b.ay, b.by) - pad, std::fmax(b.ay, b.by) + pad};
    boxes.push_back(box);
    if (!box.finite()) continue;
    grid = {std::fmin(grid.x0, box.x0), std::fmax(grid.x1, box.x1), std::fmin(grid.y0, box.y0),
            std::fmax(grid.y1, box.y1)};
  }
  // Squares of kSquare, or larger where the bands spread farther than
  // kMostSide of them.
  side_ = std::fmax(kSquare, std::fmax(grid.x1 - grid.x0, grid.y1 - grid.y0) / kMostSide);
  x0_ = grid.x0;
  y0_ = grid.y0;
  // When no box is finite the grid stays at infinities, cols_ and rows_ stay 0, starts_ gets one
  // entry and every band lands in everywhere_.
  const bool gridded = grid.finite() && std::isfinite(side_);
  if (gridded) {
    cols_ = static_cast<std::size_t>(std::floor((grid.x1 - grid.x0) / side_)) + 1;
    rows_ = static_cast<std::size_t>(std::floor((grid.y1 - grid.y0) / side_)) + 1;
  }
  // Each filed band's squares, or none: a band that is not a number, or
  // one too long to file, is asked everywhere.
  std::vector<Span> spans(bands_.size());
  starts_.assign(cols_ * rows_ + 1, 0);
  for (std::uint32_t k = 0; k < bands_.size(); ++k) {
    const Box& box = boxes[k];
    if (!gridded || !box.finite()) {
      everywhere_.push_back(k);
      continue;
    }
    const Span sp = span_of(box);
    if (sp.c1 - sp.c0 > kMostSquares || sp.r1 - sp.r0 > kMostSquares) {
      everywhere_.push_back(k);
      continue;
    }
    spans[k] = sp;
    for (std::size_t r = sp.r0; r <= sp.r1; ++r) {
      // Counts go into the entry after each square, so that the prefix sum below turns them into
      // each square's start.
      for (std::size_t c = sp.c0; c <= sp.c1; ++c) ++starts_[r * cols_ + c + 1];
    }
  }
  for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
  filed_.resize(starts_.back());
  // A write cursor per square, starting at its start offset.
  std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
  for (std::uint32_t k = 0; k < bands_.size(); ++k) {
    const Span& sp = spans[k];
    // The default Span (c0 1, c1 0) marks a band in everywhere_, which is never filed.
    if (sp.c0 > sp.c1) continue;
    for (std::size_t r = sp.r0; r <= sp.r1; ++r) {
      for (std::size_t c = sp.c0; c <= sp.c1; ++c) filed_[next[r * cols_ + c]++] = k;
    }
  }
}

void BandIndex::near_segment(PlanePoint p0, PlanePoint p1, double pad, NearScratch& near) const {
  std::vector<std::uint32_t>& out = near.bands;
  out.assign(everywhere_.begin(), everywhere_.end());
  const Box box{std::fmin(p0.x, p1.x) - pad, std::fmax(p0.x, p1.x) + pad,
                std::fmin(p0.y, p1.y) - pad, std::fmax(p0.y, p1.y) + pad};
  // A box that is not finite overwrites the list with every band, each once.
  if (!box.finite()) {
    out.resize(bands_.size());
    for (std::uint32_t k = 0; k < bands_.size(); ++k) out[k] = k;
    return;
  }
  // Without a grid only the everywhere_ bands can be returned.
  if (cols_ == 0) return;
  near.seen.resize(bands_.size());
  // When the stamp wraps to 0 every mark is cleared, so no stale stamp can equal the current
  // query.
  if (++near.query == 0) {
    std::fill(near.seen.begin(), near.seen.end(), 0);
    near.query = 1;
  }
  const Span sp = span_of(box);
  for (std::size_t r = sp.r0; r <= sp.r1; ++r) {
    for (std::size_t c = sp.c0; c <= sp.c1; ++c) {
      const std::size_t cell = r * cols_ + c;
      for (std::size_t i = starts_[cell]; i < starts_[cell + 1]; ++i) {
        const std::uint32_t k = filed_[i];
        // A band filed in several covered squares is taken only once; everywhere_ bands are never
        // filed, so they cannot repeat.
        if (near.seen[k] == near.query) continue;
        near.seen[k] = near.query;
        out.push_back(k);
      }
    }
  }
}

}  // namespace playtest
