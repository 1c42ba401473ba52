/*
 * Keeps two maps in step, names to numeric ids and ids to entries, and casts each id to and from
 * ImGui's texture handle. Adding under a known name reuses its id and rewrites its entry, so draw
 * commands already carrying that id reach the new image.
 */
#include "gui/textures.h"

namespace gui {

namespace {
ImTextureID as_id(uintptr_t id) {
  return reinterpret_cast<ImTextureID>(id);
}
}  // namespace

ImTextureID TextureRegistry::add_image(std::string_view name, render_gpu::RgbaImage image,
                                       Sampling sampling) {
  auto it = by_name_.find(name);
  uintptr_t id = it != by_name_.end() ? it->second : next_id_++;
  // A no-op when the name is already present, since emplace never overwrites a key.
  by_name_.emplace(std::string(name), id);
  TextureEntry& e = by_id_[id];
  e.name = std::string(name);
  e.sampling = sampling;
  e.width = image.width;
  e.height = image.height;
  e.image = std::move(image);
  // Clearing the view and bumping the revision mark the entry as holding an image not yet
  // uploaded. The first add leaves revision at 1.
  e.view = {};
  e.revision += 1;
  return as_id(id);
}

std::optional<ImTextureID> TextureRegistry::find(std::string_view name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return as_id(it->second);
}

TextureEntry* TextureRegistry::entry(ImTextureID id) {
  auto it = by_id_.find(reinterpret_cast<uintptr_t>(id));
  return it == by_id_.end() ? nullptr : &it->second;
}

const TextureEntry* TextureRegistry::entry(ImTextureID id) const {
  auto it = by_id_.find(reinterpret_cast<uintptr_t>(id));
  return it == by_id_.end() ? nullptr : &it->second;
}

}  // namespace gui
