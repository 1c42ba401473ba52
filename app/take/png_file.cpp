#include "take/png_file.h"

#include "render/png.h"
#include "services/echo_text.h"
#include "services/output_file.h"

namespace app {

std::optional<std::string> write_png_file(const render_gpu::RgbaImage& image,
                                          const std::filesystem::path& path) {
  const auto png = render_gpu::headless::encode_png(image);
  if (!png) return png.error();
  if (auto why = files::replace_file(path, *png))
    return "write " + escaped(path.string()) + ": " + *why;
  return std::nullopt;
}

}  // namespace app
