#pragma once
// Font faces and families. A face is one TrueType blob under a name; a family
// is an ordered list of faces where later faces fill in the glyphs the
// earlier ones lack. Every family is baked into one ImGui atlas at a few
// sizes; text is drawn from the smallest baked size at or above the request,
// so it stays sharp from about 7 to about 210 points.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <imgui.h>

#include "contract/result.h"

namespace gui {

// The two families every definition set has.
inline constexpr std::string_view kProportional = "proportional";
inline constexpr std::string_view kMonospace = "monospace";

// Names of the faces built into the program.
inline constexpr std::string_view kSansFace = "dejavu-sans";           // default proportional
inline constexpr std::string_view kSansMonoFace = "dejavu-sans-mono";  // default monospace

// The pixel sizes every family is baked at, smallest first.
std::span<const float> baked_sizes();
// The smallest of `sizes` (ascending) at or above `pixels`, else the largest.
float baked_size_for(std::span<const float> sizes, float pixels);

struct FontDefinitions {
  // Face name -> TrueType bytes (static storage, never freed).
  std::map<std::string, std::span<const uint8_t>> faces;
  // Family name -> face names, first choice first.
  std::map<std::string, std::vector<std::string>> families;
};

// The built-in set: the sans face as "proportional", the mono face then the
// sans face as "monospace".
FontDefinitions default_font_definitions();

// The baked fonts of one context.
class FontRegistry {
 public:
  // Replaces the definitions; the atlas is rebuilt at the next frame.
  void set_definitions(FontDefinitions definitions);
  const FontDefinitions& definitions() const { return definitions_; }
  bool dirty() const { return dirty_; }
  // Bumped whenever the context switches atlas.
  uint64_t generation() const { return generation_; }

  // The atlas baked from the current definitions. Atlases are baked once per
  // set of definitions for the whole process (baking takes a good part of a
  // second) and shared by every context that uses the same set; they live
  // until the process ends, though their CPU pixels may be let go once on
  // the GPU (see read_atlas_pixels). Returns whether the fonts changed since
  // the last call.
  bool build();
  ImFontAtlas* atlas() const { return atlas_; }

  // The baked font of a family for text `pixels` tall (already multiplied by
  // the pixels per point), with its baked size. An unknown family falls
  // back to "proportional". Nullptr before the first build.
  ImFont* font(std::string_view family, float pixels) const;

 private:
  FontDefinitions definitions_ = default_font_definitions();
  bool dirty_ = true;
  uint64_t generation_ = 0;
  ImFontAtlas* atlas_ = nullptr;
  // family -> fonts in baked_sizes() order
  std::map<std::string, std::vector<ImFont*>, std::less<>> baked_;
};

// An atlas's pixels: one byte a texel, row after row.
struct AtlasPixels {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
};

// Hands `use` the CPU pixels of `atlas`, one of the process's atlases (see
// FontRegistry::build), under the lock the atlases are baked under. Pixels
// let go earlier are baked again first, to the same bytes; that is refused
// while a frame is open on the atlas.
skorv3d_contract::Result<void> read_atlas_pixels(ImFontAtlas& atlas,
                                                 const std::function<void(AtlasPixels)>& use);

// Lets go of the CPU copy of `atlas`'s pixels (megabytes), for a caller that
// keeps them on the GPU. False, and nothing let go, while a frame is open on
// the atlas.
bool release_atlas_pixels(ImFontAtlas& atlas);

// How many times the process has baked an atlas's pixels, again or first.
uint64_t atlas_pixel_bakes();

// Bakes the atlas of a definition set on a thread of its own into the
// process's atlases (see FontRegistry::build), where the first context with
// the same definitions then finds it: the baking, a good part of a launch,
// overlaps what the caller does meanwhile (opening the window, the GPU). No
// GUI context may be made before `wait` or the destructor has joined the
// thread; with one current already, nothing is baked ahead.
class FontBakeAhead {
 public:
  explicit FontBakeAhead(FontDefinitions definitions);
  ~FontBakeAhead();
  FontBakeAhead(const FontBakeAhead&) = delete;
  FontBakeAhead& operator=(const FontBakeAhead&) = delete;
  void wait();

 private:
  std::thread thread_;
};

}  // namespace gui
