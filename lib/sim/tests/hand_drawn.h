#pragma once
// Drawings as a player makes them by hand, for the tests and benchmarks of
// the one wall: loops whose corners are each one cubic curve (what a
// drawing program makes of a rounded corner), a side drawn as a zigzag of
// pieces shorter than the road's station gap, a shaky pencil line, a
// freehand loop of thousands of points a few units apart and a jagged
// street grid. Every family is an SVG text at one drawing unit per world
// unit, and each is also drawn far from the origin (at -100,000 and at
// +995,000, just inside the drawing's limit), where rounding is coarsest.
// Points that wobble come from a fixed seed, the same on every platform.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace sim_test {

struct HandPoint {
  double x = 0.0, y = 0.0;
};

// One hand-drawn drawing: a name for test output and its SVG text.
struct HandDrawing {
  std::string name;
  std::string svg;
};

// The width of the zigzags and shaky lines: every bend of a road folds its
// pavement over itself, and a zigzag of a wider road, or a steeper one,
// lays more layers than the drawing budget lets one square hold.
inline constexpr double HAND_FOLDED_WIDTH = 16.0;

// Where a family is drawn: at the origin, and moved far out on both sides.
inline constexpr double HAND_OFFSETS[] = {0.0, -100'000.0, 995'000.0};

// Numbers in [-1, 1) from a seed, the same on every platform.
struct HandJitter {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
  }
};

inline void hand_number(std::string& out, double v) {
  char buf[40];
  // Fixed notation: the reader takes no exponents.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

inline void hand_point(std::string& d, HandPoint p) {
  hand_number(d, p.x);
  d += ',';
  hand_number(d, p.y);
}

// A path element of the given d text.
inline std::string hand_path_element(const std::string& d, double width, bool street = false) {
  std::string out = street ? R"(<path class="street" fill="none" stroke-width=")"
                           : R"(<path class="ring" fill="none" stroke-width=")";
  hand_number(out, width);
  return out + R"(" d=")" + d + "\"/>\n";
}

// One road through the points, closed back to its first with z when asked.
inline std::string hand_path(const std::vector<HandPoint>& pts, double width, bool closed = false,
                             bool street = false) {
  std::string d;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    d += i == 0 ? "M " : " L ";
    hand_point(d, pts[i]);
  }
  if (closed) d += " z";
  return hand_path_element(d, width, street);
}

inline std::string hand_svg(const std::string& paths) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
         "<line id=\"scale:100\" x1=\"0\" y1=\"-1000\" x2=\"100\" y2=\"-1000\"/>\n" +
         paths + "</svg>\n";
}

// A loop `w` by `h` from (ox, oy), `width` wide, each of its four corners
// one cubic curve of radius `radius` (the control points a drawing program
// gives a quarter circle), the sides straight between them.
inline std::string rounded_loop(double radius, double ox = 0.0, double oy = 0.0,
                                double width = 20.0, double w = 400.0, double h = 300.0) {
  const double k = radius * 0.5522847498;  // 4/3 (sqrt 2 - 1): a quarter circle
  std::string d = "M ";
  hand_point(d, {ox + radius, oy});
  const auto line = [&](double x, double y) {
    d += " L ";
    hand_point(d, {ox + x, oy + y});
  };
  const auto curve = [&](HandPoint c1, HandPoint c2, HandPoint to) {
    d += " C ";
    hand_point(d, {ox + c1.x, oy + c1.y});
    d += ' ';
    hand_point(d, {ox + c2.x, oy + c2.y});
    d += ' ';
    hand_point(d, {ox + to.x, oy + to.y});
  };
  const double r = radius;
  line(w - r, 0);
  curve({w - r + k, 0}, {w, r - k}, {w, r});
  line(w, h - r);
  curve({w, h - r + k}, {w - r + k, h}, {w - r, h});
  line(r, h);
  curve({r - k, h}, {0, h - r + k}, {0, h - r});
  line(0, r);
  curve({0, r - k}, {r - k, 0}, {r, 0});
  return hand_svg(hand_path_element(d, width));
}

// How far from a loop's corner its drawn side begins to wobble: the corner's
// own fold and the wobble's would heap more layers of road on one square
// than a drawing may.
inline constexpr double HAND_LEAD = 24.0;

// The points of a loop `w` by `h` from (ox, oy) whose bottom side runs as
// `side` gives it (from (0, 0) to (w, 0), relative to the corner), closed up
// the other three sides as straight lines.
template <class Side>
std::vector<HandPoint> loop_with_side(double ox, double oy, double w, double h, Side side) {
  std::vector<HandPoint> pts;
  for (const HandPoint& p : side()) pts.push_back({ox + p.x, oy + p.y});
  pts.push_back({ox + w, oy});
  pts.push_back({ox + w, oy + h});
  pts.push_back({ox, oy + h});
  return pts;
}

// A loop 400 by 300, `width` wide, whose bottom side is a zigzag of pieces
// `piece` long swinging `high` from one side of the line to the other
// (`high` under `piece`).
inline std::string zigzag_loop(double piece, double high, double ox = 0.0, double oy = 0.0,
                               double width = 20.0) {
  constexpr double W = 400.0, H = 300.0;
  const double step = std::sqrt(piece * piece - high * high);
  return hand_svg(hand_path(loop_with_side(ox, oy, W, H,
                                           [&] {
                                             std::vector<HandPoint> pts{{0.0, 0.0}};
                                             std::size_t k = 1;
                                             for (double x = HAND_LEAD; x < W - HAND_LEAD;
                                                  x += step, ++k) {
                                               pts.push_back({x, k % 2 == 1 ? high : 0.0});
                                             }
                                             return pts;
                                           }),
                            width, true));
}

// A loop 400 by 300, `width` wide, whose bottom side is a shaky line: points
// `gap` apart along it, each up to `jitter` to either side.
inline std::string jittered_loop(double gap, double jitter, double ox = 0.0, double oy = 0.0,
                                 double width = 20.0, std::uint64_t seed = 69) {
  constexpr double W = 400.0, H = 300.0;
  HandJitter rng{seed};
  return hand_svg(hand_path(loop_with_side(ox, oy, W, H,
                                           [&] {
                                             std::vector<HandPoint> pts{{0.0, 0.0}};
                                             for (double x = HAND_LEAD; x < W - HAND_LEAD;
                                                  x += gap) {
                                               pts.push_back({x, jitter * rng.next()});
                                             }
                                             return pts;
                                           }),
                            width, true));
}

// The points of a freehand loop round (ox, oy): `points` points about
// `gap` apart on a closed wobbly curve, each shaken up to `jitter` across
// it, as a pen tool samples a hand's stroke.
inline std::vector<HandPoint> freehand_points(std::size_t points, double gap, double jitter,
                                              double ox = 0.0, double oy = 0.0,
                                              std::uint64_t seed = 6969) {
  HandJitter rng{seed};
  const double n = static_cast<double>(points);
  const double radius = n * gap / (2.0 * std::numbers::pi);
  std::vector<HandPoint> pts;
  pts.reserve(points);
  for (std::size_t i = 0; i < points; ++i) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
    const double r = radius * (1.0 + 0.06 * std::sin(3.0 * a) + 0.04 * std::sin(5.0 * a + 1.0)) +
                     jitter * rng.next();
    pts.push_back({ox + r * std::cos(a), oy + 0.7 * r * std::sin(a)});
  }
  return pts;
}

inline std::string freehand_loop(std::size_t points, double gap = 2.5, double jitter = 0.7,
                                 double ox = 0.0, double oy = 0.0, double width = 16.0) {
  return hand_svg(hand_path(freehand_points(points, gap, jitter, ox, oy), width, true));
}

// An n x n grid of streets `width` wide with crossings `block` apart from
// (ox, oy), each block side drawn by hand: points about `gap` apart, the
// inner ones up to `jitter` aside.
inline std::string jagged_streets(std::size_t n, double block, double gap, double jitter,
                                  double ox = 0.0, double oy = 0.0, double width = 14.0,
                                  std::uint64_t seed = 96) {
  HandJitter rng{seed};
  const auto inner = static_cast<std::size_t>(std::ceil(block / gap));
  std::string paths;
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col + 1 < n; ++col) {
      std::vector<HandPoint> along, across;
      for (std::size_t k = 0; k <= inner; ++k) {
        const bool end = k == 0 || k == inner;
        const double u = block * (static_cast<double>(col) + static_cast<double>(k) / inner);
        const double v = block * static_cast<double>(row);
        along.push_back({ox + u, oy + v + (end ? 0.0 : jitter * rng.next())});
        across.push_back({ox + v + (end ? 0.0 : jitter * rng.next()), oy + u});
      }
      paths += hand_path(along, width, false, true);
      paths += hand_path(across, width, false, true);
    }
  }
  return hand_svg(paths);
}

// Every family at every offset: rounded corners of radius 8 to 30, zigzags
// of pieces 2 to 4.5 long and 0.5 to 3 high (all but the last shorter than
// the station gap of a road HAND_FOLDED_WIDTH wide), shaky lines of points
// 1.5 to 4 apart and 0.5 to 1.5 aside, a freehand loop of 3,000 points and
// a jagged street grid.
inline std::vector<HandDrawing> hand_drawn_families() {
  std::vector<HandDrawing> out;
  for (const double o : HAND_OFFSETS) {
    char at[32];
    std::snprintf(at, sizeof at, " at %.0f", o);
    for (const double r : {8.0, 12.0, 20.0, 30.0}) {
      out.push_back(
          {"rounded corners r " + std::to_string(static_cast<int>(r)) + at, rounded_loop(r, o, o)});
    }
    const struct {
      double piece, high;
    } zigzags[] = {{2.0, 0.5}, {3.0, 1.0}, {3.6, 2.0}, {3.9, 2.5}, {4.5, 3.0}};
    for (const auto& z : zigzags) {
      char name[64];
      std::snprintf(name, sizeof name, "zigzag %.1f long %.1f high%s", z.piece, z.high, at);
      out.push_back({name, zigzag_loop(z.piece, z.high, o, o, HAND_FOLDED_WIDTH)});
    }
    const struct { double gap, jitter; } shaky[] = {{1.5, 0.5}, {2.0, 0.5}, {4.0, 1.5}};
    for (const auto& s : shaky) {
      char name[64];
      std::snprintf(name, sizeof name, "shaky %.1f apart %.1f aside%s", s.gap, s.jitter, at);
      out.push_back({name, jittered_loop(s.gap, s.jitter, o, o, HAND_FOLDED_WIDTH)});
    }
    out.push_back({std::string("freehand loop") + at, freehand_loop(3000, 2.5, 0.7, o, o)});
    out.push_back({std::string("jagged streets") + at, jagged_streets(3, 160.0, 3.0, 1.0, o, o)});
  }
  return out;
}

}  // namespace sim_test
