#pragma once
// PNG files in and out: every shot, preview, take frame and cached menu tile
// on disk is one of these. Written files are 8-bit RGBA with nothing but
// IHDR, IDAT and IEND; reading accepts 8-bit RGB and RGBA only. Every failure
// comes back as a finished one-line message for the caller to print.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "contract/result.h"
#include "render/rgba_image.h"

namespace render_gpu::headless {

// Largest width or height a file may declare before it is refused on reading.
inline constexpr uint32_t kPngMaxSide = 16384;
// Largest decoded image, in bytes, that reading will allocate for.
inline constexpr uint64_t kPngMaxDecodedBytes = uint64_t{256} << 20;

// The bytes of a PNG file holding the image, or why it could not be made
// (pixels that do not match the size, a zero width or height, ...).
skorv3d_contract::Result<std::vector<uint8_t>> encode_png(const RgbaImage& image);

// Encodes the image and writes it to `path` in one go, creating the file or
// replacing its contents (no directories are made). Takes a path as text or
// as a path object alike.
skorv3d_contract::Result<void> save_png(const RgbaImage& image, const std::filesystem::path& path);

// Reads a PNG file into RGBA pixels. RGB files get an opaque alpha; other
// colour types, bit depths other than 8, and damaged, truncated or
// over-large files are refused with a message.
skorv3d_contract::Result<RgbaImage> load_png_rgba(const std::filesystem::path& path);

}  // namespace render_gpu::headless
