#pragma once
// The full-screen triangle the post chain and the CRT composite draw with:
// its pipeline (the vertex stage of shaders/fullscreen.glsl, linked into
// each of their modules as vs_main, no vertex buffers, no depth, one sample,
// the fragment replacing the target) and its pass.
#include <string>

#include "gpu/device.h"

namespace render_gpu::fullscreen {

// A pipeline named `label` drawing the triangle with `module`'s vs_main and
// its `fragment` entry into targets of `format`.
gpu::RenderPipeline pipeline(const gpu::Device& device, const gpu::ShaderModule& module,
                             const gpu::PipelineLayout& layout, const std::string& label,
                             const std::string& fragment, gpu::TextureFormat format);

// One pass named `label` onto `target` (cleared to opaque black, stored, no
// depth) drawing the triangle with `pipeline` and `group` at group 0.
void record(gpu::CommandEncoder& encoder, const std::string& label, const gpu::TextureView& target,
            const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group);

}  // namespace render_gpu::fullscreen
