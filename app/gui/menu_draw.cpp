/*
 * Draws the menu screens' look into ImGui draw lists: glowing rounded panels, pulsing glow
 * rectangles, a footer that shrinks until it fits, an animated static overlay, spaced text lines
 * and upper-cased display names. Colours come from bloom sets derived from one base colour. The
 * animation reads the shared MENU_CLOCK and STATIC_FRAME atomics. The noise and smear images are
 * generated once per texture registry through texture_once and then animated only by shifting
 * their UVs. Mesh writes raw vertices for gradients that ImGui has no primitive for.
 */
#include "gui/menu_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <imgui_internal.h>

#include "gui/context.h"
#include "gui/layout.h"
#include "gui/menu_style.h"
#include "gui/textures.h"
#include "services/look_flags.h"

namespace app {

namespace {

using gui::Color32;

// alpha is in 0..255 units, e.g. 150 * amount, and is turned into a channel by gui::channel.
Color32 alpha_of(Color32 c, double alpha) {
  return c.with_alpha(gui::channel(alpha));
}

// Triangles in plain colours go through the atlas's white texel, like every
// ImGui shape.
struct Mesh {
  ImDrawList& list;
  ImVec2 white;
  // Binds the font atlas so the white texel samples solid colour; the caller must write exactly
  // the reserved counts, e.g. 8 vertices and 18 indices for the band below.
  explicit Mesh(ImDrawList& l, int vertices, int indices) : list(l) {
    white = l._Data->TexUvWhitePixel;
    l.PushTextureID(ImGui::GetIO().Fonts->TexID);
    l.PrimReserve(indices, vertices);
  }
  // Popping the texture here means a Mesh must be scoped tightly around its writes.
  ~Mesh() { list.PopTextureID(); }
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
  // Taken before any vertex is written, so triangle indices can be given relative to it.
  ImDrawIdx base() const { return static_cast<ImDrawIdx>(list._VtxCurrentIdx); }
  void vertex(ImVec2 p, Color32 c) {
    list._VtxWritePtr->pos = p;
    list._VtxWritePtr->uv = white;
    list._VtxWritePtr->col = c.im();
    list._VtxWritePtr++;
    list._VtxCurrentIdx++;
  }
  void triangle(ImDrawIdx a, ImDrawIdx b, ImDrawIdx c) {
    list._IdxWritePtr[0] = a;
    list._IdxWritePtr[1] = b;
    list._IdxWritePtr[2] = c;
    list._IdxWritePtr += 3;
  }
  void quad(ImDrawIdx a, ImDrawIdx b, ImDrawIdx c, ImDrawIdx d) {
    triangle(a, b, c);
    triangle(a, c, d);
  }
};

// The static's animation frame: the fixed frame when set, else 24 a second
// of the menu clock, wrapped to eight bits.
uint32_t static_frame() {
  // A negative STATIC_FRAME means no fixed frame.
  const int32_t fixed = STATIC_FRAME.load(std::memory_order_relaxed);
  if (fixed >= 0) return static_cast<uint32_t>(fixed);
  const double t =
      std::floor(static_cast<double>(MENU_CLOCK.load(std::memory_order_relaxed)) * 24.0);
  if (!std::isfinite(t)) return 0;
  // Clamping keeps the value inside int64 range; e.g. a clock of 10.5 s gives floor(252), and 252
  // & 0xFF is 252.
  const double clamped = std::clamp(t, -9.0e15, 9.0e15);
  return static_cast<uint32_t>(static_cast<int64_t>(clamped) & 0xFF);
}

uint32_t rotl(uint32_t v, int k) {
  return (v << k) | (v >> (32 - k));
}

// A 256×256 opaque grey image seeded by t, with one hash per row n and column c; squaring u/255
// pushes the greys dark, e.g. u = 128 gives 64.
render_gpu::RgbaImage static_noise(uint32_t t) {
  render_gpu::RgbaImage img{256, 256, std::vector<uint8_t>(256 * 256 * 4)};
  const uint32_t h0 = rotl(t * 0xC2B2AE35u, 7);
  for (uint32_t n = 0; n < 256; ++n) {
    for (uint32_t c = 0; c < 256; ++c) {
      uint32_t h = (n * 0x85EBCA6Bu) ^ (c * 0x9E3779B1u) ^ h0;
      h ^= h >> 13;
      h *= 0x27D4EB2Fu;
      const uint32_t u = ((h >> 24) ^ (h >> 8)) & 0xFF;
      const auto grey = static_cast<uint8_t>(u * u / 255);
      uint8_t* p = &img.pixels[(n * 256 + c) * 4];
      p[0] = p[1] = p[2] = grey;
      p[3] = 255;
    }
  }
  return img;
}

// A 256×8 image whose rows are broken into runs of 2 to 6 texels of one grey; it does not depend
// on the frame, so one texture serves every frame.
render_gpu::RgbaImage static_smear() {
  render_gpu::RgbaImage img{256, 8, std::vector<uint8_t>(256 * 8 * 4)};
  for (uint32_t j = 0; j < 8; ++j) {
    uint32_t k = 0;
    while (k <= 255) {
      uint32_t h = (j * 0x85EBCA6Bu) ^ 0x8CAF3FA5u ^ (k * 0x9E3779B1u);
      h ^= h >> 13;
      h *= 0x27D4EB2Fu;
      const uint32_t u = ((h >> 8) ^ (h >> 24)) & 0xFF;
      const uint32_t run = u % 5 + 2;
      const auto grey = static_cast<uint8_t>(u * u / 255);
      // The last run of a row is cut off at column 256.
      for (uint32_t x = k; x < std::min(k + run, 256u); ++x) {
        uint8_t* p = &img.pixels[(j * 256 + x) * 4];
        p[0] = p[1] = p[2] = grey;
        p[3] = 255;
      }
      k += run;
    }
  }
  return img;
}

// Also in [0,1) for negative input, e.g. -0.25 gives 0.75.
double frac(double x) {
  return x - std::floor(x);
}

}  // namespace

// Alpha is forced to 255 before the palette comparison; green and blue get fixed triples, and
// other colours move 35% toward white for light and down to 62% for dark, e.g. channel 100 gives
// about 154 and 62.
BloomSet MenuTheme::bloom_set(Color32 color) {
  const Color32 c = color.with_alpha(255);
  if (c == menu_color::green) return {gui::rgb(168, 255, 176), c, gui::rgb(15, 122, 58)};
  if (c == menu_color::blue) return {gui::rgb(108, 192, 255), c, gui::rgb(47, 99, 139)};
  auto lighter = [](uint8_t v) { return gui::channel(v + (255.0 - v) * 0.35); };
  auto darker = [](uint8_t v) { return gui::channel(v * 0.62); };
  return {gui::rgb(lighter(c.r), lighter(c.g), lighter(c.b)), c,
          gui::rgb(darker(c.r), darker(c.g), darker(c.b))};
}

// Swings 1 ± 0.15 with a two-second period; a time of exactly zero or a non-finite time gives a
// steady 1.
float menu_glow_pulse(double t) {
  if (t == 0 || !std::isfinite(t)) return 1.0f;
  return static_cast<float>(1.0 + 0.15 * std::sin(M_PI * t));
}

void menu_glow_rect(ImDrawList& painter, const Rect& rect, Color32 color) {
  const BloomSet set = MenuTheme::bloom_set(color);
  const double p = menu_glow_pulse(MENU_CLOCK.load(std::memory_order_relaxed));
  struct Layer {
    float e;
    double alpha;
    Color32 color;
  };
  // Six layers from the widest and faintest dark one to a tight light one; alphas 3..8 are scaled
  // by the pulse, so the overlap builds a soft bloom.
  const Layer layers[] = {{26, 3, set.dark}, {20, 4, set.dark}, {14, 5, set.dark},
                          {10, 6, set.base}, {6, 7, set.base},  {3, 8, set.light}};
  for (const Layer& l : layers) {
    const Rect r = rect.expand(l.e);
    // Corners round more on wider layers, e.g. e = 26 gives round(51.6) = 52, capped at 255.
    const float radius = std::min(std::round(1.6f * l.e + 10.0f), 255.0f);
    painter.AddRectFilled(r.min, r.max, alpha_of(l.color, p * l.alpha).im(), radius);
  }
}

void menu_surface(ImDrawList& painter, const Rect& rect, float r, bool translucent,
                  std::optional<Color32> glow) {
  // A translucent surface uses alpha 160 for both gradient ends.
  const uint8_t a = translucent ? 160 : 255;
  const Color32 top = gui::rgb(15, 26, 20).with_alpha(a);
  const Color32 bottom = gui::rgb(8, 16, 12).with_alpha(a);
  // The radius is truncated and capped at 255, and zero or a negative value gives square corners.
  const float radius = r > 0 ? std::min(std::trunc(r), 255.0f) : 0.0f;
  painter.AddRectFilled(rect.min, rect.max, top.im(), radius);
  // The gradient is inset by half the radius (at least 0.5) and clipped to the panel, so its
  // square corners stay inside the rounded fill; e.g. r = 12 gives an inset of 6.
  const Rect inner = rect.shrink(std::fmax(r, 1.0f) / 2);
  painter.PushClipRect(rect.min, rect.max, true);
  painter.AddRectFilledMultiColor(inner.min, inner.max, top.im(), top.im(), bottom.im(),
                                  bottom.im());
  painter.PopClipRect();
  if (!glow) {
    painter.AddRect(rect.min, rect.max, gui::rgb(31, 58, 42).im(), radius, 0, 1.0f);
    return;
  }
  const BloomSet set = MenuTheme::bloom_set(*glow);
  auto ring = [&](float inset, Color32 c, float rr) {
    const Rect q = rect.shrink(inset);
    painter.AddRect(q.min, q.max, c.im(), std::fmax(rr, 0.0f), 0, 2.0f);
  };
  // Inner rings at insets 6, 4 and 2 use radii reduced by the same amount, so they run parallel to
  // the outer edge.
  ring(6, set.dark.with_alpha(10), r - 6);
  ring(4, set.base.with_alpha(16), r - 4);
  ring(2, set.light.with_alpha(26), r - 2);
  painter.AddRect(rect.min, rect.max, glow->im(), radius, 0, 2.0f);
}

std::optional<Rect> menu_footer(ImDrawList& painter, const Rect& rect, std::string_view text,
                                float s) {
  const Color32 color = menu_color::mid.with_alpha(178);
  // 24 * s is reserved as side margins.
  const float avail = rect.width() - 24 * s;
  // Point size and letter spacing, largest first; the first layout that fits is kept.
  const float tries[][2] = {{16, 2}, {13, 1.2f}, {11, 0.4f}};
  gui::Galley galley;
  bool fitted = false;
  for (const auto& t : tries) {
    galley = gui::layout(menu_terminal_job(text, color, t[0] * s, t[1] * s));
    if (galley.width <= avail) {
      fitted = true;
      break;
    }
  }
  // When nothing fits, the footer is laid out at 9 with no spacing even if it overflows.
  if (!fitted) galley = gui::layout(menu_terminal_job(text, color, 9 * s, 0));
  if (galley.empty()) return std::nullopt;
  // Centred horizontally, with its bottom 18 * s above the rect's bottom.
  const ImVec2 pos(rect.center().x - galley.width / 2, rect.max.y - 18 * s - galley.height);
  gui::paint_galley(painter, pos, galley);
  return Rect{pos, {pos.x + galley.width, pos.y + galley.height}};
}

void menu_static_field(ImDrawList& painter, const Rect& rect, std::optional<Rect> inner, float s,
                       float amount) {
  // Also returns on NaN, since NaN > 0 is false.
  if (!(amount > 0)) return;
  const double a = std::fmin(amount, 1.0f);
  gui::TextureRegistry& textures = gui::current().textures;
  ImTextureID noise[8];
  // Eight noise textures keyed by index, each built the first time it is asked for.
  for (uint32_t t = 0; t < 8; ++t) {
    noise[t] = gui::texture_once(textures, "kestrix-menu-static:" + std::to_string(t),
                                 gui::Sampling::RepeatNearest, [t] { return static_noise(t); });
  }
  const ImTextureID smear = gui::texture_once(textures, "kestrix-menu-static:smear",
                                              gui::Sampling::RepeatNearest, static_smear);
  // The frame's low three bits choose both the noise texture and the UV offset.
  const uint32_t q = static_frame() & 7;
  const float w = rect.width();
  const float h = rect.height();
  // One texture repeat covers 256 px scaled by 0.5 * s, never less than 256 px; e.g. s = 4 gives
  // 512 px, so the UV span is w / 512.
  const float tile = std::fmax(0.5f * s, 1.0f) * 256.0f;
  const Color32 tint = gui::rgb(31, 128, 61);

  const ImVec2 o(0.37f * q, 0.37f * q * 0.61f);
  painter.AddImage(noise[q], rect.min, rect.max, o, ImVec2(o.x + w / tile, o.y + h / tile),
                   alpha_of(tint, 150 * a).im());
  const ImVec2 o2(0.23f * q, 0.23f * q * 3.1f);
  // The smear repeats once per six tiles across and four times per tile down.
  painter.AddImage(smear, rect.min, rect.max, o2,
                   ImVec2(o2.x + w / (6 * tile), o2.y + h / (0.25f * tile)),
                   alpha_of(tint, 60 * a).im());

  // One dark band rolls down the field every six seconds.
  {
    const double clock = MENU_CLOCK.load(std::memory_order_relaxed);
    // The band is 12% of the field's height; starting y0 at -d lets it slide in from above and
    // leave fully at the bottom.
    const float d = 0.12f * h;
    const float phase = std::isfinite(clock) ? static_cast<float>(frac(clock / 6.0)) : 0.0f;
    const float y0 = rect.min.y + (h + d) * phase - d;
    const uint8_t g = gui::channel(std::fmin(std::round(70 * a), 255.0));
    // Four rows: clear edges and full strength between 30% and 70% of the band.
    const float ys[] = {y0, y0 + 0.3f * d, y0 + 0.7f * d, y0 + d};
    const uint8_t alphas[] = {0, g, g, 0};
    Mesh m(painter, 8, 18);
    const ImDrawIdx b = m.base();
    for (int i = 0; i < 4; ++i) {
      m.vertex(ImVec2(rect.min.x, ys[i]), gui::rgba(0, 0, 0, alphas[i]));
      m.vertex(ImVec2(rect.max.x, ys[i]), gui::rgba(0, 0, 0, alphas[i]));
    }
    for (int i = 0; i < 3; ++i) {
      // Each quad joins row i's left and right vertices to row i + 1's right and left ones.
      const auto r0 = static_cast<ImDrawIdx>(b + 2 * i);
      m.quad(r0, static_cast<ImDrawIdx>(r0 + 1), static_cast<ImDrawIdx>(r0 + 3),
             static_cast<ImDrawIdx>(r0 + 2));
    }
  }

  // Darkens the inner rectangle and fades the darkening out over 24 * s around it.
  if (inner) {
    const Color32 fill =
        menu_color::ink.with_alpha(gui::channel(std::fmin(std::round(160 * a), 255.0)));
    const Color32 clear = menu_color::ink.with_alpha(0);
    const Rect out = inner->expand(24 * s);
    Mesh m(painter, 8, 30);
    const ImDrawIdx b = m.base();
    // Inner corners 0..3, outer corners 4..7, both clockwise from top-left.
    m.vertex(inner->min, fill);
    m.vertex(ImVec2(inner->max.x, inner->min.y), fill);
    m.vertex(inner->max, fill);
    m.vertex(ImVec2(inner->min.x, inner->max.y), fill);
    m.vertex(out.min, clear);
    m.vertex(ImVec2(out.max.x, out.min.y), clear);
    m.vertex(out.max, clear);
    m.vertex(ImVec2(out.min.x, out.max.y), clear);
    auto at = [b](int i) { return static_cast<ImDrawIdx>(b + i); };
    // The centre quad is solid, and each side is a trapezoid from an inner edge to the clear outer
    // edge.
    m.quad(at(0), at(1), at(2), at(3));
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      m.quad(at(4 + i), at(4 + j), at(j), at(i));
    }
  }
}

// The display family is the default; menu_terminal_job only swaps the family.
gui::TextJob menu_spaced_job(std::string_view text, Color32 color, float size, float spacing) {
  gui::TextJob job;
  job.text = std::string(text);
  job.family = std::string(kDisplayFamily);
  job.size = size;
  job.letter_spacing = spacing;
  job.color = color;
  return job;
}

gui::TextJob menu_terminal_job(std::string_view text, Color32 color, float size, float spacing) {
  gui::TextJob job = menu_spaced_job(text, color, size, spacing);
  job.family = std::string(kTerminalFamily);
  return job;
}

// A glowing line is tinted 55% toward its bloom light with its alpha kept, and the glow is painted
// before the text so the text stays on top.
Rect menu_text_line_in(std::string_view text, Color32 color, bool glow, std::string_view family,
                       float size, float spacing) {
  const BloomSet set = MenuTheme::bloom_set(color);
  Color32 shown = color;
  if (glow) {
    auto toward = [](uint8_t base, uint8_t light) {
      return gui::channel(base + 0.55 * (static_cast<double>(light) - base));
    };
    shown = gui::rgba(toward(color.r, set.light.r), toward(color.g, set.light.g),
                      toward(color.b, set.light.b), color.a);
  }
  gui::TextJob job = menu_spaced_job(text, shown, size, spacing);
  job.family = std::string(family);
  const gui::Galley galley = gui::layout(job);
  // Allocating moves the layout cursor below the line and follows the centring flag.
  const Rect rect = gui::allocate(galley.extent());
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  if (glow) menu_glow_rect(painter, rect, set.base);
  gui::paint_galley(painter, rect.min, galley);
  return rect;
}

void menu_pressed_galley(ImDrawList& painter, ImVec2 pos, const gui::Galley& galley, float unit) {
  // The shadow offset is the unit rounded, at least 1 px, and the shadow is painted first.
  const float c = std::fmax(std::round(unit), 1.0f);
  gui::paint_galley(painter, ImVec2(pos.x + c, pos.y + c), galley, menu_color::shadow);
  gui::paint_galley(painter, pos, galley);
}

// Upper-cases a name for display: ASCII letters and the Latin-1, Latin Extended-A, Greek and
// Cyrillic letters written as two-byte UTF-8; hyphens and underscores become spaces.
std::string menu_display_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // Every code point it is given is below 0x800 here, so at most two bytes are written.
  auto put = [&out](uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  };
  size_t i = 0;
  while (i < name.size()) {
    const auto b = static_cast<unsigned char>(name[i]);
    // Only well-formed two-byte sequences are cased; everything else is
    // copied byte for byte.
    if (b >= 0xC2 && b <= 0xDF && i + 1 < name.size() &&
        (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) {
      uint32_t cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(name[i + 1]) & 0x3Fu);
      i += 2;
      if (cp == 0xDF || cp == 0x17F || cp == 0x131) {  // sharp s, long s, dotless i
        // Sharp s becomes two letters, so the output can be longer than the input.
        out += cp == 0xDF ? "SS" : cp == 0x17F ? "S" : "I";
        continue;
      }
      // The Latin-1 lower-case letters except the division sign sit 0x20 above their capitals.
      if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7))
        cp -= 0x20;
      else if (cp == 0xFF)
        cp = 0x178;
      else if (cp == 0xB5)
        cp = 0x39C;  // micro sign
      else if (cp >= 0x100 && cp <= 0x17F && cp != 0x138 && cp != 0x149 &&
               ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E) ? (cp & 1) == 0
                                                                             : (cp & 1) == 1))
        cp -= 1;
      else if (cp >= 0x3B1 && cp <= 0x3C9)
        cp = cp == 0x3C2 ? 0x3A3 : cp - 0x20;
      else if (cp >= 0x430 && cp <= 0x44F)
        cp -= 0x20;
      else if (cp >= 0x450 && cp <= 0x45F)
        cp -= 0x50;
      put(cp);
      continue;
    }
    // Longer UTF-8 sequences pass through here byte by byte; their bytes are all at or above 0x80,
    // so they are never touched by the ASCII tests.
    char ch = name[i++];
    if (ch == '-' || ch == '_') ch = ' ';
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    out.push_back(ch);
  }
  return out;
}

}  // namespace app
