/*
 * Supplies and paints the menu's selection cards for cars and maps: a picture on top, shading into
 * a text area with name, tagline and status, plus a corner badge. Each card's picture comes from a
 * shared art tile keyed by screen and label, made into a GUI texture once; when there is no tile,
 * a silhouette chosen from the label or the row is drawn instead. flow_card_widget reads one
 * FlowView row and senses clicks only on open cards. It then paints glow, surface, picture, the
 * optional TAKEN stamp, text and badge in that order, so later layers cover earlier ones.
 */
#include "menu/flow_card.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "contract/fatal.h"
#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/input.h"
#include "gui/text.h"
#include "gui/textures.h"
#include "menu/menu_art.h"
#include "menu/menu_panel.h"

namespace app {

namespace {

// A car label paired with its tagline.
struct Tagged {
  std::string_view label;
  std::string_view tagline;
};

// Matched by exact label; any other car falls back to CAR_TAGLINE_OTHER.
constexpr std::array<Tagged, 5> CAR_TAGLINES{{
    {"standard", "Factory settings, factory dreams."},
    {"muscle", "Loud enough to skip the race."},
    {"dune", "Eats sand. Pays in rust."},
    {"phantom", "Not haunted. Legally speaking."},
    {"hornet", "Small. Angry. Uninsured."},
}};
constexpr std::string_view CAR_TAGLINE_OTHER = "Runs on faith and house odds.";

// Parallel to the chase maps and the worlds of the map tables.
constexpr std::array<std::string_view, 4> FLOW_CHASE_TAGLINES{
    "One road. All of it yours.", "Guard rails, red rock, bad ideas.", "Curbs, blocks, the heat.",
    "Neo Vegas"};
// Indexed like FLOW_WORLDS; also used by row position when a label matches neither map table.
constexpr std::array<std::string_view, 4> FLOW_WORLD_TAGLINES{"Delta Quadrant", "Neo Vegas",
                                                              "Jupiter", "Earth's. Allegedly."};

// The surface colour that the car silhouette fills with and that the text-area shade fades into.
constexpr gui::Color32 kSurfaceTop = gui::rgb(15, 26, 20);

// Both players' car screens share the car taglines, the car silhouette and the veh: key prefix.
bool is_car_screen(MenuScreen screen) {
  return screen == MenuScreen::VehP1 || screen == MenuScreen::VehP2;
}

}  // namespace

// Cars always get a tagline. Otherwise a chase-map name is tried first, then a world name, each by
// its index into the parallel tables. An unmatched label falls back to its row, so row 2 gets
// "Jupiter", and only rows 4 and above get none.
std::optional<std::string_view> flow_card_tagline(MenuScreen screen, std::string_view label,
                                                  std::size_t row) {
  if (is_car_screen(screen)) {
    for (const Tagged& t : CAR_TAGLINES) {
      if (t.label == label) return t.tagline;
    }
    return CAR_TAGLINE_OTHER;
  }
  // The bound of 4 matches the tagline tables, so FLOW_CHASE_MAPS and FLOW_WORLDS must hold at
  // least four entries each.
  for (std::size_t i = 0; i < 4; ++i) {
    if (FLOW_CHASE_MAPS[i].name == label) return FLOW_CHASE_TAGLINES[i];
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (FLOW_WORLDS[i].name == label) return FLOW_WORLD_TAGLINES[i];
  }
  if (row < 4) return FLOW_WORLD_TAGLINES[row];
  return std::nullopt;
}

// Cars always get the car shape and chase-map labels a skyline. Two world labels get fixed shapes,
// and any other label picks by row: 0 starfield, 1 skyline, 2 planet, 3 and above the moon.
CardSilhouette flow_card_silhouette(MenuScreen screen, std::string_view label, std::size_t row) {
  if (is_car_screen(screen)) return CardSilhouette::Car;
  for (const FlowMapEntry& e : FLOW_CHASE_MAPS) {
    if (e.name == label) return CardSilhouette::Skyline;
  }
  if (label == "THE MOON") return CardSilhouette::Moon;
  if (label == "EUROPA (JUPITER)") return CardSilhouette::Planet;
  switch (row) {
    case 0:
      return CardSilhouette::Starfield;
    case 1:
      return CardSilhouette::Skyline;
    case 2:
      return CardSilhouette::Planet;
    default:
      return CardSilhouette::Moon;
  }
}

// The key finds the tile in the art table and, with a prefix added, names its GUI texture; a car
// labelled "dune" gives "veh:dune".
std::string flow_card_tile_key(MenuScreen screen, std::string_view label) {
  return (is_car_screen(screen) ? "veh:" : "map:") + std::string(label);
}

// Inset one point from the card's sides and top. The picture takes 56% of the card height on the
// map screen and 60% on other screens, leaving the rest for text.
Rect flow_card_art_area(const Rect& card, MenuScreen screen) {
  const float share = screen == MenuScreen::Map ? 0.56f : 0.6f;
  return {{card.min.x + 1.0f, card.min.y + 1.0f},
          {card.max.x - 1.0f, card.min.y + card.height() * share}};
}

// Crops the tile, centred, to the area's aspect without stretching; at and ar are the
// width-to-height ratios of the tile and the area. A tile narrower than the area keeps its full
// width and shows the middle k of its height: tile 1.0 in area 2.0 gives k 0.5, so v runs 0.25 to
// 0.75. A wider tile keeps its full height and trims both sides equally.
ImVec4 flow_card_tile_uv(float at, float ar) {
  if (at <= ar) {
    const float k = at / ar;
    return {0.0f, (1.0f - k) * 0.5f, 1.0f, (1.0f + k) * 0.5f};
  }
  const float k = ar / at;
  return {(1.0f - k) * 0.5f, 0.0f, (1.0f + k) * 0.5f, 1.0f};
}

namespace {

// With dim set, every shape is painted at alpha 110 so it reads greyed over the surface.
void silhouette(ImDrawList& list, const Rect& a, CardSilhouette kind, bool dim) {
  auto c = [dim](gui::Color32 color) { return (dim ? color.with_alpha(110) : color).im(); };
  const float w = a.width();
  const float h = a.height();
  const ImVec2 ctr = a.center();
  switch (kind) {
    case CardSilhouette::Starfield: {
      list.AddRectFilled(a.min, a.max, c(gui::rgb(13, 15, 30)));
      const float rows[] = {0.12f, 0.31f, 0.5f, 0.69f, 0.88f};
      for (int col = 0; col < 6; ++col) {
        for (int r = 0; r < 5; ++r) {
          // Shifts each star by 0 to 4 points, breaking up the grid the same way every frame.
          const float d = static_cast<float>((7 * col + 13 * r) % 5);
          const float x = a.min.x + w * (0.08f + 0.165f * static_cast<float>(col));
          const float y = a.min.y + h * rows[r];
          list.AddCircleFilled({x + d, y + 0.6f * d}, 1.4f, c(gui::rgb(200, 200, 200)), 8);
        }
      }
      break;
    }
    case CardSilhouette::Skyline: {
      const gui::Color32 top = gui::rgb(42, 20, 64);
      const gui::Color32 ground = gui::rgb(10, 6, 14);
      const gui::Color32 t = dim ? top.with_alpha(110) : top;
      const gui::Color32 g = dim ? ground.with_alpha(110) : ground;
      // The sky fades from the top colour to the ground colour; these gradient colours are dimmed
      // by hand because they do not pass through c.
      menu_color_quad(list, a.min, {a.max.x, a.min.y}, a.max, {a.min.x, a.max.y}, t, t, g, g);
      struct Block {
        float x0, x1, height;
        gui::Color32 band;
      };
      const Block blocks[] = {{0.10f, 0.26f, 0.45f, gui::rgb(224, 96, 168)},
                              {0.32f, 0.52f, 0.72f, gui::rgb(75, 159, 224)},
                              {0.56f, 0.70f, 0.38f, gui::rgb(53, 227, 106)},
                              {0.74f, 0.92f, 0.58f, gui::rgb(224, 96, 168)}};
      for (const Block& b : blocks) {
        // Each block stands on the bottom edge, with its x range and height given as fractions of
        // the area, and carries a 3-point coloured band along its roof.
        const ImVec2 bmin{a.min.x + b.x0 * w, a.max.y - b.height * h};
        const ImVec2 bmax{a.min.x + b.x1 * w, a.max.y};
        list.AddRectFilled(bmin, bmax, c(ground));
        list.AddRectFilled(bmin, {bmax.x, bmin.y + 3.0f}, c(b.band));
      }
      break;
    }
    case CardSilhouette::Moon: {
      list.AddRectFilled(a.min, a.max, c(gui::rgb(8, 16, 12)));
      // The disc radius is 32% of the shorter side, so the disc fits any card shape; the three
      // craters are placed relative to that radius.
      const float r = 0.32f * std::min(w, h);
      list.AddCircleFilled(ctr, r, c(gui::rgb(164, 191, 168)), 64);
      list.AddCircleFilled({ctr.x - 0.35f * r, ctr.y - 0.25f * r}, 0.18f * r, c(menu_color::mid),
                           24);
      list.AddCircleFilled({ctr.x + 0.3f * r, ctr.y + 0.15f * r}, 0.14f * r, c(menu_color::mid),
                           24);
      list.AddCircleFilled({ctr.x - 0.05f * r, ctr.y + 0.45f * r}, 0.1f * r, c(menu_color::mid),
                           24);
      break;
    }
    case CardSilhouette::Planet: {
      list.AddRectFilled(a.min, a.max, c(gui::rgb(8, 16, 12)));
      const float r = 0.32f * std::min(w, h);
      // Seven bands of alternating colour, each as wide as the circle's chord at its middle
      // height, build a striped disc; the max keeps the square root from going negative through
      // rounding.
      const float band = 2.0f * r / 7.0f;
      for (int i = 0; i < 7; ++i) {
        const float y0 = ctr.y - r + band * static_cast<float>(i);
        const float m = (y0 + 0.5f * band - ctr.y) / r;
        const float half = r * std::sqrt(std::max(0.0f, 1.0f - m * m));
        list.AddRectFilled({ctr.x - half, y0}, {ctr.x + half, y0 + band},
                           c(i % 2 == 0 ? menu_color::mid : menu_color::dim));
      }
      break;
    }
    case CardSilhouette::Car: {
      list.AddRectFilled(a.min, a.max, c(kSurfaceTop));
      // Body and cabin are sized from the area, with the cabin set slightly left and up of centre;
      // two green strips below the body mirror left and right.
      const float bw = 0.62f * w;
      const float bh = 0.18f * h;
      const ImVec2 body{ctr.x, ctr.y + 4.0f};
      list.AddRectFilled({body.x - bw * 0.5f, body.y - bh * 0.5f},
                         {body.x + bw * 0.5f, body.y + bh * 0.5f}, c(menu_color::shadow), 8.0f);
      const ImVec2 cabin{ctr.x - 0.08f * bw, ctr.y - 0.09f * h};
      const float cw = 0.42f * bw;
      const float chh = 0.16f * h;
      list.AddRectFilled({cabin.x - cw * 0.5f, cabin.y - chh * 0.5f},
                         {cabin.x + cw * 0.5f, cabin.y + chh * 0.5f}, c(menu_color::shadow), 8.0f);
      for (float side : {-1.0f, 1.0f}) {
        const ImVec2 g{ctr.x + side * 0.28f * bw, ctr.y + 0.16f * h};
        const float gw = 0.22f * bw;
        list.AddRectFilled({g.x - gw * 0.5f, g.y - 2.0f}, {g.x + gw * 0.5f, g.y + 2.0f},
                           c(menu_color::green), 2.0f);
      }
      break;
    }
  }
}

// The tile's GUI texture, made once per context from the shared image.
std::optional<ImTextureID> tile_texture(const FlowView& view, const std::string& key) {
  // No art, no entry, a null image or an empty one all give no texture, and the caller then draws
  // a silhouette.
  if (!view.art) return std::nullopt;
  const auto it = view.art->tiles.find(key);
  if (it == view.art->tiles.end() || !it->second || it->second->pixels.empty()) return std::nullopt;
  gui::ContextData& ctx = gui::current();
  const std::string name = "kestrix-menu-art:" + key;
  const auto& image = it->second;
  // The texture name is distinct for each key; the lambda returns the image by value when
  // texture_once asks it to build the texture.
  return gui::texture_once(ctx.textures, name, gui::Sampling::ClampLinear, [&] { return *image; });
}

// Lays the text out at 12u in the proportional family and centres it in the badge; an empty layout
// draws nothing.
void centred_badge_text(ImDrawList& list, const Rect& badge, std::string_view text, float u) {
  gui::TextJob job;
  job.text = std::string(text);
  job.family = std::string(gui::kProportional);
  job.size = 12.0f * u;
  job.color = menu_color::ink;
  const gui::Galley g = gui::layout(job);
  if (g.empty()) return;
  const ImVec2 c = badge.center();
  gui::paint_galley(list, {c.x - g.width * 0.5f, c.y - g.height * 0.5f}, g);
}

}  // namespace

bool flow_card_widget(ImDrawList& list, const Rect& card, const FlowView& view, std::size_t i,
                      float u) {
  // An index past the rows is a fatal contract breach rather than a skipped card.
  if (i >= view.rows.size()) skorv3d_contract::fatal("a card's row exists");
  const FlowRow& row = view.rows[i];
  // A card is taken when its index equals view.taken; taken and disabled cards are both drawn dim.
  const bool taken = view.taken == i;
  const gui::Color32 accent = view.player_two ? menu_color::blue : menu_color::green;
  const bool selected = i == view.cursor;
  const bool dim = taken || !row.enabled;
  const float cw = card.width();

  // Sense clicks only where a click means something.
  bool clicked = false;
  // Taken and disabled cards register no click area, so they never catch the pointer; the index in
  // the ID keeps each card's area distinct.
  if (!taken && row.enabled) {
    clicked =
        gui::click_area(("##menu-card-" + std::to_string(i)).c_str(), card.min, card.max).clicked;
  }

  // Glow and surface.
  if (selected) menu_glow_rect(list, card, accent);
  menu_surface(list, card, 4.0f, taken,
               selected ? std::optional<gui::Color32>(accent) : std::nullopt);

  // Picture.
  const Rect art = flow_card_art_area(card, view.screen);
  // Clipping to the art area keeps a cropped image, a silhouette or the rotated stamp out of the
  // text area.
  list.PushClipRect(art.min, art.max, true);
  if (const auto tex = tile_texture(view, flow_card_tile_key(view.screen, row.label))) {
    // This lookup is repeated only to get the image size; tile_texture has already shown that the
    // entry exists and is non-null.
    const auto& image = *view.art->tiles.find(flow_card_tile_key(view.screen, row.label))->second;
    // The max keeps a zero image height from dividing, as the 1e-3 floor does for the area height,
    // so both ratios stay finite.
    const float at =
        static_cast<float>(image.width) / static_cast<float>(std::max(image.height, 1u));
    const float ar = art.width() / std::max(art.height(), 1e-3f);
    const ImVec4 uv = flow_card_tile_uv(at, ar);
    // Dim cards tint the tile grey rather than changing its alpha.
    list.AddImage(*tex, art.min, art.max, {uv.x, uv.y}, {uv.z, uv.w},
                  (dim ? gui::rgb(96, 96, 96) : gui::rgb(255, 255, 255)).im());
  } else {
    silhouette(list, art, flow_card_silhouette(view.screen, row.label, i), dim);
  }

  // Shade into the text area.
  const float shade_top = art.max.y - 0.28f * art.height();
  const gui::Color32 shade = kSurfaceTop.with_alpha(taken ? 160 : 255);
  const gui::Color32 clear = kSurfaceTop.with_alpha(0);
  menu_color_quad(list, {art.min.x, shade_top}, {art.max.x, shade_top}, art.max,
                  {art.min.x, art.max.y}, clear, clear, shade, shade);

  // The TAKEN stamp, across the picture.
  if (taken) {
    const ImVec2 c = art.center();
    // The bar is 1.6 times the art width and is turned by -0.55 radians, so its ends reach past
    // the area and are cut off by the clip.
    const float half_len = 0.8f * art.width();
    const float half_h = 9.0f * u;
    const float angle = -0.55f;
    const float ca = std::cos(angle);
    const float sa = std::sin(angle);
    // Rotates a point about the art centre; the quad corners and the text's pivot share this
    // centre.
    auto turn = [&](float x, float y) {
      return ImVec2{c.x + x * ca - y * sa, c.y + x * sa + y * ca};
    };
    list.AddQuadFilled(turn(-half_len, -half_h), turn(half_len, -half_h), turn(half_len, half_h),
                       turn(-half_len, half_h), menu_color::dim.with_alpha(210).im());
    const gui::Galley stamp =
        gui::layout(menu_terminal_job("TAKEN BY P1", menu_color::ink, 10.0f * u, 2.0f * u));
    if (!stamp.empty()) {
      // The text is centred without rotation and then turned about the same centre, so it lies
      // along the bar.
      gui::paint_galley_rotated(list, {c.x - stamp.width * 0.5f, c.y - stamp.height * 0.5f}, stamp,
                                angle, c);
    }
  }
  list.PopClipRect();

  // Name, tagline, coming soon.
  const Rect text_clip = card.shrink(2.0f);
  list.PushClipRect(text_clip.min, text_clip.max, true);
  const std::string name = view.screen == MenuScreen::Map ? std::string(map_card_name(row.label))
                                                          : menu_display_name(row.label);
  // Dim wins over selected: a taken or disabled card shows dim text even under the cursor.
  const gui::Color32 name_color = dim ? menu_color::dim : selected ? accent : menu_color::light;
  // The room is the card width less a 12u margin on each side.
  const float room = cw - 24.0f * u;
  // Shrinks in steps: 15u, then 13.5u, then 12u held to one wrapped row. With u at 1, a name 200
  // wide in a room of 180 is first retried at 13.5.
  gui::Galley name_g = gui::layout(menu_spaced_job(name, name_color, 15.0f * u, 0.8f * u));
  if (name_g.width > room)
    name_g = gui::layout(menu_spaced_job(name, name_color, 13.5f * u, 0.5f * u));
  if (name_g.width > room) {
    gui::TextJob job = menu_spaced_job(name, name_color, 12.0f * u, 0.2f * u);
    job.wrap_width = room;
    job.max_rows = 1;
    name_g = gui::layout(job);
  }
  const ImVec2 name_at{card.min.x + 12.0f * u, art.max.y + 10.0f * u};
  if (!name_g.empty()) {
    // Only the plain light colour gets the pressed look; dim and accent names are painted flat.
    if (name_color == menu_color::light) {
      menu_pressed_galley(list, name_at, name_g, u);
    } else {
      gui::paint_galley(list, name_at, name_g);
    }
  }
  // below tracks the top of the next line, so the tagline and COMING SOON stack under whatever was
  // drawn above them.
  float below = name_at.y + name_g.height;
  if (const auto tagline = flow_card_tagline(view.screen, row.label, i)) {
    gui::TextJob job =
        menu_terminal_job(*tagline, dim ? menu_color::dim : menu_color::mid, 12.0f * u, 0.2f * u);
    job.wrap_width = room;
    job.max_rows = 1;
    const gui::Galley tag = gui::layout(job);
    const ImVec2 at{card.min.x + 12.0f * u, below + 4.0f * u};
    if (!tag.empty()) gui::paint_galley(list, at, tag);
    below = at.y + tag.height;
  }
  // COMING SOON appears only on disabled cards that are not taken, since taken cards carry the
  // stamp instead.
  if (!row.enabled && !taken) {
    const gui::Galley soon =
        gui::layout(menu_terminal_job("COMING SOON", menu_color::soon, 11.0f * u, 2.0f * u));
    if (!soon.empty()) gui::paint_galley(list, {card.min.x + 12.0f * u, below + 4.0f * u}, soon);
  }
  list.PopClipRect();

  // Badge.
  const Rect badge{{card.min.x + 8.0f * u, card.min.y + 8.0f * u},
                   {card.min.x + 36.0f * u, card.min.y + 27.0f * u}};
  if (taken) {
    list.AddRectFilled(badge.min, badge.max, menu_color::dim.im(), 3.0f);
    centred_badge_text(list, badge, "P1", u);
  } else if (selected) {
    list.AddRectFilled(badge.min, badge.max, accent.im(), 3.0f);
    // On the map screen the selected badge shows a play arrow instead of the player tag.
    if (view.screen == MenuScreen::Map) {
      const ImVec2 c = badge.center();
      const float s = 6.0f * u;
      list.AddTriangleFilled({c.x - 0.55f * s, c.y - 0.62f * s}, {c.x + 0.65f * s, c.y},
                             {c.x - 0.55f * s, c.y + 0.62f * s}, menu_color::ink.im());
    } else {
      centred_badge_text(list, badge, view.player_two ? "P2" : "P1", u);
    }
  }

  // Only an open card answers a click.
  return clicked && !taken && row.enabled;
}

}  // namespace app
