#pragma once
// A PNG picture written where the player pointed the game (take frames and
// shots, harness shots, the map lint's preview): through a temporary file and
// a rename, so a link planted at the name is replaced rather than followed,
// and a FIFO, folder or device at the name is refused rather than waited on.
#include <filesystem>
#include <optional>
#include <string>

#include "render/rgba_image.h"

namespace app {

// Encodes and writes the picture; the error text reads like
// render_gpu::headless::save_png's ("write {path}: {reason}"), or is the
// encoder's own.
std::optional<std::string> write_png_file(const render_gpu::RgbaImage& image,
                                          const std::filesystem::path& path);

// What write_png_file would refuse `path` with, found before anything is
// drawn, or nothing. Only a name whose folder is already there is judged: a
// door makes a missing folder just before it writes, and says so when it
// cannot, so such a name is left to the write itself.
std::optional<std::string> png_file_refusal(const std::filesystem::path& path);

}  // namespace app
