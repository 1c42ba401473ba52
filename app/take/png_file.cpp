/*
 * Encodes an image to PNG and writes it with files::replace_file. It also checks a path beforehand
 * with files::output_problem. Both give failures as "write {escaped path}: {reason}".
 */
#include "take/png_file.h"

#include "render/png.h"
#include "services/echo_text.h"
#include "services/output_file.h"

namespace app {

namespace {

std::string write_failure(const std::filesystem::path& path, const std::string& why) {
  return "write " + escaped(path.string()) + ": " + why;
}

}  // namespace

std::optional<std::string> write_png_file(const render_gpu::RgbaImage& image,
                                          const std::filesystem::path& path) {
  const auto png = render_gpu::headless::encode_png(image);
  // An encoder failure is returned as it is, without the write prefix.
  if (!png) return png.error();
  if (auto why = files::replace_file(path, *png)) return write_failure(path, *why);
  return std::nullopt;
}

std::optional<std::string> png_file_refusal(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  std::error_code ec;
  // A parent that is missing, or cannot be checked, gives no refusal here. A bare file name has an
  // empty parent and is always judged.
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) return std::nullopt;
  if (auto why = files::output_problem(path)) return write_failure(path, *why);
  return std::nullopt;
}

}  // namespace app
