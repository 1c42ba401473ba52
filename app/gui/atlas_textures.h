#pragma once
// The font atlases' GPU copies on one device. The atlases themselves are the
// process's (see FontRegistry::build) and every mode's painter draws with
// them, so a device that outlives its modes keeps one copy of each here,
// uploaded the first time any of its painters needs it: a mode switch then
// neither uploads nor bakes an atlas again.
#include <cstdint>
#include <map>

#include <imgui.h>

#include "contract/result.h"
#include "gpu/device.h"
#include "gpu/texture.h"

namespace gui {

class AtlasTextures {
 public:
  // What becomes of an atlas's CPU pixels once uploaded here.
  enum class CpuPixels {
    // Kept: for painters of their own, as other devices may need them.
    Keep,
    // Let go: for the cache every painter on a long-lived device shares.
    // Another device that asks for them later gets them baked again.
    Release,
  };

  AtlasTextures(gpu::Device device, CpuPixels pixels);

  // The texture of `atlas` on this device (one byte a texel), uploaded at
  // the first call.
  skorv3d_contract::Result<gpu::TextureView> view_of(ImFontAtlas& atlas);

  // How many atlases this cache has uploaded.
  uint64_t uploads() const { return uploads_; }

  const gpu::Device& device() const { return device_; }

 private:
  struct OnGpu {
    gpu::Texture texture;
    gpu::TextureView view;
    bool pixels_let_go = false;
  };
  gpu::Device device_;
  gpu::Queue queue_;
  CpuPixels pixels_;
  std::map<const ImFontAtlas*, OnGpu> atlases_;
  uint64_t uploads_ = 0;
};

}  // namespace gui
