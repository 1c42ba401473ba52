#pragma once
// The map drawing reader. An authored map is an SVG text in which every road is
// one stroked path, a ruler line fixes the scale and short strokes mark ramps.
// The reader is a small scanner of its own, not an XML parser: it finds
// elements by their opening tag, reads double-quoted attributes and understands
// absolute M, L, C and Z path commands. Drawings come from map authors, the
// command line and race profiles, so every refusal is a MapImportError whose
// text tells the author what to fix, and every number the reader hands on is
// finite.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "contract/result.h"

namespace skorv_racer_sim::road_svg {

// The narrowest road a car can drive, in world units.
inline constexpr double MIN_ROAD_WIDTH = 6.0;

// The widest road the game takes, in world units: about ten lanes. A wider
// stroke is a slip of the drawing (a stroke-width meant for another scale),
// and an enormous one would make the rails, the scatter and the map lint's
// picture work for ever.
inline constexpr double MAX_ROAD_WIDTH = 200.0;

// The largest drawing the reader takes, in bytes. The built-in city is about
// 25 kB; a drawing past this limit is refused before any scanning so that a
// hostile file cannot keep the map lint or a race profile busy for minutes.
inline constexpr std::size_t MAX_DRAWING_BYTES = std::size_t{16} << 20;

// The most points one drawing's roads may hold together (and one path on its
// own). Counted while reading, so that a drawing of closing commands, each of
// which adds a point, is refused before it fills memory.
inline constexpr std::size_t MAX_DRAWING_POINTS = 1'000'000;

// A point in drawing units or, once scaled, in world units (x to world x,
// y to world z).
struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

// One road stroke in world units.
struct RoadPath {
  std::vector<Point> points;  // at least two
  double width = 0.0;         // full width, at least MIN_ROAD_WIDTH
  bool street = false;        // true for class "street", false for "ring"
  bool operator==(const RoadPath&) const = default;
};

// One ramp stroke in world units: only its two ends matter. The direction from
// start to end picks which way of the road the ramp serves.
struct RampStroke {
  double start_x = 0.0;
  double start_y = 0.0;
  double end_x = 0.0;
  double end_y = 0.0;
  bool operator==(const RampStroke&) const = default;
};

// What the reader makes of a drawing.
struct RoadDrawing {
  std::vector<RoadPath> roads;    // in document order
  std::vector<RampStroke> ramps;  // in document order
  double scale = 0.0;             // world units per drawing unit
};

namespace detail {
template <class V, class Variant>
struct is_alternative : std::false_type {};
template <class V, class... Ts>
struct is_alternative<V, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<V, Ts> || ...)> {
};
}  // namespace detail

// Why a drawing was refused. Road and ramp numbers count from 0 within their
// own kind; elements the reader ignores do not count.
struct MapImportError {
  struct MissingScale {
    bool operator==(const MissingScale&) const = default;
  };
  struct DeadEndRoad {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const DeadEndRoad&) const = default;
  };
  struct RoadTooNarrow {
    std::uint64_t path = 0;
    double width = 0.0;
    bool operator==(const RoadTooNarrow&) const = default;
  };
  struct RoadTooWide {
    std::uint64_t path = 0;
    double width = 0.0;
    bool operator==(const RoadTooWide&) const = default;
  };
  struct UnreachableSection {
    std::uint64_t reached = 0;
    std::uint64_t total = 0;
    bool operator==(const UnreachableSection&) const = default;
  };
  struct MalformedPath {
    std::uint64_t path = 0;
    std::string detail;
    bool operator==(const MalformedPath&) const = default;
  };
  struct UnsupportedCommand {
    std::uint64_t path = 0;
    char cmd = '\0';
    bool operator==(const UnsupportedCommand&) const = default;
  };
  struct MalformedRamp {
    std::uint64_t ramp = 0;
    std::string detail;
    bool operator==(const MalformedRamp&) const = default;
  };
  struct RampOffRoad {
    std::uint64_t ramp = 0;
    double x = 0.0;
    double y = 0.0;
    bool operator==(const RampOffRoad&) const = default;
  };
  struct RampNoLanding {
    std::uint64_t ramp = 0;
    double need = 0.0;
    double have = 0.0;
    bool operator==(const RampNoLanding&) const = default;
  };
  struct RampNotStraight {
    std::uint64_t ramp = 0;
    bool operator==(const RampNotStraight&) const = default;
  };
  // A drawing longer than MAX_DRAWING_BYTES.
  struct DrawingTooLarge {
    std::uint64_t bytes = 0;
    std::uint64_t limit = 0;
    bool operator==(const DrawingTooLarge&) const = default;
  };

  // Roads that run longer than `limit` world units together: no one road is
  // at fault.
  struct DrawingTooLong {
    double limit = 0.0;
    bool operator==(const DrawingTooLong&) const = default;
  };

  using Variant =
      std::variant<MissingScale, DeadEndRoad, RoadTooNarrow, UnreachableSection, MalformedPath,
                   UnsupportedCommand, MalformedRamp, RampOffRoad, RampNoLanding, RampNotStraight,
                   DrawingTooLarge, RoadTooWide, DrawingTooLong>;
  Variant variant;

  // Any variant converts to the error, so `return Err{MapImportError::MissingScale{}};`
  // reads as it should.
  template <class V>
  requires detail::is_alternative<V, Variant>::value MapImportError(V v) : variant(std::move(v)) {}

  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&variant);
  }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(variant);
  }

  // The text shown to players and map authors.
  std::string to_string() const;
  // The structural form: the variant name, then each field by name in braces,
  // e.g. RoadTooNarrow { path: 0, width: 5.9 }.
  std::string debug_string() const;
  // The variant's name, e.g. "RoadTooNarrow".
  std::string_view name() const;

  bool operator==(const MapImportError&) const = default;
};

// Writes the debug form (so that test failures show the whole error).
std::ostream& operator<<(std::ostream& out, const MapImportError& error);

// The attribute text of every element with this tag, in document order: from
// just after the tag to the first ">" after it, trailing "/" removed. A hit
// opens an element only when white space, ">" or "/" follows the tag, so
// "pathway" is not a "path"; an element without a closing ">" ends the scan.
std::vector<std::string_view> elements(std::string_view text, std::string_view tag);

// The value of a double-quoted attribute (name="value"), or none. The name must
// start the element text or follow white space; no closing quote means absent.
std::optional<std::string_view> attr(std::string_view element, std::string_view name);

// The points of a path's d text in drawing units: absolute M, L, C (eight
// points per curve) and Z. Errors name the given path number; a path of more
// than MAX_DRAWING_POINTS points is refused.
skorv3d_contract::Result<std::vector<Point>, MapImportError> parse_path_points(std::string_view d,
                                                                               std::uint64_t path);

// Reads a whole drawing: the first qualifying scale line, then the ring, street
// and ramp strokes in world units. The first problem in document order wins.
skorv3d_contract::Result<RoadDrawing, MapImportError> parse_road_svg(std::string_view text);

}  // namespace skorv_racer_sim::road_svg
