#pragma once
// The caption an off-screen picture can carry: a small bitmap font of 5 x 7
// glyphs stamped straight into the read-back bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "render/rgba_image.h"

namespace playtest {

// The caption's ink, written into the read-back bytes as they are.
inline constexpr std::array<std::uint8_t, 4> CAPTION_INK = {16, 16, 20, 255};

// The 5 x 7 glyph of a character (byte r is row r from the top, bit 4 the
// leftmost column), or nothing for a character the font does not have.
std::optional<std::uint64_t> caption_glyph(char32_t c);

// Stamps the caption into the image: character i (every decoded character
// counts, glyph or not) in the 18-pixel cell from x = 10 + 18 i, y = 10, each
// set glyph bit a 3 x 3 block of the ink; pixels past the image are skipped.
// Bytes that are not UTF-8 count as one character each, without a glyph.
void stamp_caption(render_gpu::RgbaImage& image, std::string_view caption);

}  // namespace playtest
