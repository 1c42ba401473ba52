/*
 * Decodes a caption's bytes into characters, looks each one up in a 5 x 7 bitmap font packed one
 * row per byte, and stamps the set bits into an RGBA byte buffer at three times scale.
 * stamp_caption drives the whole path: it decodes first, then for each character works out its
 * cell, fetches its glyph and writes CAPTION_INK over a 3 x 3 block per set bit. Nothing is kept
 * between calls.
 */
#include "scene/caption.h"

#include <algorithm>
#include <vector>

namespace playtest {
namespace caption {

// A UTF-8 decoder that never fails: a byte that does not start a well-formed
// sequence is one character of its own.
std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  // Each character takes at least one byte, so the output never outgrows the byte count.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // len stays 0 for a stray continuation byte or a lead byte of 0xF8 or above, and `good` then
    // fails. least is the smallest code point that needs this many bytes.
    std::size_t len = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b0 < 0x80) {
      len = 1, c = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2, c = b0 & 0x1F, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, c = b0 & 0x0F, least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, c = b0 & 0x07, least = 0x10000;
    }
    // A sequence cut short by the end of the text is rejected.
    bool good = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; good && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) good = false;
      c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below least 0x80), values past the Unicode range
    // and surrogates.
    if (good && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
    if (!good) {
      out.push_back(U'\uFFFD');
      // Only one byte is skipped, so the bytes after it are read again as a fresh start: in E2 41,
      // E2 becomes U+FFFD and 41 still decodes as 'A'.
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

}  // namespace caption

std::optional<std::uint64_t> caption_glyph(char32_t c) {
  switch (c) {
    case U' ':
      return 0x0000000000000000ull;
    case U'-':
    case U'\u2014':  // the em dash draws as a hyphen
      return 0x000000001F000000ull;
    case U'/':
      return 0x0010080804020201ull;
    case U'0':
      return 0x000E11191513110Eull;
    case U'1':
      return 0x000E040404040C04ull;
    case U'2':
      return 0x001F08040201110Eull;
    case U'3':
      return 0x000E11010601110Eull;
    case U'4':
      return 0x0002021F120A0602ull;
    case U'5':
      return 0x000E1101011E101Full;
    case U'6':
      return 0x000E11111E100806ull;
    case U'7':
      return 0x000808080402011Full;
    case U'8':
      return 0x000E11110E11110Eull;
    case U'9':
      return 0x000C02010F11110Eull;
    case U'>':
      return 0x0008040201020408ull;
    case U'A':
      return 0x001111111F11110Eull;
    case U'B':
      return 0x001E11111E11111Eull;
    case U'C':
      return 0x000E11101010110Eull;
    case U'D':
      return 0x001E11111111111Eull;
    case U'E':
      return 0x001F10101E10101Full;
    case U'F':
      return 0x001010101E10101Full;
    case U'G':
      return 0x000F11111710110Eull;
    case U'H':
      return 0x001111111F111111ull;
    case U'I':
      return 0x000E04040404040Eull;
    case U'K':
      return 0x0011121418141211ull;
    case U'L':
      return 0x001F101010101010ull;
    case U'M':
      return 0x0011111115151B11ull;
    case U'N':
      return 0x0011111113151911ull;
    case U'O':
      return 0x000E11111111110Eull;
    case U'P':
      return 0x001010101E11111Eull;
    case U'Q':
      return 0x000D12151111110Eull;
    case U'R':
      return 0x001112141E11111Eull;
    case U'S':
      return 0x001E01010E10100Full;
    case U'T':
      return 0x000404040404041Full;
    case U'U':
      return 0x000E111111111111ull;
    case U'W':
      return 0x00111B1515111111ull;
    case U'Y':
      return 0x00040404040A1111ull;
    case U'Z':
      return 0x001F10080402011Full;
    case U'[':
      return 0x000E08080808080Eull;
    case U']':
      return 0x000E02020202020Eull;
    default:
      return std::nullopt;
  }
}

void stamp_caption(render_gpu::RgbaImage& image, std::string_view caption) {
  const std::vector<char32_t> chars = caption::decode_utf8(caption);
  const std::uint64_t width = image.width;
  const std::uint64_t height = image.height;
  // A buffer shorter than width x height x 4 bytes gets nothing stamped, so every index written
  // below stays inside it.
  if (image.pixels.size() < width * height * 4) return;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // For i = 2, x0 = 46. A glyph covers 15 pixels of its 18-pixel cell, which leaves a 3-pixel
    // gap before the next one.
    const std::uint64_t x0 = 10 + 18 * std::uint64_t{i};
    // Every later cell lies farther right still.
    if (x0 >= width) break;
    const std::optional<std::uint64_t> glyph = caption_glyph(chars[i]);
    // A character without a glyph still uses up its cell and leaves a blank.
    if (!glyph) continue;
    for (std::uint64_t r = 0; r < 7; ++r) {
      const std::uint64_t row = (*glyph >> (8 * r)) & 0xFF;
      for (std::uint64_t c = 0; c < 5; ++c) {
        // Bit 4 is the leftmost column, so column c reads bit 4 - c, and c = 0 tests 0x10.
        if (((row >> (4 - c)) & 1) == 0) continue;
        for (std::uint64_t dy = 0; dy < 3; ++dy) {
          const std::uint64_t y = 10 + 3 * r + dy;
          // A row or column past the image edge is clipped, not wrapped.
          if (y >= height) continue;
          for (std::uint64_t dx = 0; dx < 3; ++dx) {
            const std::uint64_t x = x0 + 3 * c + dx;
            if (x >= width) continue;
            // Copies the ink's four bytes into the pixel as they are.
            std::copy(CAPTION_INK.begin(), CAPTION_INK.end(),
                      image.pixels.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4));
          }
        }
      }
    }
  }
}

}  // namespace playtest
