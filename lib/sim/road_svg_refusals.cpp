// The drawing reader's refusals as text: each kind's name, its fields in the
// order the debug form lists them and the message that tells the author what
// to fix. The reader (road_svg.cpp) only decides which refusal it is.
#include "sim/road_svg.h"

#include <charconv>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>

namespace skorv_racer_sim::road_svg {

namespace refusals {
namespace {

using Error = MapImportError;

// ---------------------------------------------------------------------------
// Text formatting

void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// One digit after the decimal point, correctly rounded.
void append_1dp(std::string& out, double v) {
  // NaN and the infinities are written out by hand, so a NaN prints as "NaN" whatever its sign bit
  // and an infinity as "inf" or "-inf".
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  // Fixed notation of the largest finite double runs past 300 integer digits, so the buffer is
  // sized for any finite value. For example, 12.34 comes out as "12.3" and 0.05 as "0.1", because
  // the stored value lies just above 0.05.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  out.append(buf, r.ptr);
}

// One decimal while that stays short; past a million, three significant
// digits with an exponent, so that a wild number never floods the line.
void append_short(std::string& out, double v) {
  // The negated test sends NaN here as well, since NaN >= 1e6 is false, and so do infinities. For
  // example, 999999.96 prints as "1000000.0", while 2500000.0 goes on to print as "2.50e+06".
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
  // Scientific notation without a precision gives the fewest digits that read back to the same
  // double. For example, 1234.5 gives "1.2345e+03". A finite value always carries an 'e', so `e`
  // is always found.
  const auto rs = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const std::string_view s(sci, static_cast<std::size_t>(rs.ptr - sci));
  const std::size_t e = s.find('e');
  int exp10 = 0;
  // from_chars for an int rejects a leading '+' but takes a '-', so only the plus is skipped.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);
  // Tiny and huge magnitudes keep the mantissa and get a bare exponent. For example, 1e20 gives
  // "1e+20" from to_chars and "1e20" here, and 0.00001 gives "1e-5".
  if (v != 0.0 && (exp10 < -4 || exp10 >= 16)) {
    out.append(s.substr(0, e));
    out += 'e';
    char buf[8];
    const auto re = std::to_chars(buf, buf + sizeof buf, exp10);
    out.append(buf, re.ptr);
    return;
  }
  char fixed[64];
  // Exponents from -4 to 15 print in fixed notation, again with the fewest round-trip digits. A
  // result without a point gets ".0", so 3.0 becomes "3.0" and -0.0 becomes "-0.0".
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
  // Only the quote in use is escaped, so a ' inside a string and a " inside a char literal stay
  // bare.
  if (c == quote) {
    out += '\\';
    out += c;
    return;
  }
  // char may be signed, so the byte is compared unsigned to keep 0x80 and above out of the control
  // range.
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

// For example, the text a"b is written as "a\"b".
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
  // The flag stays true until a field is written. It chooses " { " or ", " before each field and
  // lets close() skip the brace, so a kind without fields prints only its name, such as
  // "MissingScale".
  bool first = true;

  DebugFields& field(std::string_view name) {
    out += first ? " { " : ", ";
    first = false;
    out += name;
    out += ": ";
    return *this;
  }
  // The overload is chosen by the member's type: whole numbers in full, doubles as their shortest
  // round-trip text, strings quoted and chars in single quotes. A field of any other type does not
  // compile.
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
  // Must come after the last put: it closes the brace only if one was opened.
  void close() {
    if (!first) out += " }";
  }
};

// ---------------------------------------------------------------------------
// Each kind of refusal, spelled once: its name, its fields in the order the
// debug form lists them, and its message. A new kind needs its struct in the
// header, its place in the variant and one entry here; a kind without an
// entry does not compile.

// A field of a kind, named for the debug form.
template <class Kind, class T>
struct Field {
  std::string_view name;
  // A pointer to the member, read through e.*member when the debug form is built.
  T Kind::*member;
};
// The guide lets an entry write Field{"x", &E::x} and have the kind and type deduced from the
// member pointer.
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

// The pieces append straight into the caller's string, in argument order.
struct Message {
  std::string& out;

  void put(std::string_view s) { out += s; }
  void put(char c) { out += c; }
  void put(std::uint64_t v) { append_u64(out, v); }
  void put(OneDp v) { append_1dp(out, v.v); }
  void put(Short v) { append_short(out, v.v); }
  // The comma fold calls put on each piece left to right, so the message reads in the order the
  // pieces are written.
  template <class... Pieces>
  void operator()(const Pieces&... pieces) {
    (put(pieces), ...);
  }
};

// The primary template is declared but never defined, so visiting a kind with no specialization
// fails to compile.
template <class Kind>
struct Spelling;

template <>
struct Spelling<Error::MissingScale> {
  using E = Error::MissingScale;
  static constexpr std::string_view name = "MissingScale";
  // No fields, so the debug form is the bare name.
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
  // The debug form shows x and y as shortest round-trip text, while the message rounds them to one
  // decimal.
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
    // Short keeps an absurd drawn width from flooding the message, while the fixed limit stays at
    // one decimal.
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
    // cmd is a char, printed bare here but as a quoted char literal in the debug form.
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
    // The limit is cast to a whole number for the message, so any fraction is dropped. The debug
    // form shows the member as it is stored.
    m("roads too long in all: the drawing's roads run longer than ",
      static_cast<std::uint64_t>(e.limit),
      " world units together \u2014 draw fewer or shorter roads");
  }
};

// decltype of a `const auto&` parameter is a const reference, which must be stripped to match the
// specializations.
template <class Kind>
using SpellingOf = Spelling<std::remove_cvref_t<Kind>>;

}  // namespace
}  // namespace refusals

// ---------------------------------------------------------------------------
// MapImportError

std::string_view MapImportError::name() const {
  return std::visit([](const auto& e) { return refusals::SpellingOf<decltype(e)>::name; }, variant);
}

std::string MapImportError::to_string() const {
  std::string out;
  refusals::Message m{out};
  // Visiting the variant picks the message of whichever kind it holds.
  std::visit([&](const auto& e) { refusals::SpellingOf<decltype(e)>::message(e, m); }, variant);
  return out;
}

// Writes the kind's name followed by its fields. For example, a RoadTooNarrow with path 3 and
// width 0.5 gives "RoadTooNarrow { path: 3, width: 0.5 }".
std::string MapImportError::debug_string() const {
  std::string out(name());
  refusals::DebugFields f{out};
  std::visit(
      [&](const auto& e) {
        // std::apply unpacks the kind's field tuple, and the comma fold writes the fields in the
        // order the Spelling lists them.
        std::apply([&](const auto&... field) { (f.put(field.name, e.*field.member), ...); },
                   refusals::SpellingOf<decltype(e)>::fields);
      },
      variant);
  f.close();
  return out;
}

// Streams the debug form, not the author-facing message.
std::ostream& operator<<(std::ostream& out, const MapImportError& error) {
  return out << error.debug_string();
}

}  // namespace skorv_racer_sim::road_svg
