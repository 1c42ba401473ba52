// The pure rules of the GPU core: the limits asked for, the surface format and
// usage chosen, the start line and which surface failures are reported.
#include <gtest/gtest.h>

#include "shell/gpu_core.h"

namespace app {
namespace gpu_core_test {

using gpu::TextureFormat;
using gpu::TextureUsage;

// window_device_limits takes the larger of the adapter's value and a floor for only two limits: a
// 2D texture side of 2048 and 4 storage buffers per stage. An adapter with 1024 and 2 gets 2048
// and 4, one with 16384 and 8 keeps both. Every other limit is set to a fixed value whatever the
// adapter offers.
TEST(WindowDeviceLimits, RaiseOnlyTheTwoAdapterLimitsAndFixTheRest) {
  struct Case {
    std::uint32_t tex2d, storage, want_tex2d, want_storage;
  };
  for (const Case c : {Case{16384, 8, 16384, 8}, Case{1024, 2, 2048, 4}, Case{2048, 4, 2048, 4}}) {
    gpu::Limits adapter;
    adapter.max_texture_dimension_2d = c.tex2d;
    adapter.max_storage_buffers_per_shader_stage = c.storage;
    // The adapter offers a 16384 1D side here, yet the result stays 2048, which shows this limit
    // is not raised to the adapter's.
    adapter.max_texture_dimension_1d = 16384;
    const gpu::Limits l = window_device_limits(adapter);
    EXPECT_EQ(l.max_texture_dimension_2d, c.want_tex2d);
    EXPECT_EQ(l.max_storage_buffers_per_shader_stage, c.want_storage);
    EXPECT_EQ(l.max_texture_dimension_1d, 2048u);
    EXPECT_EQ(l.max_texture_dimension_3d, 256u);
    EXPECT_EQ(l.max_uniform_buffer_binding_size, 16384u);
    EXPECT_EQ(l.max_inter_stage_shader_variables, 15u);
    EXPECT_EQ(l.max_color_attachments, 4u);
    EXPECT_EQ(l.max_compute_workgroup_storage_size, 16352u);
    EXPECT_EQ(l.max_binding_array_elements_per_shader_stage, 0u);
    EXPECT_EQ(l.max_immediate_size, 0u);
  }
}

// pick_surface_format returns the first sRGB format in the order offered, so Rgba8UnormSrgb beats
// Bgra8UnormSrgb because it comes first. With no sRGB format it returns the first one offered, and
// an empty list gives nullopt.
TEST(PickSurfaceFormat, FirstSrgbElseFirst) {
  struct Case {
    std::vector<TextureFormat> formats;
    std::optional<TextureFormat> want;
  };
  const Case cases[] = {
      {{TextureFormat::Bgra8Unorm, TextureFormat::Rgba8UnormSrgb, TextureFormat::Bgra8UnormSrgb},
       TextureFormat::Rgba8UnormSrgb},
      {{TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm}, TextureFormat::Bgra8Unorm},
      {{TextureFormat::Bgra8UnormSrgb}, TextureFormat::Bgra8UnormSrgb},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_surface_format(c.formats), c.want);
}

// surface_usage adds CopySrc only when a take is armed and the offered usages contain it. Without
// a take, or when CopySrc is not offered, the surface is a render attachment only.
TEST(SurfaceUsage, CopySourceOnlyWhileATakeIsArmedAndOffered) {
  const TextureUsage both = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
  EXPECT_EQ(surface_usage(false, both), TextureUsage::RenderAttachment);
  EXPECT_EQ(surface_usage(true, both), both);
  EXPECT_EQ(surface_usage(true, TextureUsage::RenderAttachment), TextureUsage::RenderAttachment);
}

// gpu_line joins the adapter name, backend, format name, usage flags (separated by " | "), the
// size as WxH and, only while a take is armed, a TAKE (COPY_SRC) suffix, all separated by " · ".
TEST(GpuLine, NamesAdapterBackendFormatUsageSizeAndTake) {
  EXPECT_EQ(gpu_line("llvmpipe", TextureFormat::Bgra8UnormSrgb, TextureUsage::RenderAttachment, 720,
                     720, false),
            std::string("gpu: llvmpipe (Vulkan) · surface ") +
                gpu::format_name(TextureFormat::Bgra8UnormSrgb) +
                " · usages RENDER_ATTACHMENT · 720x720");
  EXPECT_EQ(gpu_line("x", TextureFormat::Bgra8UnormSrgb,
                     TextureUsage::RenderAttachment | TextureUsage::CopySrc, 1280, 720, true),
            std::string("gpu: x (Vulkan) · surface ") +
                gpu::format_name(TextureFormat::Bgra8UnormSrgb) +
                " · usages RENDER_ATTACHMENT | COPY_SRC · 1280x720 · TAKE (COPY_SRC)");
}

// surface_failure_reported takes a zero-based failure count. Within the first 130 failures it is
// true only for counts 0, 60 and 120, which the test records one-based as 1, 61 and 121. This
// keeps a surface that keeps failing from printing a line every frame.
TEST(SurfaceFailures, ReportedOnThe1st61st121st) {
  std::vector<std::uint64_t> printed;
  for (std::uint64_t n = 0; n < 130; ++n) {
    if (surface_failure_reported(n)) printed.push_back(n + 1);
  }
  EXPECT_EQ(printed, (std::vector<std::uint64_t>{1, 61, 121}));
  // The printed line uses the one-based count and the status name, and says the surface is being
  // reconfigured.
  EXPECT_EQ(surface_failure_line(gpu::SurfaceStatus::Outdated, 61),
            std::string("surface: no frame (") +
                gpu::surface_status_name(gpu::SurfaceStatus::Outdated) +
                ") — failure 61 (reconfiguring)");
}

// fullscreen_env is off when the variable is unset, empty or exactly "0". Any other valid UTF-8
// text turns it on, even "00" or "false". Bytes that are not valid UTF-8, such as a lone 0xFF or a
// two-byte lead with nothing after it, also leave it off.
TEST(FullscreenEnv, SetNotEmptyNotZeroAndValidText) {
  struct Case {
    const char* value;
    bool want;
  };
  for (const Case c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"00", true},
                       Case{"false", true}, Case{"1", true}, Case{"\xff", false},
                       Case{"caf\xc3\xa9", true}, Case{"\xc3", false}}) {
    EXPECT_EQ(fullscreen_env(c.value), c.want) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace gpu_core_test
}  // namespace app
