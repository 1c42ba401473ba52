#pragma once
// The SPIR-V of the renderer's shaders, compiled from lib/render/shaders at
// build time with every entry point of one shader linked into one module.
#include <cstdint>
#include <span>

namespace render_gpu::shader_code {

// vs_shadow, vs_main / fs_main (and their lean stages), vs_outline /
// fs_outline, vs_outline_faded / fs_outline_faded.
std::span<const uint32_t> lit();
// vs_main (the full-screen triangle), fs_bright, fs_blur_v, fs_composite.
std::span<const uint32_t> post();
// vs_main (the full-screen triangle), fs_main.
std::span<const uint32_t> crt();

}  // namespace render_gpu::shader_code
