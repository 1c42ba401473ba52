#pragma once
// HUD pictures painted headless and held against the reference pictures of
// the test's own folder.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "gpu/command.h"
#include "gui/context.h"
#include "gui/painter.h"
#include "render/headless.h"
#include "render/png.h"
#include "render/tests/picture_compare.h"

namespace hud_picture {

namespace fs = std::filesystem;
using render_gpu::RgbaImage;
using render_gpu::headless::HeadlessDevice;

// The GUI frames of `body` (laid out `passes` times, so that every area has
// its size) painted headless at w x h over `clear`; nothing on failure.
template <class Body>
inline std::optional<RgbaImage> paint_frames(HeadlessDevice& hd, std::uint32_t w, std::uint32_t h,
                                             gui::Color32 clear, int passes, Body&& body) {
  auto target = render_gpu::headless::make_color_target(hd.device, w, h);
  auto painter = gui::Painter::create(hd.device, gpu::TextureFormat::Rgba8UnormSrgb);
  if (!target.ok() || !painter.ok()) return std::nullopt;
  auto view = target->create_view();
  if (!view.ok()) return std::nullopt;
  gui::Context ctx;
  ImDrawData* dd = nullptr;
  for (int pass = 0; pass < passes; ++pass) {
    ctx.begin_frame({float(w), float(h), 1.0f, 1.0f / 60.0f});
    body(*ctx.imgui());
    dd = ctx.end_frame();
  }
  if (!painter->paint_and_submit(ctx.data(), dd, {*view, w, h, clear}).ok()) return std::nullopt;
  auto image = render_gpu::headless::read_color_texture(hd.device, hd.queue, *target, w, h);
  if (!image.ok()) return std::nullopt;
  return std::move(*image);
}

// The largest channel difference from the reference picture `name` (written
// to SKORV_TEST_OUT_DIR when set, to look at), or 256 when it cannot be read.
inline int worst_difference_from_reference(const RgbaImage& image, const char* name) {
  if (const char* out = std::getenv("SKORV_TEST_OUT_DIR")) {
    fs::create_directories(out);
    (void)render_gpu::headless::save_png(image, fs::path(out) / name);
  }
  const auto reference = render_gpu::headless::load_png_rgba(fs::path(SKORV_TEST_DATA_DIR) / name);
  if (!reference.ok()) return 256;
  const picture_compare::PictureDifference d =
      picture_compare::picture_difference(image, *reference, 0);
  return d.same_size ? d.worst : 256;
}

}  // namespace hud_picture
