#pragma once
// The one way the renderer samples a texture: clamped at the edges, linear
// within a level and nearest between levels; with a compare function for the
// shadow map's depth tests.
#include <optional>

#include "gpu/types.h"

namespace render_gpu {

inline gpu::SamplerDescriptor clamp_linear_sampler(
    const char* label, std::optional<gpu::CompareFunction> compare = std::nullopt) {
  gpu::SamplerDescriptor s;
  s.label = label;
  s.address_mode_u = s.address_mode_v = s.address_mode_w = gpu::AddressMode::ClampToEdge;
  s.mag_filter = gpu::FilterMode::Linear;
  s.min_filter = gpu::FilterMode::Linear;
  s.mipmap_filter = gpu::FilterMode::Nearest;
  s.lod_min_clamp = 0.0f;
  s.lod_max_clamp = 32.0f;
  s.compare = compare;
  s.max_anisotropy = 1;
  return s;
}

}  // namespace render_gpu
