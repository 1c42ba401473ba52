#include "sim/route_edge.h"

#include <algorithm>

#include "contract/fatal.h"

namespace skorv_racer_sim::road {

RoadPose RouteEdge::point_at(double d) const {
  // Every road source builds its edges with pieces and a real length; an edge
  // without them cannot be driven, so nothing sensible can be answered.
  if (pieces.empty() || !(length >= 0.0)) {
    skorv3d_contract::fatal("a route edge has pieces and a non-negative length");
  }
  d = d > 0.0 ? d : 0.0;  // a NaN distance counts as 0
  d = d < length ? d : length;
  // A distance equal to a piece's start belongs to that piece; one before the
  // first piece's start stays on the first piece.
  // Pieces run in order of their start, so the piece is found by halving:
  // a road of many points costs no more than a few steps per query.
  auto after = std::upper_bound(pieces.begin(), pieces.end(), d,
                                [](double at, const EdgePiece& p) { return at < p.start; });
  const EdgePiece* piece = after == pieces.begin() ? &pieces.front() : &*(after - 1);
  return arc_step(RoadPose{piece->x, piece->y, piece->heading}, piece->curvature, d - piece->start);
}

}  // namespace skorv_racer_sim::road
