/*
 * Tests RouteEdge::point_at, which turns a distance along an edge into a pose. It picks the last
 * piece whose start does not exceed the distance, or the first piece before any start, and
 * advances that piece's stored pose with arc_step by the remainder. Distances are clamped to [0,
 * length], and NaN falls back to the start. An edge with no pieces, or with a negative or NaN
 * length, aborts with a fixed message. Copies own their pieces.
 */
#include "sim/route_edge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace road = skorv_racer_sim::road;

namespace route_edge_test {

// Three pieces: straight, a left arc, straight again. Piece 2's stored start is
// nudged off the arc's computed end so that answering from it is visible.
road::RouteEdge three_piece_edge() {
  road::RouteEdge e;
  const road::RoadPose p0{5.0, -3.0, 0.25};
  const road::RoadPose p1 = road::arc_step(p0, 0.0, 40.0);
  const road::RoadPose p2 = road::arc_step(p1, 0.02, 30.0);
  // Each piece is start, its own length, curvature, then its starting heading, x and y. The
  // lengths 40 + 30 + 50 add up to the edge length of 120.
  e.pieces = {
      {0.0, 40.0, 0.0, p0.heading, p0.x, p0.y},
      {40.0, 30.0, 0.02, p1.heading, p1.x, p1.y},
      {70.0, 50.0, 0.0, p2.heading, p2.x + 1e-9, p2.y},
  };
  e.from = 4;
  e.to = 5;
  e.half_width = 11.0;
  e.length = 120.0;
  return e;
}

TEST(RouteEdge, PointAtClampsToTheEnds) {
  const road::RouteEdge e = three_piece_edge();
  const road::RoadPose start{e.pieces[0].x, e.pieces[0].y, e.pieces[0].heading};
  EXPECT_EQ(e.point_at(-10.0), start);
  EXPECT_EQ(e.point_at(-std::numeric_limits<double>::infinity()), start);
  EXPECT_EQ(e.point_at(std::numeric_limits<double>::quiet_NaN()), start);
  const road::EdgePiece& last = e.pieces[2];
  // The end pose is the last piece's stored pose stepped by 120 - 70 = 50, so anything at or past
  // length clamps to it.
  const road::RoadPose end = road::arc_step({last.x, last.y, last.heading}, 0.0, 50.0);
  EXPECT_EQ(e.point_at(120.0), end);
  EXPECT_EQ(e.point_at(1e9), end);
}

TEST(RouteEdge, PieceStartsBelongToTheirPiece) {
  const road::RouteEdge e = three_piece_edge();
  for (int k = 0; k < 3; ++k) {
    const road::EdgePiece& p = e.pieces[k];
    // At a piece's exact start the answer is that piece's stored pose, not the previous piece
    // stepped to its end. The nudged x of piece 2 makes the difference observable.
    EXPECT_EQ(e.point_at(p.start), (road::RoadPose{p.x, p.y, p.heading})) << k;
  }
  // Just before piece 2 the arc of piece 1 still answers.
  const road::EdgePiece& arc = e.pieces[1];
  // 69.5 - 40 = 29.5 along piece 1's curvature of 0.02.
  EXPECT_EQ(e.point_at(69.5), road::arc_step({arc.x, arc.y, arc.heading}, 0.02, 29.5));
}

TEST(RouteEdge, FirstPieceAnswersBeforeItsStart) {
  road::RouteEdge e = three_piece_edge();
  for (road::EdgePiece& p : e.pieces) p.start += 10.0;
  const road::EdgePiece& first = e.pieces[0];
  // With every start moved up by 10, distance 4 lies before the first piece, so point_at steps
  // back from it by 4 - 10 = -6.
  EXPECT_EQ(e.point_at(4.0), road::arc_step({first.x, first.y, first.heading}, 0.0, -6.0));
}

TEST(RouteEdge, StraightPiecesKeepTheirHeading) {
  // Curvatures of ±5e-13 must take the straight path. The heading stays exactly 1.0 and the
  // position is exactly start + 60·(cos, sin), which an arc formula would not reproduce bit for
  // bit.
  for (double k : {0.0, 5e-13, -5e-13}) {
    road::RouteEdge e;
    e.pieces = {{0.0, 100.0, k, 1.0, 2.0, 3.0}};
    e.length = 100.0;
    const road::RoadPose p = e.point_at(60.0);
    EXPECT_EQ(p.heading, 1.0) << k;
    EXPECT_EQ(p.x, 2.0 + 60.0 * std::cos(1.0)) << k;
    EXPECT_EQ(p.y, 3.0 + 60.0 * std::sin(1.0)) << k;
  }
}

TEST(RouteEdge, ZeroLengthEdgeAnswersItsStart) {
  road::RouteEdge e;
  e.pieces = {{0.0, 0.0, 0.0, 0.5, 1.0, 2.0}};
  e.length = 0.0;
  // Length 0 clamps 3.0 to 0, so the single piece's stored pose comes back.
  EXPECT_EQ(e.point_at(3.0), (road::RoadPose{1.0, 2.0, 0.5}));
}

TEST(RouteEdgeDeathTest, BrokenEdgesEndTheProgram) {
  road::RouteEdge empty;
  empty.length = 10.0;
  // The three broken edges share one message, so a single check covers empty pieces, NaN length
  // and negative length.
  EXPECT_DEATH(empty.point_at(1.0), "a route edge has pieces and a non-negative length");
  road::RouteEdge nan_length = three_piece_edge();
  nan_length.length = std::numeric_limits<double>::quiet_NaN();
  EXPECT_DEATH(nan_length.point_at(1.0), "a route edge has pieces and a non-negative length");
  road::RouteEdge negative = three_piece_edge();
  negative.length = -1.0;
  EXPECT_DEATH(negative.point_at(1.0), "a route edge has pieces and a non-negative length");
}

TEST(RouteEdge, CopiesAreDeep) {
  const road::RouteEdge a = three_piece_edge();
  road::RouteEdge b = a;
  b.pieces[0].x = 99.0;
  EXPECT_EQ(a.pieces[0].x, 5.0);
  // Equality compares piece contents, so changing only the copy's piece makes the two edges
  // unequal.
  EXPECT_NE(a, b);
}

}  // namespace route_edge_test
