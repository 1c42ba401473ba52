#pragma once
// The one way the tests compare a picture they drew with its reference:
// pixels off by more than a step in some channel, the largest channel
// difference and the mean one. Drivers round a few edge pixels differently,
// so each test allows what its picture needs (none off for a flat HUD, a
// share of the edge pixels for a 3-D scene); nothing may move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "render/png.h"
#include "render/rgba_image.h"

namespace picture_compare {

// How far one picture is from another of the same size.
struct PictureDifference {
  bool same_size = false;
  std::size_t pixels = 0;
  std::size_t off = 0;  // pixels with a channel more than the step apart
  int worst = 0;        // the largest channel difference
  double mean = 0.0;    // over every channel of every pixel
};

// What a test lets its picture drift by: at most one pixel in `off_in`
// with a channel more than `step` apart (none when `off_in` is 0), and a
// mean channel difference of at most `max_mean`.
struct PictureTolerance {
  int step = 0;
  std::size_t off_in = 0;
  double max_mean = 255.0;

  std::size_t max_off(std::size_t pixels) const { return off_in == 0 ? 0 : pixels / off_in; }
};

// A 3-D scene: one pixel in a hundred may be more than 40 apart, the mean
// at most 2.
inline constexpr PictureTolerance SCENE_TOLERANCE = {40, 100, 2.0};

inline PictureDifference picture_difference(const render_gpu::RgbaImage& got,
                                            const render_gpu::RgbaImage& want, int step) {
  PictureDifference d;
  d.same_size = got.width == want.width && got.height == want.height &&
                got.pixels.size() == want.pixels.size();
  if (!d.same_size) return d;
  d.pixels = got.pixels.size() / 4;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i + 3 < got.pixels.size(); i += 4) {
    int pixel_worst = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      const int diff = std::abs(int{got.pixels[i + c]} - int{want.pixels[i + c]});
      pixel_worst = std::max(pixel_worst, diff);
      total += static_cast<std::uint64_t>(diff);
    }
    d.worst = std::max(d.worst, pixel_worst);
    d.off += pixel_worst > step;
  }
  if (!got.pixels.empty()) {
    d.mean = static_cast<double>(total) / static_cast<double>(got.pixels.size());
  }
  return d;
}

inline ::testing::AssertionResult near_picture(const render_gpu::RgbaImage& got,
                                               const render_gpu::RgbaImage& want,
                                               const PictureTolerance& tolerance) {
  const PictureDifference d = picture_difference(got, want, tolerance.step);
  if (!d.same_size) {
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << " vs "
                                         << want.width << "x" << want.height;
  }
  const std::size_t max_off = tolerance.max_off(d.pixels);
  if (d.off > max_off || d.mean > tolerance.max_mean) {
    return ::testing::AssertionFailure()
           << d.off << " of " << d.pixels << " pixels differ by more than " << tolerance.step
           << " (at most " << max_off << "), worst " << d.worst << ", mean difference " << d.mean
           << " (at most " << tolerance.max_mean << ")";
  }
  return ::testing::AssertionSuccess();
}

// Writes `got` to `artefact` for a person to look at, then compares it with
// the reference picture at `reference`.
inline ::testing::AssertionResult near_reference(const render_gpu::RgbaImage& got,
                                                 const std::filesystem::path& reference,
                                                 const std::filesystem::path& artefact,
                                                 const PictureTolerance& tolerance) {
  std::error_code ec;
  std::filesystem::create_directories(artefact.parent_path(), ec);
  if (!render_gpu::headless::save_png(got, artefact).ok()) {
    return ::testing::AssertionFailure() << "cannot write " << artefact;
  }
  const auto want = render_gpu::headless::load_png_rgba(reference);
  if (!want.ok()) {
    return ::testing::AssertionFailure()
           << want.error() << " (this picture is at " << artefact << ")";
  }
  ::testing::AssertionResult near = near_picture(got, *want, tolerance);
  if (!near) near << "; " << artefact << " vs " << reference;
  return near;
}

}  // namespace picture_compare
