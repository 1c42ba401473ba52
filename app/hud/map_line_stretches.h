#pragma once
// The road stretches a thinning has kept so far, found by where they pass:
// whether a point heading one way runs alongside one of them, and where it
// stands on it. Every stretch a look-up compares is counted, so that the
// thinning can say what its look-ups cost.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "hud/map_models.h"

namespace app::map_lines {

// How many pieces a length of `n` spacings is looked at in: at least one,
// and a segment far longer than the spacing (one reaching off the map) is
// judged more coarsely.
std::size_t pieces(float n);

// Headings are sorted into this many classes of equal angle (of a half
// turn, a stretch and its reverse alike): a look-up reads only the classes
// within MAP_PARALLEL_TURN of its heading, so that on a street grid it skips
// the cross streets without a test (and the branch that mispredicts half the
// time on them).
inline constexpr int HEADING_CLASSES = 8;

// The stretches kept, on a grid of cells twice `spacing` wide, each cell
// holding its stretches themselves by heading class so that a look-up reads
// the ones it may meet in a row. Look-ups reach at most `spacing`; a
// stretch kept bending gently on past an end reaches past it by as much as
// such a bend opens at `spacing`.
class KeptStretches {
 public:
  explicit KeptStretches(float spacing) : gap_(spacing), near_by_(spacing), cell_(2.0f * spacing) {}

  // Whether p, on a stretch heading (ux, uy) (of length 1), lies nearer
  // than `within` (at most the spacing) to a kept stretch running within
  // MAP_PARALLEL_TURN of that heading, and beside it rather than beyond its
  // end.
  bool alongside(MapPoint p, float ux, float uy, float within) const;
  // The foot of p on the first kept stretch it lies alongside (as
  // alongside): of the cells about p in turn, the one kept first.
  std::optional<MapPoint> beside(MapPoint p, float ux, float uy, float within) const;
  // Keeps the segment from a to b, `on_front` / `on_back` when the stroke
  // bends gently on past that end.
  void keep(MapPoint a, MapPoint b, bool on_front, bool on_back);
  // The stretches the look-ups have compared so far.
  std::uint64_t looked_at() const { return looked_; }

 private:
  struct Stretch {
    MapPoint a;
    float ux = 0.0f, uy = 0.0f;
    float lo = 0.0f, hi = 0.0f;  // the reach along it from a
    std::uint32_t id = 0;        // the order it was kept in
  };
  std::optional<MapPoint> foot(const Stretch& s, MapPoint p, float ux, float uy,
                               float within) const;
  struct Cell {
    std::array<std::vector<Stretch>, HEADING_CLASSES> by_heading;
    std::optional<Stretch> last;  // the one it took last
  };
  const std::array<const Cell*, 9>& around(MapPoint p) const;

  float gap_;
  float near_by_;
  float cell_;
  std::uint32_t next_id_ = 0;
  std::unordered_map<std::uint64_t, Cell> cells_;
  mutable std::uint64_t looked_ = 0;
  // What the last look-ups found, reused by the next.
  mutable float last_ux_ = 0.0f, last_uy_ = 0.0f;
  mutable int from_class_ = 0, to_class_ = 0;
  mutable std::array<const Cell*, 9> near_{};
  mutable std::int64_t near_cx_ = 0, near_cy_ = 0;
  mutable bool near_valid_ = false;
};

}  // namespace app::map_lines
