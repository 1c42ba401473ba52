#include "cli/map_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sim/authored_graph.h"

namespace {

namespace mp = skorv_racer::map_preview;
namespace road = skorv_racer_sim::road;

constexpr mp::Color kInk = {1, 2, 3, 4};

std::vector<std::uint8_t> blank(std::uint32_t height) {
  return std::vector<std::uint8_t>(std::size_t{mp::WIDTH} * height * 4, 0);
}

bool painted(const std::vector<std::uint8_t>& raster, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * mp::WIDTH + x) * 4;
  return raster[at] == 1 && raster[at + 1] == 2 && raster[at + 2] == 3 && raster[at + 3] == 4;
}

std::size_t count_painted(const std::vector<std::uint8_t>& raster) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < raster.size(); i += 4) n += raster[i + 3] == 4 ? 1 : 0;
  return n;
}

TEST(StampDisc, PaintsThePixelsWhoseCentresLieInside) {
  auto r = blank(64);
  mp::stamp_disc(r, 64, kInk, 10.5, 10.5, 1.0);  // centre pixel and its four neighbours
  EXPECT_EQ(count_painted(r), 5u);
  EXPECT_TRUE(painted(r, 10, 10));
  EXPECT_TRUE(painted(r, 9, 10));
  EXPECT_TRUE(painted(r, 11, 10));
  EXPECT_TRUE(painted(r, 10, 9));
  EXPECT_TRUE(painted(r, 10, 11));
  EXPECT_FALSE(painted(r, 9, 9));

  r = blank(64);
  mp::stamp_disc(r, 64, kInk, 20.0, 20.0, 0.75);  // the four centres around a corner
  EXPECT_EQ(count_painted(r), 4u);

  r = blank(64);
  mp::stamp_disc(r, 64, kInk, 30.0, 30.0, 0.1);  // between pixel centres: nothing
  EXPECT_EQ(count_painted(r), 0u);
}

TEST(StampDisc, ClipsAtTheEdgesAndIgnoresWhatIsNotANumber) {
  auto r = blank(64);
  mp::stamp_disc(r, 64, kInk, 0.0, 0.0, 1.0);  // a quarter at the corner
  EXPECT_EQ(count_painted(r), 1u);
  EXPECT_TRUE(painted(r, 0, 0));

  r = blank(64);
  mp::stamp_disc(r, 64, kInk, 1024.0, 64.0, 1.0);
  EXPECT_EQ(count_painted(r), 1u);
  EXPECT_TRUE(painted(r, 1023, 63));

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double far[][3] = {
      {nan, 10, 3},   {10, nan, 3},    {10, 10, nan},    {inf, 10, 3},
      {-inf, 10, 3},  {10, 10, inf},   {1e300, 10, 3},   {-1e300, 10, 3},
      {10, 1e300, 3}, {10, -1e300, 3}, {1e19, 1e19, 3},  {-5000, -5000, 3},
      {2000, 30, 3},  {30, 200, 3},    {10, 10, -1e300}, {10, 10, -3},
  };
  r = blank(64);
  for (const auto& d : far) mp::stamp_disc(r, 64, kInk, d[0], d[1], d[2]);
  EXPECT_EQ(count_painted(r), 0u);

  // A huge disc fills the raster without converting anything out of range.
  mp::stamp_disc(r, 64, kInk, 10, 10, 1e300);
  EXPECT_EQ(count_painted(r), std::size_t{mp::WIDTH} * 64);
}

TEST(StampDisc, LaterDiscsOverwrite) {
  auto r = blank(64);
  mp::stamp_disc(r, 64, kInk, 10.5, 10.5, 3.0);
  mp::stamp_disc(r, 64, {9, 9, 9, 9}, 10.5, 10.5, 1.0);
  EXPECT_EQ(r[(10 * mp::WIDTH + 10) * 4], 9);
  EXPECT_TRUE(painted(r, 12, 10));
}

TEST(PlaceGraph, AnEdgelessGraphStaysFinite) {
  const road::AuthoredGraph empty;
  const mp::Placement p = mp::place_graph(empty);
  EXPECT_EQ(p.min_x, 0.0);
  EXPECT_EQ(p.min_y, 0.0);
  EXPECT_EQ(p.scale, 976.0);
  EXPECT_EQ(p.height, 1024u);
  const render_gpu::RgbaImage img = mp::render_preview(empty);
  ASSERT_EQ(img.pixels.size(), std::size_t{1024} * 1024 * 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    ASSERT_EQ(img.pixels[i], 24);
    ASSERT_EQ(img.pixels[i + 2], 28);
  }
}

road::AuthoredGraph one_edge_graph(double x, double y, double heading, double length,
                                   double half_width) {
  road::AuthoredGraph g;
  road::RouteEdge e;
  e.pieces = {road::EdgePiece{0.0, length, 0.0, heading, x, y}};
  e.length = length;
  e.half_width = half_width;
  g.edges = {e, e};
  return g;
}

TEST(PlaceGraph, FitsTheBoxAcrossAndClampsTheHeight) {
  struct Case {
    double heading, length;
    double scale;
    std::uint32_t height;
  };
  const double half_pi = std::acos(0.0);
  const Case cases[] = {
      {0.0, 976.0, 1.0, 64},            // flat: 1 x 1 + 48 lifted to 64
      {0.0, 9760.0, 0.1, 64},           // wide and flat
      {half_pi, 10000.0, 976.0, 4096},  // tall and narrow: clipped at 4096
  };
  for (const Case& c : cases) {
    const mp::Placement p = mp::place_graph(one_edge_graph(5.0, 7.0, c.heading, c.length, 3.0));
    EXPECT_DOUBLE_EQ(p.scale, c.scale) << c.length;
    EXPECT_EQ(p.height, c.height) << c.length;
    EXPECT_EQ(p.min_x, 5.0);
    EXPECT_EQ(p.min_y, 7.0);
  }
  // Pieces that are not finite do not widen the box.
  road::AuthoredGraph g = one_edge_graph(5.0, 7.0, 0.0, 976.0, 3.0);
  g.edges.push_back(g.edges[0]);
  g.edges.push_back(g.edges[0]);
  g.edges[2].pieces[0].x = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(mp::place_graph(g).scale, 1.0);

  // A box too wide and tall to measure still gives a picture.
  road::AuthoredGraph huge = one_edge_graph(-1e308, -1e308, 0.0, 1.0, 3.0);
  huge.edges.push_back(one_edge_graph(1e308, 1e308, 0.0, 1.0, 3.0).edges[0]);
  huge.edges.push_back(huge.edges[2]);
  const mp::Placement far = mp::place_graph(huge);
  EXPECT_EQ(far.scale, 0.0);
  EXPECT_GE(far.height, mp::MIN_HEIGHT);
  EXPECT_LE(far.height, mp::MAX_HEIGHT);
  EXPECT_EQ(mp::render_preview(huge).height, far.height);
}

// The road discs of the preview, stamped one by one at every step of every
// piece, as a check on the preview's own clipping of long runs.
std::vector<std::uint8_t> every_step_roads(const road::AuthoredGraph& g) {
  const mp::Placement p = mp::place_graph(g);
  std::vector<std::uint8_t> raster(std::size_t{mp::WIDTH} * p.height * 4);
  for (std::size_t i = 0; i < raster.size(); i += 4) {
    std::copy(mp::BACKGROUND.begin(), mp::BACKGROUND.end(), raster.begin() + i);
  }
  for (std::size_t e = 0; e < g.edges.size(); e += 2) {
    const road::RouteEdge& edge = g.edges[e];
    const double r = std::fmax(p.scale * edge.half_width, 1.0);
    for (const road::EdgePiece& piece : edge.pieces) {
      const double n = std::fmax(std::ceil(2.0 * p.scale * piece.length), 1.0);
      for (double j = 0; j <= n; j += 1) {
        const double d = piece.length * j / n;
        const double x = piece.x + d * std::cos(piece.heading);
        const double y = piece.y + d * std::sin(piece.heading);
        mp::stamp_disc(raster, p.height, edge.kind == 0 ? mp::RING_ROAD : mp::STREET,
                       p.scale * (x - p.min_x) + 24, p.scale * (y - p.min_y) + 24, r);
      }
    }
  }
  return raster;
}

TEST(RenderPreview, LongRunsPaintWhatEveryStepWouldPaint) {
  const double half_pi = std::acos(0.0);
  // A tall narrow box whose road runs far past the last row, and slanted runs.
  road::AuthoredGraph tall = one_edge_graph(0.0, 0.0, half_pi, 2000.0, 0.002);
  road::AuthoredGraph slant = one_edge_graph(0.0, 0.0, 0.3, 5000.0, 20.0);
  slant.edges.push_back(slant.edges[0]);
  slant.edges.push_back(slant.edges[0]);
  slant.edges[2].pieces[0].heading = 2.9;
  slant.edges[2].pieces[0].x = 4000.0;
  slant.edges[2].kind = 1;
  // Runs far wider than a pixel, straight and slanted, and a run of length
  // 0: the capsule each is painted as holds exactly the discs' pixels.
  road::AuthoredGraph thick = one_edge_graph(0.0, 0.0, 0.0, 50.0, 2.0);
  road::AuthoredGraph thick_slant = one_edge_graph(0.0, 0.0, 0.7, 50.0, 3.3);
  thick_slant.edges.push_back(thick_slant.edges[0]);
  thick_slant.edges.push_back(thick_slant.edges[0]);
  thick_slant.edges[2].pieces[0] = road::EdgePiece{0.0, 0.0, 0.0, 1.0, 20.0, 10.0};
  for (const road::AuthoredGraph* g : {&tall, &slant, &thick, &thick_slant}) {
    EXPECT_EQ(mp::render_preview(*g).pixels, every_step_roads(*g));
  }
}

TEST(RenderPreview, WidePiecesOverEachOtherPaintWhatEveryStepWouldPaint) {
  // A tiny drawing scaled up to the whole picture: each piece's discs are
  // hundreds of pixels across and lie over most of the others', rings and
  // streets in turn, so the last piece over a pixel must give its colour.
  // Zero-length pieces at two corners fix the box (4 x 4 units).
  const auto piece = [](double x, double y, double heading, double length) {
    return road::EdgePiece{0.0, length, 0.0, heading, x, y};
  };
  struct Edge {
    std::uint8_t kind;
    double half_width;
    std::vector<road::EdgePiece> pieces;
  };
  const Edge edges[] = {
      {0, 0.01, {piece(0, 0, 0, 0), piece(1.0, 1.0, 0.3, 0.05)}},
      {1, 1.5, {piece(1.5, 1.2, 2.0, 0.04)}},
      {0, 1.0, {piece(3.0, 3.0, -1.0, 0.03), piece(2.2, 2.9, 2.8, 0.02), piece(4, 4, 0, 0)}},
      {1, 0.3, {piece(2.0, 0.5, 0.0, 0.06)}},
      {0, 0.8, {piece(0.5, 3.5, -0.7, 0.05)}},
      // Runs of a pixel or less, the way curves come out.
      {1, 0.6, {piece(2.5, 2.5, 0.4, 0.004), piece(2.504, 2.502, 0.5, 0.002)}},
      {0, 0.2, {piece(1.2, 3.0, 1.0, 0.0005), piece(1.2, 3.0005, 2.0, 0.001)}},
  };
  road::AuthoredGraph g;
  for (const Edge& e : edges) {
    road::RouteEdge edge;
    edge.kind = e.kind;
    edge.half_width = e.half_width;
    edge.pieces = e.pieces;
    g.edges.push_back(edge);
    g.edges.push_back(edge);
  }
  const render_gpu::RgbaImage img = mp::render_preview(g);
  ASSERT_EQ(img.height, 1024u);
  const std::vector<std::uint8_t> want = every_step_roads(g);
  // Both colours and the background all show.
  std::size_t ring = 0, street = 0, ground = 0;
  for (std::size_t i = 0; i < want.size(); i += 4) {
    ring += want[i] == mp::RING_ROAD[0] ? 1 : 0;
    street += want[i] == mp::STREET[0] ? 1 : 0;
    ground += want[i] == mp::BACKGROUND[0] ? 1 : 0;
  }
  EXPECT_GT(ring, 10000u);
  EXPECT_GT(street, 10000u);
  EXPECT_GT(ground, 10000u);
  EXPECT_EQ(img.pixels, want);
}

TEST(RenderPreview, TheBuiltInCityMatchesEveryStepAndMarksItsJunctions) {
  const auto city = road::AuthoredGraph::from_svg(road::skorv_city_drawing());
  ASSERT_TRUE(city.ok());
  const render_gpu::RgbaImage img = mp::render_preview(*city);
  ASSERT_EQ(img.width, 1024u);
  std::vector<std::uint8_t> want = every_step_roads(*city);
  ASSERT_EQ(img.pixels.size(), want.size());
  // Outside the junction marks (radius 4) and ramps the two agree exactly;
  // at a junction of degree 3 or more the mark's colour sits on top.
  const mp::Placement p = mp::place_graph(*city);
  std::size_t marks = 0;
  for (const road::AuthoredJunction& j : city->junctions) {
    const double cx = p.scale * (j.x - p.min_x) + 24;
    const double cy = p.scale * (j.y - p.min_y) + 24;
    const auto x = static_cast<std::uint32_t>(cx);
    const auto y = static_cast<std::uint32_t>(cy);
    const std::uint8_t* px = &img.pixels[(std::size_t{y} * 1024 + x) * 4];
    const mp::Color got = {px[0], px[1], px[2], px[3]};
    if (j.degree >= 3) {
      EXPECT_EQ(got, j.degree == 3 ? mp::JUNCTION_3 : mp::JUNCTION_4);
      mp::stamp_disc(want, p.height, j.degree == 3 ? mp::JUNCTION_3 : mp::JUNCTION_4, cx, cy, 4);
      ++marks;
    }
  }
  EXPECT_GT(marks, 0u);
  EXPECT_TRUE(city->ramps.empty());
  EXPECT_EQ(img.pixels, want);
}

}  // namespace
