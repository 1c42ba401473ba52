#include "sim/road_svg.h"

#include <charconv>
#include <cmath>
#include <ostream>
#include <system_error>
#include <tuple>
#include <type_traits>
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
// Text formatting

void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// One digit after the decimal point, correctly rounded.
void append_1dp(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  out.append(buf, r.ptr);
}

// One decimal while that stays short; past a million, three significant
// digits with an exponent, so that a wild number never floods the line.
void append_short(std::string& out, double v) {
  if (!(std::fabs(v) >= 1e6) || std::isinf(v)) {
    append_1dp(out, v);
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 2);
  out.append(buf, r.ptr);
}

// The shortest text that reads back as the same double, always with a point
// or an exponent so that it cannot be mistaken for an integer.
void append_shortest(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char sci[64];
  const auto rs = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const std::string_view s(sci, static_cast<std::size_t>(rs.ptr - sci));
  const std::size_t e = s.find('e');
  int exp10 = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);
  if (v != 0.0 && (exp10 < -4 || exp10 >= 16)) {
    out.append(s.substr(0, e));
    out += 'e';
    char buf[8];
    const auto re = std::to_chars(buf, buf + sizeof buf, exp10);
    out.append(buf, re.ptr);
    return;
  }
  char fixed[64];
  const auto rf = std::to_chars(fixed, fixed + sizeof fixed, v, std::chars_format::fixed);
  const std::string_view f(fixed, static_cast<std::size_t>(rf.ptr - fixed));
  out.append(f);
  if (f.find('.') == std::string_view::npos) out += ".0";
}

void append_escaped_char(std::string& out, char c, char quote) {
  switch (c) {
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      break;
  }
  if (c == quote) {
    out += '\\';
    out += c;
    return;
  }
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x20 || b == 0x7F) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u{";
    if (b >= 0x10) out += hex[b >> 4];
    out += hex[b & 0xF];
    out += '}';
    return;
  }
  out += c;
}

void append_debug_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) append_escaped_char(out, c, '"');
  out += '"';
}

void append_debug_char(std::string& out, char c) {
  out += '\'';
  append_escaped_char(out, c, '\'');
  out += '\'';
}

// Builds "Name { a: 1, b: 2.5 }" one field at a time.
struct DebugFields {
  std::string& out;
  bool first = true;

  DebugFields& field(std::string_view name) {
    out += first ? " { " : ", ";
    first = false;
    out += name;
    out += ": ";
    return *this;
  }
  void put(std::string_view name, std::uint64_t v) {
    field(name);
    append_u64(out, v);
  }
  void put(std::string_view name, double v) {
    field(name);
    append_shortest(out, v);
  }
  void put(std::string_view name, const std::string& v) {
    field(name);
    append_debug_string(out, v);
  }
  void put(std::string_view name, char v) {
    field(name);
    append_debug_char(out, v);
  }
  void close() {
    if (!first) out += " }";
  }
};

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

// ---------------------------------------------------------------------------
// Each kind of refusal, spelled once: its name, its fields in the order the
// debug form lists them, and its message. A new kind needs its struct in the
// header, its place in the variant and one entry here; a kind without an
// entry does not compile.

// A field of a kind, named for the debug form.
template <class Kind, class T>
struct Field {
  std::string_view name;
  T Kind::*member;
};
template <class Kind, class T>
Field(std::string_view, T Kind::*) -> Field<Kind, T>;

// Message pieces: text as it stands, whole numbers in full, and world
// figures to one decimal (OneDp) or kept short when wild (Short); a bare
// double does not compile, so every figure says how it is shown.
struct OneDp {
  double v;
};
struct Short {
  double v;
};

struct Message {
  std::string& out;

  void put(std::string_view s) { out += s; }
  void put(char c) { out += c; }
  void put(std::uint64_t v) { append_u64(out, v); }
  void put(OneDp v) { append_1dp(out, v.v); }
  void put(Short v) { append_short(out, v.v); }
  template <class... Pieces>
  void operator()(const Pieces&... pieces) {
    (put(pieces), ...);
  }
};

template <class Kind>
struct Spelling;

template <>
struct Spelling<Error::MissingScale> {
  using E = Error::MissingScale;
  static constexpr std::string_view name = "MissingScale";
  static constexpr auto fields = std::tuple{};
  static void message(const E&, Message& m) {
    m("missing scale: add a <line id=\"scale:N\" x1= y1= x2= y2=> element whose drawn length "
      "spans N world units");
  }
};

template <>
struct Spelling<Error::DeadEndRoad> {
  using E = Error::DeadEndRoad;
  static constexpr std::string_view name = "DeadEndRoad";
  static constexpr auto fields = std::tuple{Field{"x", &E::x}, Field{"y", &E::y}};
  static void message(const E& e, Message& m) {
    m("dead-end road at world (", OneDp{e.x}, ", ", OneDp{e.y},
      "): every road end must meet another road \u2014 extend the stroke until the endpoints "
      "touch (within the junction merge radius) or delete the stub");
  }
};

template <>
struct Spelling<Error::RoadTooNarrow> {
  using E = Error::RoadTooNarrow;
  static constexpr std::string_view name = "RoadTooNarrow";
  static constexpr auto fields = std::tuple{Field{"path", &E::path}, Field{"width", &E::width}};
  static void message(const E& e, Message& m) {
    m("road #", e.path, " is too narrow: ", Short{e.width}, " world units wide, minimum ",
      OneDp{MIN_ROAD_WIDTH}, " \u2014 raise the path's stroke-width in the drawing");
  }
};

template <>
struct Spelling<Error::RoadTooWide> {
  using E = Error::RoadTooWide;
  static constexpr std::string_view name = "RoadTooWide";
  static constexpr auto fields = std::tuple{Field{"path", &E::path}, Field{"width", &E::width}};
  static void message(const E& e, Message& m) {
    m("road #", e.path, " is too wide: ", Short{e.width}, " world units wide, maximum ",
      OneDp{MAX_ROAD_WIDTH}, " \u2014 lower the path's stroke-width in the drawing");
  }
};

template <>
struct Spelling<Error::UnreachableSection> {
  using E = Error::UnreachableSection;
  static constexpr std::string_view name = "UnreachableSection";
  static constexpr auto fields =
      std::tuple{Field{"reached", &E::reached}, Field{"total", &E::total}};
  static void message(const E& e, Message& m) {
    m("unreachable section: only ", e.reached, " of ", e.total,
      " junctions connect to the first road \u2014 join the separate island(s) to the main "
      "network or delete them");
  }
};

template <>
struct Spelling<Error::MalformedPath> {
  using E = Error::MalformedPath;
  static constexpr std::string_view name = "MalformedPath";
  static constexpr auto fields = std::tuple{Field{"path", &E::path}, Field{"detail", &E::detail}};
  static void message(const E& e, Message& m) {
    m("malformed road path #", e.path, ": ", e.detail,
      " \u2014 fix the path element in the drawing");
  }
};

template <>
struct Spelling<Error::UnsupportedCommand> {
  using E = Error::UnsupportedCommand;
  static constexpr std::string_view name = "UnsupportedCommand";
  static constexpr auto fields = std::tuple{Field{"path", &E::path}, Field{"cmd", &E::cmd}};
  static void message(const E& e, Message& m) {
    m("unsupported path command '", e.cmd, "' in road #", e.path,
      ": only absolute M/L (plus C, and z to close) are understood \u2014 retrace the path with "
      "absolute line segments");
  }
};

template <>
struct Spelling<Error::MalformedRamp> {
  using E = Error::MalformedRamp;
  static constexpr std::string_view name = "MalformedRamp";
  static constexpr auto fields = std::tuple{Field{"ramp", &E::ramp}, Field{"detail", &E::detail}};
  static void message(const E& e, Message& m) {
    m("malformed ramp stroke #", e.ramp, ": ", e.detail,
      " \u2014 fix the ramp element in the drawing");
  }
};

template <>
struct Spelling<Error::RampOffRoad> {
  using E = Error::RampOffRoad;
  static constexpr std::string_view name = "RampOffRoad";
  static constexpr auto fields =
      std::tuple{Field{"ramp", &E::ramp}, Field{"x", &E::x}, Field{"y", &E::y}};
  static void message(const E& e, Message& m) {
    m("ramp #", e.ramp, " at world (", OneDp{e.x}, ", ", OneDp{e.y},
      ") misses every road: draw the ramp stroke over the asphalt it launches from");
  }
};

template <>
struct Spelling<Error::RampNoLanding> {
  using E = Error::RampNoLanding;
  static constexpr std::string_view name = "RampNoLanding";
  static constexpr auto fields =
      std::tuple{Field{"ramp", &E::ramp}, Field{"need", &E::need}, Field{"have", &E::have}};
  static void message(const E& e, Message& m) {
    m("ramp #", e.ramp, " cannot land: the jump needs ", OneDp{e.need},
      " world units of road past the lip but only ", OneDp{e.have},
      " remain \u2014 move the ramp earlier on its road or pick a longer road");
  }
};

template <>
struct Spelling<Error::RampNotStraight> {
  using E = Error::RampNotStraight;
  static constexpr std::string_view name = "RampNotStraight";
  static constexpr auto fields = std::tuple{Field{"ramp", &E::ramp}};
  static void message(const E& e, Message& m) {
    m("ramp #", e.ramp,
      " sits on a bend: the deck and the landing run must ride a straight stretch \u2014 move "
      "the ramp onto one");
  }
};

template <>
struct Spelling<Error::DrawingTooLarge> {
  using E = Error::DrawingTooLarge;
  static constexpr std::string_view name = "DrawingTooLarge";
  static constexpr auto fields = std::tuple{Field{"bytes", &E::bytes}, Field{"limit", &E::limit}};
  static void message(const E& e, Message& m) {
    m("drawing too large: ", e.bytes, " bytes, the reader takes at most ", e.limit,
      " \u2014 remove embedded images, metadata and unused elements from the drawing");
  }
};

template <>
struct Spelling<Error::DrawingTooLong> {
  using E = Error::DrawingTooLong;
  static constexpr std::string_view name = "DrawingTooLong";
  static constexpr auto fields = std::tuple{Field{"limit", &E::limit}};
  static void message(const E& e, Message& m) {
    m("roads too long in all: the drawing's roads run longer than ",
      static_cast<std::uint64_t>(e.limit),
      " world units together \u2014 draw fewer or shorter roads");
  }
};

template <class Kind>
using SpellingOf = Spelling<std::remove_cvref_t<Kind>>;

}  // namespace

// ---------------------------------------------------------------------------
// MapImportError

std::string_view MapImportError::name() const {
  return std::visit([](const auto& e) { return SpellingOf<decltype(e)>::name; }, variant);
}

std::string MapImportError::to_string() const {
  std::string out;
  Message m{out};
  std::visit([&](const auto& e) { SpellingOf<decltype(e)>::message(e, m); }, variant);
  return out;
}

std::string MapImportError::debug_string() const {
  std::string out(name());
  DebugFields f{out};
  std::visit(
      [&](const auto& e) {
        std::apply([&](const auto&... field) { (f.put(field.name, e.*field.member), ...); },
                   SpellingOf<decltype(e)>::fields);
      },
      variant);
  f.close();
  return out;
}

std::ostream& operator<<(std::ostream& out, const MapImportError& error) {
  return out << error.debug_string();
}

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
