#include "gui/fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

#include <cstdio>

#include "gui/embedded_fonts.h"
#include "gui/textures.h"

namespace gui {

namespace {

// Steps of about 1.4: text drawn from the next size up is never shrunk by more
// than that, which keeps stems crisp.
constexpr std::array<float, 12> kBakedSizes{8, 11, 15, 20, 27, 36, 48, 64, 90, 126, 170, 224};
// From this size on only the characters of titles and numbers are baked, so
// that the atlas stays a few megabytes.
constexpr float kLargeFrom = 64;
// The default monospace family only ever draws small debugging text.
constexpr float kMonospaceMax = 48;

// Names come from players' files, so the text sizes carry the accented
// Latin letters of European names as well as our own marks (Greek and
// Cyrillic too would take the atlas from 2048 to 4096 wide and double its
// baking). U+FFFD is what a glyph the sizes lack is drawn as: ImGui falls
// back to it when it is baked, to "?" otherwise, which reads as part of a
// name.
constexpr ImWchar kFullRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 (middle dot, multiplication sign)
    0x0100, 0x017F,  // Latin Extended-A
    0x2010, 0x2027,  // dashes, quotes, bullets, ellipsis
    0x2190, 0x2199,  // arrows
    0xFFFD, 0xFFFD,  // the replacement mark
    0,
};
constexpr ImWchar kLargeRanges[] = {
    0x0020, 0x007E, 0x00B7, 0x00B7, 0x00D7, 0x00D7, 0x2013, 0x2014,
    0x2026, 0x2026, 0x2190, 0x2193, 0xFFFD, 0xFFFD, 0,
};

}  // namespace

std::span<const float> baked_sizes() {
  return kBakedSizes;
}

float baked_size_for(std::span<const float> sizes, float pixels) {
  if (sizes.empty()) return 0;
  for (float s : sizes) {
    if (s >= pixels) return s;
  }
  return sizes.back();
}

FontDefinitions default_font_definitions() {
  FontDefinitions d;
  d.faces[std::string(kSansFace)] = embedded::dejavu_sans();
  d.faces[std::string(kSansMonoFace)] = embedded::dejavu_sans_mono();
  d.families[std::string(kProportional)] = {std::string(kSansFace)};
  d.families[std::string(kMonospace)] = {std::string(kSansMonoFace), std::string(kSansFace)};
  return d;
}

void FontRegistry::set_definitions(FontDefinitions definitions) {
  definitions_ = std::move(definitions);
  dirty_ = true;
}

namespace {

struct BakedAtlas {
  ImFontAtlas* atlas = nullptr;  // never deleted, see FontRegistry::build
  std::map<std::string, std::vector<ImFont*>, std::less<>> fonts;
};

std::string cache_key(const FontDefinitions& d) {
  std::string key;
  for (const auto& [name, bytes] : d.faces) {
    key += name + '\x1f' + std::to_string(reinterpret_cast<uintptr_t>(bytes.data())) + ':' +
           std::to_string(bytes.size()) + '\x1e';
  }
  key += '\x1d';
  for (const auto& [name, faces] : d.families) {
    key += name + '\x1f';
    for (const std::string& f : faces) key += f + '\x1f';
    key += '\x1e';
  }
  return key;
}

BakedAtlas bake(const FontDefinitions& definitions) {
  BakedAtlas out;
  out.atlas = new ImFontAtlas();
  ImFontAtlas& atlas = *out.atlas;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas.TexID = reinterpret_cast<ImTextureID>(kFontAtlasId);
  for (const auto& [family, faces] : definitions.families) {
    std::vector<ImFont*> fonts;
    for (float px : kBakedSizes) {
      if (family == kMonospace && px > kMonospaceMax) break;
      ImFont* font = nullptr;
      for (const std::string& face : faces) {
        auto it = definitions.faces.find(face);
        if (it == definitions.faces.end() || it->second.empty()) continue;
        ImFontConfig cfg;
        cfg.FontData = const_cast<uint8_t*>(it->second.data());
        cfg.FontDataSize = static_cast<int>(it->second.size());
        // Marked as the atlas's own so that ImGui does not copy the whole
        // file for every size; the atlases are never cleared or destroyed
        // (see build), so ImGui never frees it either.
        cfg.FontDataOwnedByAtlas = true;
        cfg.SizePixels = px;
        cfg.OversampleH = px < 32 ? 2 : 1;
        cfg.OversampleV = 1;
        cfg.GlyphRanges = px >= kLargeFrom ? kLargeRanges : kFullRanges;
        cfg.MergeMode = font != nullptr;
        cfg.DstFont = font;
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s %s %.0f", family.c_str(), face.c_str(),
                      static_cast<double>(px));
        ImFont* added = atlas.AddFont(&cfg);
        if (font == nullptr) font = added;
      }
      if (font == nullptr) break;
      fonts.push_back(font);
    }
    if (!fonts.empty()) out.fonts.emplace(family, std::move(fonts));
  }
  if (out.fonts.empty()) {
    // No face at all: ImGui's own bitmap face keeps the context usable.
    out.fonts.emplace(std::string(kProportional), std::vector<ImFont*>{atlas.AddFontDefault()});
  }
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
  // Building resets the id, so it is set once the pixels exist.
  atlas.TexID = reinterpret_cast<ImTextureID>(kFontAtlasId);
  return out;
}

}  // namespace

bool FontRegistry::build() {
  if (!dirty_ && atlas_ != nullptr) return false;
  static std::mutex lock;
  // Never destroyed: an atlas's font data is the program's own embedded
  // bytes, which ImGui must never try to free.
  static auto* cache = new std::map<std::string, BakedAtlas>();
  std::lock_guard<std::mutex> hold(lock);
  const std::string key = cache_key(definitions_);
  auto it = cache->find(key);
  if (it == cache->end()) it = cache->emplace(key, bake(definitions_)).first;
  dirty_ = false;
  baked_ = it->second.fonts;
  if (atlas_ == it->second.atlas) return false;
  atlas_ = it->second.atlas;
  generation_ += 1;
  return true;
}

ImFont* FontRegistry::font(std::string_view family, float pixels) const {
  auto it = baked_.find(family);
  if (it == baked_.end()) it = baked_.find(kProportional);
  if (it == baked_.end()) {
    if (baked_.empty()) return nullptr;
    it = baked_.begin();
  }
  const std::vector<ImFont*>& fonts = it->second;
  for (ImFont* f : fonts) {
    if (f->FontSize >= pixels) return f;
  }
  return fonts.back();
}

}  // namespace gui
