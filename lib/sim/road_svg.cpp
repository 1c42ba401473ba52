#include "sim/road_svg.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "contract/quote.h"

namespace skorv_racer_sim::road_svg {

namespace {

using skorv3d_contract::Err;
using skorv3d_contract::Result;

// ---------------------------------------------------------------------------
// Characters

// The byte length of the Unicode white-space character that starts at `pos`
// (UTF-8), or 0 when none does. Malformed UTF-8 is never white space.
std::size_t space_length(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 < 0xC2) return 0;
  const std::size_t left = s.size() - pos;
  const auto b1 = left > 1 ? static_cast<unsigned char>(s[pos + 1]) : 0u;
  if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (left < 3) return 0;
  const auto b2 = static_cast<unsigned char>(s[pos + 2]);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
  }
  if (b0 == 0xE2 && b1 == 0x81) return b2 == 0x9F ? 3 : 0;    // U+205F
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

// The byte length of the Unicode white-space character that ends the text, or 0.
std::size_t trailing_space_length(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (space_length(s, s.size() - n) == n) return n;
  }
  return 0;
}

std::string_view trim_space(std::string_view s) {
  while (std::size_t n = space_length(s, 0)) s.remove_prefix(n);
  while (std::size_t n = trailing_space_length(s)) s.remove_suffix(n);
  return s;
}

// One byte read as one character (Latin-1), as the attribute scan looks at
// the byte before a name.
bool is_space_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b == ' ' || (b >= 0x09 && b <= 0x0D) || b == 0x85 || b == 0xA0;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ---------------------------------------------------------------------------
// Numbers

// Reads a plain decimal number (sign, digits with an optional point, optional
// exponent). Infinities, NaN, hexadecimal and trailing junk are refused, and
// so is a value too large for a double: nothing that is not finite may reach
// the road graph. A value too small for a double reads as zero.
std::optional<double> parse_decimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::size_t mantissa_start = i;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) {
    ++i;
    ++int_digits;
  }
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      ++i;
      ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
      // Saturate: only the sign of a huge exponent matters below.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;

  const char* first = s.data() + mantissa_start;
  const char* last = s.data() + s.size();
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Out of range is either an overflow or an underflow; the decimal
    // magnitude of the first significant digit tells which.
    const std::string_view mantissa = s.substr(mantissa_start, mantissa_end - mantissa_start);
    bool found = false;
    std::size_t position = 0;
    for (char c : mantissa) {
      if (c == '.') continue;
      if (c != '0') {
        found = true;
        break;
      }
      ++position;
    }
    if (!found) return negative ? -0.0 : 0.0;
    const long long magnitude =
        static_cast<long long>(int_digits) - 1 - static_cast<long long>(position);
    if (magnitude + exponent > 0) return std::nullopt;
    return negative ? -0.0 : 0.0;
  }
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// ---------------------------------------------------------------------------
// Path scanning

using Error = MapImportError;

Err<Error> malformed_path(std::uint64_t path, std::string detail) {
  return Err{Error{Error::MalformedPath{path, std::move(detail)}}};
}

// A number token can run to megabytes: the text quotes its start.
std::string unreadable_number(std::string_view token) {
  const std::size_t cut = skorv3d_contract::quoted_length(token);
  std::string detail = "unreadable number '";
  detail += token.substr(0, cut);
  if (cut < token.size()) detail += "\u2026";
  detail += '\'';
  return detail;
}

// A point together with the source numbers most responsible for each
// coordinate, so that a coordinate that overflows later, when scaled, can be
// blamed on the number the author wrote.
struct TracedPoint {
  Point point;
  std::string_view x_token;
  std::string_view y_token;
};

enum class NumberRead { Ok, Missing, Unreadable };

struct PathScanner {
  std::string_view d;
  std::uint64_t path;
  std::size_t pos = 0;
  std::string_view token;  // the last number token read
  double value = 0.0;      // its value, when readable

  void skip_separators() {
    while (pos < d.size()) {
      if (d[pos] == ',') {
        ++pos;
      } else if (std::size_t n = space_length(d, pos)) {
        pos += n;
      } else {
        break;
      }
    }
  }

  // A number token starts with a digit, ".", "+" or "-" and runs over digits,
  // "." and exponent letters; a sign only leads, so "10-5" is two numbers.
  NumberRead read_number() {
    skip_separators();
    if (pos >= d.size()) return NumberRead::Missing;
    const char c0 = d[pos];
    if (!is_digit(c0) && c0 != '.' && c0 != '+' && c0 != '-') return NumberRead::Missing;
    const std::size_t start = pos++;
    while (pos < d.size() &&
           (is_digit(d[pos]) || d[pos] == '.' || d[pos] == 'e' || d[pos] == 'E')) {
      ++pos;
    }
    token = d.substr(start, pos - start);
    const std::optional<double> v = parse_decimal(token);
    if (!v) return NumberRead::Unreadable;
    value = *v;
    return NumberRead::Ok;
  }
};

// The contributing number with the largest magnitude: the one to blame when a
// curve point overflows.
std::string_view largest_token(const double (&values)[4], const std::string_view (&tokens)[4]) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < 4; ++i) {
    if (std::fabs(values[i]) > std::fabs(values[best])) best = i;
  }
  return tokens[best];
}

std::string too_many_points() {
  return "the drawing has more than " + std::to_string(MAX_DRAWING_POINTS) + " points";
}

// Reads a path's points; `room` is how many more points the drawing may hold.
Result<std::vector<TracedPoint>, Error> scan_path(std::string_view d, std::uint64_t path,
                                                  std::size_t room = MAX_DRAWING_POINTS) {
  enum class Command { None, MoveTo, LineTo, Cubic };
  PathScanner scan{d, path, 0, {}, 0.0};
  std::vector<TracedPoint> points;
  Command command = Command::None;

  while (true) {
    scan.skip_separators();
    if (scan.pos >= d.size()) break;
    const char c = d[scan.pos];
    if (is_ascii_letter(c)) {
      ++scan.pos;
      switch (c) {
        case 'M':
          if (!points.empty()) {
            return malformed_path(path,
                                  "multiple subpaths (a second M) \u2014 draw one road per path");
          }
          command = Command::MoveTo;
          break;
        case 'L':
          command = Command::LineTo;
          break;
        case 'C':
          command = Command::Cubic;
          break;
        case 'Z':
        case 'z':
          if (points.empty()) return malformed_path(path, "z before any point");
          if (points.size() >= room) return malformed_path(path, too_many_points());
          points.push_back(points.front());
          command = Command::None;
          break;
        default:
          return Err{Error{Error::UnsupportedCommand{path, c}}};
      }
      continue;
    }

    switch (command) {
      case Command::None:
        return malformed_path(path, "coordinates before any command");
      case Command::MoveTo:
      case Command::LineTo: {
        TracedPoint p;
        switch (scan.read_number()) {
          case NumberRead::Missing:
            return malformed_path(path, "dangling coordinate");
          case NumberRead::Unreadable:
            return malformed_path(path, unreadable_number(scan.token));
          case NumberRead::Ok:
            break;
        }
        p.point.x = scan.value;
        p.x_token = scan.token;
        switch (scan.read_number()) {
          case NumberRead::Missing:
            return malformed_path(path, "x without y");
          case NumberRead::Unreadable:
            return malformed_path(path, unreadable_number(scan.token));
          case NumberRead::Ok:
            break;
        }
        p.point.y = scan.value;
        p.y_token = scan.token;
        if (points.size() >= room) return malformed_path(path, too_many_points());
        points.push_back(p);
        command = Command::LineTo;
        break;
      }
      case Command::Cubic: {
        double v[6];
        std::string_view tok[6];
        for (int i = 0; i < 6; ++i) {
          switch (scan.read_number()) {
            case NumberRead::Missing:
              return malformed_path(path, "C needs three coordinate pairs");
            case NumberRead::Unreadable:
              return malformed_path(path, unreadable_number(scan.token));
            case NumberRead::Ok:
              break;
          }
          v[i] = scan.value;
          tok[i] = scan.token;
        }
        if (points.empty()) return malformed_path(path, "C before any point");
        if (room - points.size() < 8) return malformed_path(path, too_many_points());
        const TracedPoint p0 = points.back();
        const double xs[4] = {p0.point.x, v[0], v[2], v[4]};
        const double ys[4] = {p0.point.y, v[1], v[3], v[5]};
        const std::string_view xt[4] = {p0.x_token, tok[0], tok[2], tok[4]};
        const std::string_view yt[4] = {p0.y_token, tok[1], tok[3], tok[5]};
        const std::string_view x_blame = largest_token(xs, xt);
        const std::string_view y_blame = largest_token(ys, yt);
        for (int k = 1; k <= 8; ++k) {
          const double t = k / 8.0;
          const double u = 1.0 - t;
          const double b0 = u * u * u;
          const double b1 = 3.0 * t * u * u;
          const double b2 = 3.0 * t * t * u;
          const double b3 = t * t * t;
          TracedPoint p;
          p.point.x = b0 * xs[0] + b1 * xs[1] + b2 * xs[2] + b3 * xs[3];
          p.point.y = b0 * ys[0] + b1 * ys[1] + b2 * ys[2] + b3 * ys[3];
          // Control points near the largest double can sum past it.
          if (!std::isfinite(p.point.x)) return malformed_path(path, unreadable_number(x_blame));
          if (!std::isfinite(p.point.y)) return malformed_path(path, unreadable_number(y_blame));
          p.x_token = x_blame;
          p.y_token = y_blame;
          points.push_back(p);
        }
        break;
      }
    }
  }

  if (points.size() < 2) return malformed_path(path, "fewer than two points");
  return points;
}

// Scales a point into world units; a coordinate that overflows is blamed on
// the number it came from.
std::optional<std::string_view> scale_point(const TracedPoint& p, double scale, Point& out) {
  out.x = p.point.x * scale;
  out.y = p.point.y * scale;
  if (!std::isfinite(out.x)) return p.x_token;
  if (!std::isfinite(out.y)) return p.y_token;
  return std::nullopt;
}

std::optional<double> number_attr(std::string_view element, std::string_view name) {
  const std::optional<std::string_view> v = attr(element, name);
  if (!v) return std::nullopt;
  return parse_decimal(trim_space(*v));
}

// The world units per drawing unit of a scale line, or none when the line
// does not qualify.
std::optional<double> line_scale(std::string_view element) {
  const std::optional<std::string_view> id = attr(element, "id");
  constexpr std::string_view prefix = "scale:";
  if (!id || !id->starts_with(prefix)) return std::nullopt;
  const std::optional<double> n = parse_decimal(trim_space(id->substr(prefix.size())));
  if (!n || !(*n > 0.0)) return std::nullopt;
  const std::optional<double> x1 = number_attr(element, "x1");
  const std::optional<double> y1 = number_attr(element, "y1");
  const std::optional<double> x2 = number_attr(element, "x2");
  const std::optional<double> y2 = number_attr(element, "y2");
  if (!x1 || !y1 || !x2 || !y2) return std::nullopt;
  const double dx = *x2 - *x1;
  const double dy = *y2 - *y1;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 1e-9)) return std::nullopt;
  // A ruler whose ratio overflows or vanishes would scale every road to
  // infinity or to nothing: it does not count as a scale.
  const double scale = *n / length;
  if (!std::isfinite(scale) || !(scale > 0.0)) return std::nullopt;
  return scale;
}

}  // namespace

// ---------------------------------------------------------------------------
// The scanner

std::vector<std::string_view> elements(std::string_view text, std::string_view tag) {
  std::vector<std::string_view> found;
  std::string needle = "<";
  needle += tag;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(needle, pos);
    if (hit == std::string_view::npos) break;
    const std::size_t after = hit + needle.size();
    pos = after;
    if (after >= text.size()) break;
    const char next = text[after];
    if (next != '>' && next != '/' && space_length(text, after) == 0) continue;
    const std::size_t close = text.find('>', after);
    if (close == std::string_view::npos) break;  // an unterminated element is dropped
    std::string_view element = text.substr(after, close - after);
    while (!element.empty() && element.back() == '/') element.remove_suffix(1);
    found.push_back(element);
    pos = close + 1;
  }
  return found;
}

std::optional<std::string_view> attr(std::string_view element, std::string_view name) {
  std::string needle(name);
  needle += "=\"";
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = element.find(needle, pos);
    if (hit == std::string_view::npos) return std::nullopt;
    if (hit == 0 || is_space_byte(element[hit - 1])) {
      const std::size_t start = hit + needle.size();
      const std::size_t end = element.find('"', start);
      if (end == std::string_view::npos) return std::nullopt;
      return element.substr(start, end - start);
    }
    pos = hit + 1;
  }
}

Result<std::vector<Point>, MapImportError> parse_path_points(std::string_view d,
                                                             std::uint64_t path) {
  Result<std::vector<TracedPoint>, Error> traced = scan_path(d, path);
  if (!traced) return Err{traced.error()};
  std::vector<Point> points;
  points.reserve(traced->size());
  for (const TracedPoint& p : *traced) points.push_back(p.point);
  return points;
}

Result<RoadDrawing, MapImportError> parse_road_svg(std::string_view text) {
  if (text.size() > MAX_DRAWING_BYTES) {
    return Err{Error{Error::DrawingTooLarge{text.size(), MAX_DRAWING_BYTES}}};
  }

  RoadDrawing drawing;
  bool have_scale = false;
  for (std::string_view line : elements(text, "line")) {
    if (const std::optional<double> scale = line_scale(line)) {
      drawing.scale = *scale;
      have_scale = true;
      break;
    }
  }
  if (!have_scale) return Err{Error{Error::MissingScale{}}};
  const double scale = drawing.scale;

  // Every road's points count toward the drawing's limit as they are read.
  std::size_t points_left = MAX_DRAWING_POINTS;
  for (std::string_view element : elements(text, "path")) {
    const std::optional<std::string_view> cls = attr(element, "class");
    if (!cls) continue;
    if (*cls == "ring" || *cls == "street") {
      const std::uint64_t r = drawing.roads.size();
      const std::optional<double> stroke = number_attr(element, "stroke-width");
      if (!stroke) return malformed_path(r, "missing or unreadable stroke-width");
      const std::optional<std::string_view> d = attr(element, "d");
      if (!d) return malformed_path(r, "missing d attribute");
      const double width = scale * *stroke;
      // A width that overflows the scale is as unreadable as a bad number.
      if (!std::isfinite(width)) return malformed_path(r, "missing or unreadable stroke-width");
      if (!(width >= MIN_ROAD_WIDTH)) return Err{Error{Error::RoadTooNarrow{r, width}}};
      if (width > MAX_ROAD_WIDTH) return Err{Error{Error::RoadTooWide{r, width}}};
      Result<std::vector<TracedPoint>, Error> traced = scan_path(*d, r, points_left);
      if (!traced) return Err{traced.error()};
      points_left -= traced->size();
      RoadPath road;
      road.points.resize(traced->size());
      for (std::size_t i = 0; i < traced->size(); ++i) {
        if (const auto bad = scale_point((*traced)[i], scale, road.points[i])) {
          return malformed_path(r, unreadable_number(*bad));
        }
      }
      road.width = width;
      road.street = *cls == "street";
      drawing.roads.push_back(std::move(road));
    } else if (*cls == "ramp") {
      const std::uint64_t k = drawing.ramps.size();
      auto malformed_ramp = [k](std::string detail) {
        return Err{Error{Error::MalformedRamp{k, std::move(detail)}}};
      };
      const std::optional<std::string_view> d = attr(element, "d");
      if (!d) return malformed_ramp("missing d attribute");
      Result<std::vector<TracedPoint>, Error> traced = scan_path(*d, k);
      if (!traced) {
        if (const auto* e = traced.error().get_if<Error::MalformedPath>()) {
          return malformed_ramp(e->detail);
        }
        if (const auto* e = traced.error().get_if<Error::UnsupportedCommand>()) {
          std::string detail = "unsupported path command '";
          detail += e->cmd;
          detail += '\'';
          return malformed_ramp(std::move(detail));
        }
        return Err{traced.error()};
      }
      Point start;
      Point end;
      if (const auto bad = scale_point(traced->front(), scale, start)) {
        return malformed_ramp(unreadable_number(*bad));
      }
      if (const auto bad = scale_point(traced->back(), scale, end)) {
        return malformed_ramp(unreadable_number(*bad));
      }
      const double dx = end.x - start.x;
      const double dy = end.y - start.y;
      if (std::sqrt(dx * dx + dy * dy) < 1e-9) return malformed_ramp("zero drawn length");
      drawing.ramps.push_back(RampStroke{start.x, start.y, end.x, end.y});
    }
  }
  return drawing;
}

}  // namespace skorv_racer_sim::road_svg
