#pragma once
// The menus' television look. The menu GUI is painted into an off-screen
// tube texture (CrtTube); the CRT pass (CrtPass) draws it onto the frame
// through one fullscreen triangle that renders the bezel, its LED and the
// curved glass. The tube and the target are sRGB formats and the shader works
// in linear light between them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "contract/result.h"
#include "gpu/device.h"

namespace render_gpu::crt {

// The CRT shader's uniform block, 64 bytes, all f32.
struct CrtUniforms {
  // target width and height in pixels, time in seconds, pulse (1 at rest)
  std::array<float, 4> size_time{};
  // bezel width and tube corner radius as fractions of the shorter edge,
  // barrel curvature, scanline strength: (bezel, curve, corner, scanlines)
  std::array<float, 4> a{};
  // aperture-mask strength, chromatic aberration in pixels, bloom, vignette
  std::array<float, 4> b{};
  // flicker amplitude, roll (vertical offset in tube uv), open (0..1), LED on (0 or 1)
  std::array<float, 4> c{};

  bool operator==(const CrtUniforms&) const = default;
};
static_assert(sizeof(CrtUniforms) == 64, "the CRT block is 64 bytes");
static_assert(offsetof(CrtUniforms, a) == 16 && offsetof(CrtUniforms, b) == 32 &&
              offsetof(CrtUniforms, c) == 48);

// The texture the menu panel is painted into. Remade on every window size
// change.
struct CrtTube {
  gpu::Texture texture;  // "render-gpu.crt-tube"
  gpu::TextureView view;
  uint32_t width = 1;
  uint32_t height = 1;

  // max(width, 1) x max(height, 1), the given colour format, render target
  // and sampled.
  static CrtTube create(const gpu::Device& device, gpu::TextureFormat format, uint32_t width,
                        uint32_t height);
};

struct CrtPass {
  gpu::RenderPipeline pipeline;  // "render-gpu.crt-pipeline"
  gpu::BindGroupLayout layout;   // "render-gpu.crt-bgl"
  gpu::Sampler sampler;          // "render-gpu.crt-sampler"
  gpu::Buffer uniforms;          // "render-gpu.crt-uniforms", 64 bytes

  // Made once for the colour format of the frame target.
  static CrtPass create(const gpu::Device& device, gpu::TextureFormat target_format);

  // Writes the 64-byte block at offset 0.
  void write_uniforms(const gpu::Queue& queue, const CrtUniforms& block) const;
  // Binding 0 the uniforms, 1 the tube view, 2 the sampler.
  gpu::BindGroup bind_group(const gpu::Device& device, const gpu::TextureView& tube_view) const;
  // One pass onto `target` (cleared to opaque black, stored) drawing the
  // fullscreen triangle with the pipeline and `group` at group 0.
  void record(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
              const gpu::BindGroup& group) const;
  // The tube drawn onto `target` in a submission of its own: the block
  // written, the pass recorded with a bind group of `tube_view`, and submitted.
  // Game code draws the CRT so, and records no pass of its own.
  skorv3d_contract::Result<void> draw_and_submit(const gpu::Device& device, const gpu::Queue& queue,
                                                 const gpu::TextureView& target,
                                                 const gpu::TextureView& tube_view,
                                                 const CrtUniforms& block) const;
};

}  // namespace render_gpu::crt
