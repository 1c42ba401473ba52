#pragma once
// GUI textures: a registry from ImGui texture ids to images and the way they
// are sampled. Images are made once per context under a fixed name (the
// menu's grain and static, art tiles); the painter uploads each one the first
// time it draws with it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "gpu/texture.h"
#include "render/rgba_image.h"

namespace gui {

enum class Sampling {
  RepeatNearest,  // grain and static: tiled, crisp texels
  ClampLinear,    // art tiles and the font atlas
};

// The id ImGui draw commands carry for the font atlas.
inline constexpr uintptr_t kFontAtlasId = 1;

struct TextureEntry {
  std::string name;
  Sampling sampling = Sampling::ClampLinear;
  // Pixels in sRGB with straight alpha; dropped once uploaded.
  render_gpu::RgbaImage image;
  uint32_t width = 0;
  uint32_t height = 0;
  gpu::TextureView view;  // set by the painter at upload
  uint64_t revision = 0;  // bumped when the image is replaced
};

class TextureRegistry {
 public:
  // Registers (or replaces) the image under `name`; returns its id.
  ImTextureID add_image(std::string_view name, render_gpu::RgbaImage image, Sampling sampling);
  std::optional<ImTextureID> find(std::string_view name) const;
  TextureEntry* entry(ImTextureID id);
  const TextureEntry* entry(ImTextureID id) const;
  size_t size() const { return by_id_.size(); }

 private:
  std::map<std::string, uintptr_t, std::less<>> by_name_;
  std::map<uintptr_t, TextureEntry> by_id_;
  uintptr_t next_id_ = kFontAtlasId + 1;
};

// The id of the texture under `name` in the current context, made by `make`
// on first use (`make` returns the image).
template <class Make>
ImTextureID texture_once(TextureRegistry& registry, std::string_view name, Sampling sampling,
                         Make&& make) {
  if (auto id = registry.find(name)) return *id;
  return registry.add_image(name, make(), sampling);
}

}  // namespace gui
