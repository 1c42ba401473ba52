#include "services/echo_text.h"

#include <cstddef>

namespace app {
namespace {

constexpr const char* HEX = "0123456789abcdef";

void add_code(std::string& out, const char* prefix, unsigned value) {
  out += prefix;
  if (value >= 0x10) out += HEX[value >> 4];
  out += HEX[value & 15];
  out += '}';
}

// The length of the well-formed UTF-8 sequence starting at text[i]
// (no overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = at(i);
  std::size_t n = 0;
  unsigned lo = 0x80;
  unsigned hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned b = at(i + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

std::string escape(std::string_view text, bool quoted) {
  std::string out;
  out.reserve(text.size() + (quoted ? 2 : 0));
  if (quoted) out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const std::size_t n = utf8_length(text, i);
      if (n == 0) {
        add_code(out, "\\x{", u);
        ++i;
        continue;
      }
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // U+0080..U+009F: a terminal takes these as controls (0x9b starts
      // a command, like ESC [).
      if (u == 0xC2 && next <= 0x9F) {
        add_code(out, "\\u{", next);
      } else if (text.substr(i, n) == "\xEF\xBB\xBF") {
        // U+FEFF, the byte-order mark: shows as nothing, so an echoed line
        // that holds one would read like one that does not.
        out += "\\u{feff}";
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
      continue;
    }
    ++i;
    if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\0') {
      out += "\\0";
    } else if (u < 0x20 || u == 0x7f) {
      add_code(out, "\\u{", u);
    } else {
      out += c;
    }
  }
  if (quoted) out += '"';
  return out;
}

}  // namespace

std::string escaped(std::string_view text) {
  return escape(text, false);
}

std::string debug_quoted(std::string_view text) {
  return escape(text, true);
}

}  // namespace app
