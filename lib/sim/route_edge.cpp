#include "sim/route_edge.h"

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
  const EdgePiece* piece = &pieces.front();
  for (const EdgePiece& p : pieces) {
    if (p.start > d) break;
    piece = &p;
  }
  return arc_step(RoadPose{piece->x, piece->y, piece->heading}, piece->curvature, d - piece->start);
}

}  // namespace skorv_racer_sim::road
