#pragma once
// The bands of the station intervals in reach of a drawn road, filed by the
// squares of a grid over them, so that each rail the edge builder cuts asks
// only the few bands near it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "sim/road_pose.h"
#include "sim/road_wall.h"
#include "sim/route_edge.h"

namespace playtest {

// Room for the bands near one rail, kept from rail to rail: `seen` holds,
// for each band, the last query that took it.
struct NearScratch {
  std::vector<std::uint32_t> bands;
  std::vector<skorv_racer_sim::road::Band> local;
  std::vector<std::uint32_t> seen;
  std::uint32_t query = 0;
};

// The bands of every station interval in reach, filed by squares of a grid
// over them so that a rail asks only the few near it. A band is filed in
// every square within its reach, RAIL_BEYOND_HOLD and a unit of its segment.
class BandIndex {
 public:
  explicit BandIndex(std::span<const std::vector<skorv_racer_sim::road::RouteStation>> lists);

  const std::vector<skorv_racer_sim::road::Band>& all() const { return bands_; }

  // Every band a point within `pad` of the segment from p0 to p1 could lie
  // less than RAIL_BEYOND_HOLD outside of (or inside), and perhaps a few
  // more, each once.
  void near_segment(skorv_racer_sim::road::PlanePoint p0, skorv_racer_sim::road::PlanePoint p1,
                    double pad, NearScratch& near) const;

 private:
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  static constexpr double kSquare = 16.0;
  static constexpr double kMostSide = 256.0;
  static constexpr std::size_t kMostSquares = 64;
  struct Box {
    double x0, x1, y0, y1;
    bool finite() const {
      return std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1);
    }
  };
  // The squares a box covers, clamped to the grid (nothing of the grid lies
  // beyond it); an empty span is c0 > c1.
  struct Span {
    std::size_t c0 = 1, c1 = 0, r0 = 1, r1 = 0;
  };
  Span span_of(const Box& b) const {
    const auto at = [&](double v, double origin, std::size_t count) {
      const double s = std::floor((v - origin) / side_);
      if (!(s > 0.0)) return std::size_t{0};
      return static_cast<std::size_t>(std::fmin(s, static_cast<double>(count - 1)));
    };
    return {at(b.x0, x0_, cols_), at(b.x1, x0_, cols_), at(b.y0, y0_, rows_), at(b.y1, y0_, rows_)};
  }
  std::vector<skorv_racer_sim::road::Band> bands_;
  std::vector<std::uint32_t> everywhere_;
  double side_ = kSquare, x0_ = 0.0, y0_ = 0.0;
  std::size_t cols_ = 0, rows_ = 0;
  // The bands filed in square i are filed_[starts_[i]] to filed_[starts_[i + 1]).
  std::vector<std::size_t> starts_;
  std::vector<std::uint32_t> filed_;
};

}  // namespace playtest
