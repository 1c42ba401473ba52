#include "gui/fonts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <stb_truetype.h>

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
// baking).
constexpr ImWchar kFullRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 (middle dot, multiplication sign)
    0x0100, 0x017F,  // Latin Extended-A
    0x2010, 0x2027,  // dashes, quotes, bullets, ellipsis
    0x2190, 0x2199,  // arrows
    0,
};
constexpr ImWchar kLargeRanges[] = {
    0x0020, 0x007E, 0x00B7, 0x00B7, 0x00D7, 0x00D7, 0x2013,
    0x2014, 0x2026, 0x2026, 0x2190, 0x2193, 0,
};
// What a glyph the sizes lack is drawn as, at every size: ImGui draws a
// font's fallback glyph for it, and that is "?" unless told otherwise, which
// reads as part of a name. It stays out of the ranges above (see
// `add_replacement_marks`).
constexpr ImWchar kReplacementMark = 0xFFFD;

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

// One replacement mark as stb_truetype packs it for ImGui, on its own: its
// pixels and the packed glyph's offsets and advance.
struct ReplacementMark {
  std::vector<uint8_t> pixels;  // width x height, one byte each
  int width = 0;
  int height = 0;
  stbtt_packedchar packed{};
  int rect = -1;  // the atlas's custom rectangle it goes into
};

int oversample_h(float px) {
  return px < 32 ? 2 : 1;
}

// The mark of `face` at `px`, rasterised by the same stb_truetype packing
// ImGui runs on the atlas's glyphs (the same size, oversampling and
// padding), so that it comes out as it did when it was one of them. None
// where the face lacks it.
std::optional<ReplacementMark> rasterise_mark(std::span<const uint8_t> face, float px,
                                              int padding) {
  const unsigned char* data = face.data();
  stbtt_fontinfo info;
  if (stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0)) == 0) return std::nullopt;
  const int glyph = stbtt_FindGlyphIndex(&info, kReplacementMark);
  if (glyph == 0) return std::nullopt;
  const int oh = oversample_h(px);
  const float scale = stbtt_ScaleForPixelHeight(&info, px);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBoxSubpixel(&info, glyph, scale * static_cast<float>(oh), scale, 0, 0, &x0,
                                  &y0, &x1, &y1);
  // The packer keeps `padding` free at the right and bottom of its page.
  const int page_w = x1 - x0 + oh - 1 + 2 * padding;
  const int page_h = y1 - y0 + 2 * padding;
  std::vector<uint8_t> page(static_cast<size_t>(page_w) * static_cast<size_t>(page_h));
  ReplacementMark mark;
  stbtt_pack_context spc;
  if (stbtt_PackBegin(&spc, page.data(), page_w, page_h, page_w, padding, nullptr) == 0) {
    return std::nullopt;
  }
  stbtt_PackSetOversampling(&spc, static_cast<unsigned>(oh), 1);
  stbtt_pack_range range{};
  range.font_size = px;
  range.first_unicode_codepoint_in_range = kReplacementMark;
  range.num_chars = 1;
  range.chardata_for_range = &mark.packed;
  const int packed = stbtt_PackFontRanges(&spc, data, 0, &range, 1);
  stbtt_PackEnd(&spc);
  if (packed == 0) return std::nullopt;
  const stbtt_packedchar& pc = mark.packed;
  mark.width = pc.x1 - pc.x0;
  mark.height = pc.y1 - pc.y0;
  mark.pixels.resize(static_cast<size_t>(mark.width) * static_cast<size_t>(mark.height));
  for (int y = 0; y < mark.height; ++y) {
    std::memcpy(mark.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(mark.width),
                page.data() + static_cast<size_t>(pc.y0 + y) * static_cast<size_t>(page_w) + pc.x0,
                static_cast<size_t>(mark.width));
  }
  return mark;
}

// One baked font that draws its missing glyphs as the mark of `mark`.
struct MarkUse {
  ImFont* font = nullptr;
  size_t mark = 0;  // in BakedAtlas::marks
};

struct BakedAtlas {
  ImFontAtlas* atlas = nullptr;  // never deleted, see FontRegistry::build
  std::map<std::string, std::vector<ImFont*>, std::less<>> fonts;
  // What finishes the pixels after ImGui's own build, kept for baking them
  // again once they were let go (see read_atlas_pixels).
  std::vector<ReplacementMark> marks;
  std::vector<MarkUse> mark_uses;
};

// The replacement mark is kept out of the glyph ranges because ImGui sizes
// each font's codepoint index by its highest glyph: U+FFFD would take every
// font's index from 8.6 k entries to 64 k, some 16 MB over the atlas's forty
// fonts and close to half of its baking. So each mark is rasterised on its
// own, packed as a custom rectangle, and made its fonts' fallback glyph,
// which ImGui draws for every codepoint it has no glyph for (those past the
// index too). The fonts' indexes are left as they are, only the advance of
// their empty entries becomes the mark's.
void add_replacement_marks(ImFontAtlas& atlas, std::span<const ReplacementMark> marks,
                           std::span<const MarkUse> uses) {
  const float u = 1.0f / static_cast<float>(atlas.TexWidth);
  const float v = 1.0f / static_cast<float>(atlas.TexHeight);
  const int pad = atlas.TexGlyphPadding;
  for (const MarkUse& use : uses) {
    const ReplacementMark& mark = marks[use.mark];
    const ImFontAtlasCustomRect& r = *atlas.GetCustomRectByIndex(mark.rect);
    const int x0 = r.X + pad;
    const int y0 = r.Y + pad;
    ImFont& font = *use.font;
    for (int y = 0; y < mark.height; ++y) {
      std::memcpy(atlas.TexPixelsAlpha8 + static_cast<size_t>(y0 + y) * atlas.TexWidth + x0,
                  mark.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(mark.width),
                  static_cast<size_t>(mark.width));
    }
    const stbtt_packedchar& pc = mark.packed;
    // As ImGui places a merged face's glyphs: on the font's rounded ascent.
    const float top = std::floor(font.Ascent + 0.5f);
    font.AddGlyph(font.ConfigData, kReplacementMark, pc.xoff, pc.yoff + top, pc.xoff2,
                  pc.yoff2 + top, static_cast<float>(x0) * u, static_cast<float>(y0) * v,
                  static_cast<float>(x0 + mark.width) * u, static_cast<float>(y0 + mark.height) * v,
                  pc.xadvance);
    font.FallbackChar = kReplacementMark;
    font.FallbackGlyph = &font.Glyphs.back();
    font.FallbackAdvanceX = font.FallbackGlyph->AdvanceX;
    for (int c = 0; c < font.IndexLookup.Size; ++c) {
      if (font.IndexLookup[c] == static_cast<ImWchar>(-1)) {
        font.IndexAdvanceX[c] = font.FallbackAdvanceX;
      }
    }
    // AddGlyph asks for the indexes to be built again, which would put the
    // mark back in them.
    font.DirtyLookupTables = false;
  }
}

std::atomic<uint64_t> pixel_bakes{0};

// Packs and rasterises the atlas's glyphs, then its marks. The packing
// follows only the fonts' configurations and the custom rectangles, so
// that baking again gives the same bytes and the same glyphs.
void bake_pixels(BakedAtlas& baked) {
  ImFontAtlas& atlas = *baked.atlas;
  atlas.Build();
  add_replacement_marks(atlas, baked.marks, baked.mark_uses);
  // Building resets the id, so it is set once the pixels exist.
  atlas.TexID = reinterpret_cast<ImTextureID>(kFontAtlasId);
  pixel_bakes.fetch_add(1, std::memory_order_relaxed);
}

BakedAtlas bake(const FontDefinitions& definitions) {
  BakedAtlas out;
  out.atlas = new ImFontAtlas();
  ImFontAtlas& atlas = *out.atlas;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas.TexID = reinterpret_cast<ImTextureID>(kFontAtlasId);
  // Families that list the same faces (the menu's proportional family is
  // its display family) draw from the same fonts.
  std::map<std::vector<std::string>, std::vector<ImFont*>> by_faces;
  // face and size -> its mark in out.marks, made once for every family
  // that draws it; none where the face lacks one
  std::map<std::pair<std::string, float>, std::optional<size_t>> marks;
  for (const auto& [family, faces] : definitions.families) {
    std::vector<std::string> key = faces;
    if (family == kMonospace) key.emplace_back();  // its sizes stop early
    if (auto same = by_faces.find(key); same != by_faces.end()) {
      if (!same->second.empty()) out.fonts.emplace(family, same->second);
      continue;
    }
    std::vector<ImFont*> fonts;
    for (float px : kBakedSizes) {
      if (family == kMonospace && px > kMonospaceMax) break;
      ImFont* font = nullptr;
      std::optional<size_t> mark;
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
        cfg.OversampleH = oversample_h(px);
        cfg.OversampleV = 1;
        cfg.GlyphRanges = px >= kLargeFrom ? kLargeRanges : kFullRanges;
        cfg.MergeMode = font != nullptr;
        cfg.DstFont = font;
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s %s %.0f", family.c_str(), face.c_str(),
                      static_cast<double>(px));
        ImFont* added = atlas.AddFont(&cfg);
        if (font == nullptr) font = added;
        // The first face that has the mark draws it, as with any glyph.
        if (!mark) {
          auto [m, made] = marks.try_emplace({face, px});
          if (made) {
            if (auto raster = rasterise_mark(it->second, px, atlas.TexGlyphPadding)) {
              // Custom rectangles are packed edge to edge (ImGui's own
              // among them), so the mark keeps the atlas's padding on every
              // side, as a glyph has it from its neighbours.
              const int pad = atlas.TexGlyphPadding;
              raster->rect =
                  atlas.AddCustomRectRegular(raster->width + 2 * pad, raster->height + 2 * pad);
              m->second = out.marks.size();
              out.marks.push_back(std::move(*raster));
            }
          }
          mark = m->second;
        }
      }
      if (font == nullptr) break;
      fonts.push_back(font);
      if (mark) out.mark_uses.push_back({font, *mark});
    }
    by_faces.emplace(std::move(key), fonts);
    if (!fonts.empty()) out.fonts.emplace(family, std::move(fonts));
  }
  if (out.fonts.empty()) {
    // No face at all: ImGui's own bitmap face keeps the context usable.
    out.fonts.emplace(std::string(kProportional), std::vector<ImFont*>{atlas.AddFontDefault()});
  }
  bake_pixels(out);
  return out;
}

// The process's atlases, one per set of definitions. Never destroyed, nor
// their lock (a bake ahead may still hold it at exit): an atlas's font data
// is the program's own embedded bytes, which ImGui must never try to free.
std::mutex& cache_lock() {
  static auto* lock = new std::mutex();
  return *lock;
}

std::map<std::string, BakedAtlas>& atlas_cache() {
  static auto* cache = new std::map<std::string, BakedAtlas>();
  return *cache;
}

// The atlas of `definitions`, baked on first use; the caller holds the lock.
const BakedAtlas& cached_atlas(const FontDefinitions& definitions) {
  std::map<std::string, BakedAtlas>& cache = atlas_cache();
  const std::string key = cache_key(definitions);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, bake(definitions)).first;
  return it->second;
}

// The process's bake of `atlas`, if it is one of the process's atlases; the
// caller holds the lock. A handful of atlases at most.
BakedAtlas* baked_of(const ImFontAtlas& atlas) {
  for (auto& [key, baked] : atlas_cache()) {
    if (baked.atlas == &atlas) return &baked;
  }
  return nullptr;
}

}  // namespace

bool FontRegistry::build() {
  if (!dirty_ && atlas_ != nullptr) return false;
  std::lock_guard<std::mutex> hold(cache_lock());
  const BakedAtlas& baked = cached_atlas(definitions_);
  dirty_ = false;
  baked_ = baked.fonts;
  if (atlas_ == baked.atlas) return false;
  atlas_ = baked.atlas;
  generation_ += 1;
  return true;
}

uint64_t atlas_pixel_bakes() {
  return pixel_bakes.load(std::memory_order_relaxed);
}

skorv3d_contract::Result<void> read_atlas_pixels(ImFontAtlas& atlas,
                                                 const std::function<void(AtlasPixels)>& use) {
  std::lock_guard<std::mutex> hold(cache_lock());
  if (atlas.TexPixelsAlpha8 == nullptr) {
    // ImGui would build the pixels again itself on being asked for them,
    // but without the replacement marks.
    BakedAtlas* baked = baked_of(atlas);
    if (baked == nullptr) {
      return skorv3d_contract::Err{std::string("gui fonts: the atlas is not one of ours")};
    }
    if (atlas.Locked) {
      return skorv3d_contract::Err{
          std::string("gui fonts: the atlas's pixels are gone and a frame is open on it")};
    }
    bake_pixels(*baked);
  }
  use({atlas.TexPixelsAlpha8, atlas.TexWidth, atlas.TexHeight});
  return {};
}

bool release_atlas_pixels(ImFontAtlas& atlas) {
  std::lock_guard<std::mutex> hold(cache_lock());
  // ImGui refuses to touch an atlas between a frame's start and its end.
  if (atlas.Locked) return false;
  atlas.ClearTexData();
  return true;
}

FontBakeAhead::FontBakeAhead(FontDefinitions definitions) {
  // ImGui counts its allocations on the current context, which must then
  // be none: with one, the fonts are baked where they are first needed.
  if (ImGui::GetCurrentContext() != nullptr) return;
  thread_ = std::thread([d = std::move(definitions)] {
    std::lock_guard<std::mutex> hold(cache_lock());
    (void)cached_atlas(d);
  });
}

FontBakeAhead::~FontBakeAhead() {
  wait();
}

void FontBakeAhead::wait() {
  if (thread_.joinable()) thread_.join();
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
