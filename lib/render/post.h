#pragma once
// The HDR post pass. When a post look is set and one of its knobs is off its
// resting value (or the look forces it), a frame's lit pass renders into an
// off-screen Rgba16Float scene, and this pass brings the scene to the target
// through up to three fullscreen triangles: bright pass with the horizontal
// blur, vertical blur, composite (bloom, exposure, tone curve, vignette,
// lift / gamma / gain). The bloom passes run only while the bloom is on.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "gpu/device.h"

namespace render_gpu::post {

// The format of the off-screen scene and the bloom targets.
inline constexpr gpu::TextureFormat kHdrFormat = gpu::TextureFormat::Rgba16Float;

inline constexpr float kMaxBlurRadius = 24.0f;

// The renderer's optional post look.
struct PostSettings {
  float bloom_threshold = INFINITY;  // luminance threshold of the bright pass
  float bloom_strength = 0.0f;       // weight of the blurred bloom at composite
  float blur_radius = 0.0f;          // pixels; 0..24 in the uniform
  float exposure = 1.0f;             // multiplier before the tone curve
  float vignette = 0.0f;             // 0 or below: none
  float lift = 0.0f;                 // added after the gain
  float gamma = 1.0f;                // output exponent 1 / max(gamma, 0.05)
  float gain = 1.0f;                 // grade multiplier
  bool tonemap = false;              // the knee tone curve
  bool force_post = false;           // take the post path even when every knob rests

  bool operator==(const PostSettings&) const = default;
};

// The bloom runs only with a finite threshold and a positive strength. A NaN
// threshold is not finite, so it switches the bloom off; it still counts as a
// knob off its rest (below), so the post path runs without the bloom.
bool bloom_on(const PostSettings& look);
// Every knob at its rest: the bloom at rest (threshold +infinity, or strength
// 0 or below), no tone curve, exposure, gamma and gain exactly 1, lift
// exactly 0, vignette 0 or below. A NaN knob is never at rest.
bool at_rest(const PostSettings& look);

// The post shader's uniform block, 48 bytes.
struct PostUniforms {
  std::array<float, 4> size{};  // scene width, height, blur radius (0..24), bloom threshold
  std::array<float, 4> a{};     // bloom strength (0 with the bloom off), tonemap, vignette, lift
  std::array<float, 4> b{};     // gamma, gain, exposure, 0

  bool operator==(const PostUniforms&) const = default;
};
static_assert(sizeof(PostUniforms) == 48, "the post block is 48 bytes");
static_assert(offsetof(PostUniforms, a) == 16 && offsetof(PostUniforms, b) == 32);

// The block for a scene of the given size: the radius clamped to 0..24 (NaN
// gives 0), the strength 0 unless the bloom is on.
PostUniforms post_uniforms(const PostSettings& look, uint32_t width, uint32_t height);

// The scene and two bloom textures of one frame size, owned by the renderer.
struct PostTargets {
  gpu::Texture scene;
  gpu::TextureView scene_view;  // "render-gpu.post-scene"
  gpu::Texture bloom_a;
  gpu::TextureView bloom_a_view;  // "render-gpu.post-bloom-a"
  gpu::Texture bloom_b;
  gpu::TextureView bloom_b_view;  // "render-gpu.post-bloom-b"
  uint32_t width = 0;
  uint32_t height = 0;
};

// The three targets, each width x height, Rgba16Float, render target and
// sampled. Sizes of 0 are taken as 1.
PostTargets make_post_targets(const gpu::Device& device, uint32_t width, uint32_t height);

struct PostPass {
  gpu::ShaderModule module;       // "render-gpu.post"
  gpu::BindGroupLayout layout;    // "render-gpu.post-bgl"
  gpu::RenderPipeline bright;     // "render-gpu.post-bright", Rgba16Float
  gpu::RenderPipeline blur_v;     // "render-gpu.post-blur-v", Rgba16Float
  gpu::RenderPipeline composite;  // "render-gpu.post-composite", the target's format
  gpu::Buffer uniforms;           // "render-gpu.post-uniforms", 48 bytes

  // Writes the uniforms and records the passes: bright and blur only while
  // the bloom is on, the composite always. Returns the number of passes
  // recorded.
  uint32_t draw(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                const PostTargets& targets, const gpu::TextureView& target,
                const PostSettings& look) const;
};

// Builds the post pass for a device and the final target's colour format.
PostPass init_post_pass(const gpu::Device& device, gpu::TextureFormat color_format);

}  // namespace render_gpu::post
