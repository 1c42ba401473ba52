/*
 * Lays out and draws one menu screen through the gui layout cursor. menu_panel_body picks the
 * screen's function, which stacks its pieces top-down with space() gaps and gui::allocate, records
 * every rectangle in a MenuBoxes and reports a pointer activation through the `activated`
 * out-parameter. Title rows and GO go through text_row, card screens hand each card to
 * flow_card_widget, and READY draws menu_loadout_panel panels. The logo sizing and the animated
 * dot rows are also exposed through the header. Centring is switched on for the body and restored
 * afterwards.
 */
#include "menu/menu_body.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/input.h"
#include "gui/layout.h"
#include "gui/menu_style.h"
#include "gui/text.h"
#include "menu/flow_card.h"
#include "services/look_flags.h"

namespace app {

namespace {

// Layout gaps land on 1/32 of a point, so that the same view lays out to the
// same pixels whatever the unit's last bits.
void space(float x) {
  // Worked example: 10.017 becomes round(320.54) = 321, and 321 / 32 = 10.03125.
  gui::space(std::round(x * 32.0f) / 32.0f);
}

// The triangle points right: its tip is at x + 0.65 s, its base is at x − 0.55 s, and it is 1.24 s
// tall, centred on cy.
void right_triangle(ImDrawList& list, float x, float cy, float s, gui::Color32 color) {
  list.AddTriangleFilled({x - 0.55f * s, cy - 0.62f * s}, {x + 0.65f * s, cy},
                         {x - 0.55f * s, cy + 0.62f * s}, color.im());
}

// A selectable line of large display text: the label centred in a padded
// rectangle; the cursor row glows and has the triangle. Returns whether the
// pointer clicked it (never for a row without sense).
bool text_row(ImDrawList& list, MenuBoxes& boxes, const std::string& id, std::string_view label,
              gui::Color32 color, float size, float spacing, ImVec2 pad, bool selected,
              float tri_size, float tri_gap, bool sense, float unit, bool coming_soon) {
  const gui::Galley text = gui::layout(menu_spaced_job(label, color, size, spacing));
  // The row rectangle is the text size plus pad. It is recorded in rows and in the extent before
  // anything is drawn, and the click area covers the whole padded rectangle.
  const Rect row = gui::allocate({text.width + pad.x, text.height + pad.y});
  boxes.rows.push_back(row);
  boxes.note(row);
  bool clicked = false;
  if (sense) clicked = gui::click_area(id.c_str(), row.min, row.max).clicked;
  const ImVec2 c = row.center();
  const Rect text_rect{{c.x - text.width * 0.5f, c.y - text.height * 0.5f},
                       {c.x + text.width * 0.5f, c.y + text.height * 0.5f}};
  if (selected) {
    // The glow extends 4 units beyond the text, and the triangle sits tri_gap to the left of the
    // text's left edge.
    menu_glow_rect(list, text_rect.expand(4.0f * unit), menu_color::green);
    right_triangle(list, text_rect.min.x - tri_gap, c.y, tri_size, menu_color::green);
  }
  if (!text.empty()) gui::paint_galley(list, text_rect.min, text);
  if (coming_soon) {
    const gui::Galley soon =
        gui::layout(menu_terminal_job("COMING SOON", menu_color::soon, 11.0f * unit, 2.5f * unit));
    if (!soon.empty()) {
      // COMING SOON sits 18 units to the right of the text, outside the row rectangle. It is noted
      // in the extent but cannot be clicked.
      const ImVec2 at{text_rect.max.x + 18.0f * unit, c.y - soon.height * 0.5f};
      boxes.note({at, {at.x + soon.width, at.y + soon.height}});
      gui::paint_galley(list, at, soon);
    }
  }
  return clicked;
}

void title_screen(ImDrawList& list, MenuBoxes& boxes, const FlowView& view, float w, float h,
                  float u, std::optional<std::size_t>& activated) {
  static constexpr std::string_view kLogo = "SKORV RACER";
  const float w84 = gui::measure(menu_spaced_job(kLogo, menu_color::green, 84.0f, 4.0f)).x;
  // S comes from the logo's width at 84 points. The spacing keeps the 4/84 ratio used at 84
  // points, and L is the width at S, which sets both dot rows to 1.06 L.
  const float S = menu_logo_size(w, h, w84);
  const float logo_spacing = S * 4.0f / 84.0f;
  const float L = gui::measure(menu_spaced_job(kLogo, menu_color::green, S, logo_spacing)).x;

  space(0.13f * h);
  boxes.note(menu_text_line_in("OSTROVEL ANIMATION PRESENTS", menu_color::blue, false,
                               kTerminalFamily, S / 6.0f, 4.0f * u));
  space(16.0f * u);
  boxes.note(menu_dot_row(1.06f * L, u, true));
  space(2.0f * u);
  if (view.reveal >= 1.0f) {
    boxes.note(menu_text_line_in(kLogo, menu_color::green, true, kDisplayFamily, S, logo_spacing));
  } else {
    // Fade in from the backdrop toward the glowing green's text colour.
    const double r = std::max(static_cast<double>(view.reveal), 0.0);
    const gui::Color32 c{gui::channel(5 + 111 * r), gui::channel(8 + 234 * r),
                         gui::channel(7 + 138 * r), 255};
    boxes.note(menu_text_line_in(kLogo, c, false, kDisplayFamily, S, logo_spacing));
  }
  space(6.0f * u);
  boxes.note(menu_dot_row(1.06f * L, u, true));
  space(0.06f * h);

  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    const FlowRow& row = view.rows[i];
    const bool selected = i == view.cursor;
    // A disabled row is drawn dim, does not sense the pointer, and shows COMING SOON; an enabled
    // row under the cursor is green.
    const gui::Color32 color = !row.enabled ? menu_color::dim
                               : selected   ? menu_color::green
                                            : menu_color::mid;
    const bool clicked = text_row(list, boxes, "##menu-row-" + std::to_string(i), row.label, color,
                                  24.0f * u, 1.5f * u, {84.0f * u, 14.0f * u}, selected, 9.0f * u,
                                  20.0f * u, row.enabled, u, !row.enabled);
    if (clicked && row.enabled) activated = i;
    space(6.0f * u);
  }
}

void card_screen(ImDrawList& list, MenuBoxes& boxes, const FlowView& view, float w, float h,
                 float u, float top_reserve, bool wide, std::optional<std::size_t>& activated) {
  // The top gap is the larger of a share of the height (15 % when wide, 7 % otherwise) and the
  // frame's reserve.
  space(std::max((wide ? 0.15f : 0.07f) * h, top_reserve));
  if (view.subtitle) {
    boxes.note(menu_text_line_in(*view.subtitle,
                                 view.player_two ? menu_color::blue : menu_color::green, false,
                                 kTerminalFamily, 22.0f * u, 4.0f * u));
    space(8.0f * u);
  }
  if (view.title) {
    gui::Galley title =
        gui::layout(menu_spaced_job(*view.title, menu_color::light, 68.0f * u, 2.0f * u));
    const float room = w - 24.0f * u;
    // The width checks skip scaling for a title of zero or non-finite width. Worked example: a
    // 68-unit title 600 wide with a room of 450 is laid out again at 68 × 450 / 600 = 51 units.
    if (title.width > 1.0f && std::isfinite(title.width) && title.width > room) {
      title = gui::layout(menu_spaced_job(*view.title, menu_color::light,
                                          68.0f * u * room / title.width, 2.0f * u));
    }
    const Rect at = gui::allocate(title.extent());
    boxes.note(at);
    menu_pressed_galley(list, at.min, title, u);
  }
  space(30.0f * u);

  // The card strip.
  const std::size_t n = view.rows.size();
  // n1 is at least 1, so an empty row list never divides by zero; it still allocates a strip one
  // card wide and draws no cards.
  const float n1 = static_cast<float>(std::max<std::size_t>(n, 1));
  const float g = 14.0f * u;
  // Worked example: w = 1000, u = 1, three cards gives (1000 − 36 − 28) / 3 = 312, clamped to 220.
  // A car card is then 286 tall, and a Map card 246.4.
  const float cw = std::clamp((w - 36.0f * u - g * (n1 - 1.0f)) / n1, 96.0f * u, 220.0f * u);
  const float ch = cw * (view.screen == MenuScreen::Map ? 1.12f : 1.3f);
  const Rect strip = gui::allocate({g * (n1 - 1.0f) + cw * n1, ch});
  boxes.note(strip);
  for (std::size_t i = 0; i < n; ++i) {
    const float x = strip.min.x + static_cast<float>(i) * (cw + g);
    const Rect card{{x, strip.min.y}, {x + cw, strip.min.y + ch}};
    boxes.cards.push_back(card);
    if (flow_card_widget(list, card, view, i, u)) activated = i;
  }
}

void ready_screen(ImDrawList& list, MenuBoxes& boxes, const FlowView& view, float w, float h,
                  float u, float top_reserve, bool wide, std::optional<std::size_t>& activated) {
  // Without loadouts the READY screen draws nothing at all.
  if (!view.loadouts) return;
  space(std::max((wide ? 0.14f : 0.08f) * h, top_reserve));
  boxes.note(menu_dot_row(430.0f * u, u, false));
  space(4.0f * u);
  boxes.note(
      menu_text_line_in("READY", menu_color::green, true, kDisplayFamily, 76.0f * u, 6.0f * u));
  space(4.0f * u);
  boxes.note(menu_dot_row(430.0f * u, u, false));
  space(12.0f * u);
  const std::string line = std::string(view.mode_label) + " \u00b7 " + std::string(view.map_label);
  boxes.note(menu_text_line_in(line, menu_color::mid, false, kTerminalFamily, 20.0f * u, 2.5f * u));
  space(22.0f * u);

  const std::vector<FlowLoadout>& loadouts = *view.loadouts;
  if (!loadouts.empty()) {
    const float gap = 72.0f * u;
    // Exactly two loadouts are drawn side by side with VS centred in the 72-unit gap. Any other
    // non-zero count draws only the first panel, min(300u, w − 48u) wide. Worked example for two:
    // w = 900, u = 1 gives (900 − 72 − 48) / 2 = 390, clamped to 320.
    const bool two = loadouts.size() == 2;
    const float pw = two ? std::clamp((w - gap - 48.0f * u) / 2.0f, 210.0f * u, 320.0f * u)
                         : std::min(300.0f * u, w - 48.0f * u);
    const Rect strip = gui::allocate({two ? gap + 2.0f * pw : pw, 100.0f * u});
    boxes.note(strip);
    const Rect first{strip.min, {strip.min.x + pw, strip.min.y + 100.0f * u}};
    boxes.cards.push_back(first);
    menu_loadout_panel(list, first, 0, loadouts[0], u);
    if (two) {
      const gui::Galley vs =
          gui::layout(menu_spaced_job("VS", menu_color::blue, 26.0f * u, 2.0f * u));
      if (!vs.empty()) {
        gui::paint_galley(
            list, {first.max.x + (gap - vs.width) * 0.5f, strip.center().y - vs.height * 0.5f}, vs);
      }
      const Rect second{{first.max.x + gap, strip.min.y}, {first.max.x + gap + pw, strip.max.y}};
      boxes.cards.push_back(second);
      menu_loadout_panel(list, second, 1, loadouts[1], u);
    }
  }
  space(28.0f * u);

  if (!view.rows.empty()) {
    // GO is always drawn selected and always senses the pointer. It uses only the first row's
    // label, and a click activates row 0.
    if (text_row(list, boxes, "##menu-go", view.rows[0].label, menu_color::green, 46.0f * u,
                 3.0f * u, {80.0f * u, 12.0f * u}, true, 11.0f * u, 24.0f * u, true, u, false)) {
      activated = 0;
    }
  }
}

}  // namespace

// A width at 84 points that is not above 1, or is infinite or NaN, returns 84. Worked example: w =
// 1200, h = 800, width 600 gives min(0.87 × 1200 × 84 / 600 = 146.16, 136) = 136, and the floor of
// 40 does not apply.
float menu_logo_size(float w, float h, float width_at_84) {
  if (!(width_at_84 > 1.0f) || !std::isfinite(width_at_84)) return 84.0f;
  return std::max(std::min(0.87f * w * 84.0f / width_at_84, 0.17f * h), 40.0f);
}

std::vector<float> menu_dot_positions(float left, float width, float u, bool animated,
                                      float clock) {
  // Worked example: width 100 with u = 1 gives 4.17, truncated to 4 dots at a pitch of 25. The
  // phase grows by u per unit of clock and wraps every pitch.
  const int n = static_cast<int>(std::max(width / (24.0f * u), 2.0f));
  const float d = width / static_cast<float>(n);
  const float phase = animated && clock > 0.0f ? std::fmod(u * clock, d) : 0.0f;
  const float c = left + width * 0.5f;
  // Each half drifts outward and wraps back to the middle after a whole
  // number of pitches, so that both halves stay mirror images: with an odd
  // count the middle dot parts into one for each half, and the outermost
  // ones run a little past the row's ends (where the row's clip takes them).
  const bool odd = n % 2 == 1;
  // Worked example for an odd count: n = 5 and d = 20 give a period of 60, with resting offsets
  // −40, −20, 0, 20 and 40.
  const float period = odd ? static_cast<float>(n + 1) * 0.5f * d : width * 0.5f;
  std::vector<float> xs;
  for (int i = 0; i < n; ++i) {
    const float o = d * (static_cast<float>(i) + 0.5f) - width * 0.5f;
    // At rest (phase 0), each dot sits at (i + 0.5) d − W/2 from the centre, which gives n dots.
    if (phase == 0.0f) {
      xs.push_back(c + o);
    } else if (odd && i == n / 2) {
      xs.push_back(c - std::fmod(phase, period));
      xs.push_back(c + std::fmod(phase, period));
    } else if (o > 0.0f) {
      xs.push_back(c + std::fmod(phase + o, period));
    } else {
      xs.push_back(c - std::fmod(phase - o, period));
    }
  }
  return xs;
}

Rect menu_dot_row(float width, float u, bool animated) {
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const Rect r = gui::allocate({width, 10.0f * u});
  // The clip is as wide as the row, so dots that drift past the ends are cut off; vertically it
  // leaves 6 units above and below the 10-unit row.
  list.PushClipRect({r.min.x, r.min.y - 6.0f * u}, {r.max.x, r.max.y + 6.0f * u}, true);
  const float y = r.center().y;
  for (float x : menu_dot_positions(r.min.x, width, u, animated,
                                    MENU_CLOCK.load(std::memory_order_relaxed))) {
    // The halo is drawn first so that the smaller green core is painted on top of it.
    list.AddCircleFilled({x, y}, 4.6f * u, menu_color::dot_halo.im(), 24);
    list.AddCircleFilled({x, y}, 2.4f * u, menu_color::green.im(), 16);
  }
  list.PopClipRect();
  return r;
}

void menu_loadout_panel(ImDrawList& list, const Rect& rect, std::size_t player,
                        const FlowLoadout& loadout, float u) {
  // Player 0 gets green and every other player blue. The header shows player + 1, so index 0 reads
  // "PLAYER 1".
  const gui::Color32 accent = player == 0 ? menu_color::green : menu_color::blue;
  menu_surface(list, rect, 4.0f, false, std::nullopt);
  const float band_bottom = rect.min.y + 30.0f * u;
  list.AddRectFilled(rect.min, {rect.max.x, band_bottom}, accent.im(), 4.0f);
  const gui::Galley head = gui::layout(menu_terminal_job("PLAYER " + std::to_string(player + 1),
                                                         menu_color::ink, 14.0f * u, 1.5f * u));
  if (!head.empty()) {
    gui::paint_galley(
        list, {rect.min.x + 12.0f * u, (rect.min.y + band_bottom) * 0.5f - head.height * 0.5f},
        head);
  }
  const gui::Galley label =
      gui::layout(menu_terminal_job("CAR", menu_color::mid, 12.0f * u, 2.0f * u));
  const ImVec2 label_at{rect.min.x + 12.0f * u, band_bottom + 14.0f * u};
  if (!label.empty()) gui::paint_galley(list, label_at, label);
  const gui::Galley car = gui::layout(menu_terminal_job(menu_display_name(loadout.car_name),
                                                        menu_color::light, 14.0f * u, 0.8f * u));
  if (!car.empty()) {
    // The car name is right-aligned 12 units in from the panel's right edge and raised 2 units
    // above the "CAR" label.
    menu_pressed_galley(list, {rect.max.x - 12.0f * u - car.width, label_at.y - 2.0f * u}, car, u);
  }
}

void MenuBoxes::note(const Rect& r) {
  // The first note sets the extent; each later note grows it to the union of the two rectangles.
  if (!extent) {
    extent = r;
    return;
  }
  extent->min.x = std::min(extent->min.x, r.min.x);
  extent->min.y = std::min(extent->min.y, r.min.y);
  extent->max.x = std::max(extent->max.x, r.max.x);
  extent->max.y = std::max(extent->max.y, r.max.y);
}

void menu_panel_body(const Rect& area, const FlowView& view, float unit, float top_reserve,
                     bool wide, std::optional<std::size_t>& activated, MenuBoxes* boxes_out) {
  MenuBoxes scratch;
  // Without an output pointer the boxes go to a local scratch that is discarded, so the drawing
  // and the activation still happen.
  MenuBoxes& boxes = boxes_out != nullptr ? *boxes_out : scratch;
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const float w = area.width();
  const float h = area.height();
  // The caller's centring flag is saved here and restored after the switch, so the body's centring
  // does not leak into the rest of the window.
  const bool was_centered = gui::centered();
  gui::set_centered(true);
  // Items centre over the window's whole width, which shares its middle with
  // the area; the cursor starts at the window's left edge like every row after
  // the first.
  ImGui::SetCursorScreenPos({ImGui::GetWindowPos().x, area.min.y});
  switch (view.screen) {
    case MenuScreen::Title:
      title_screen(list, boxes, view, w, h, unit, activated);
      break;
    case MenuScreen::Map:
    case MenuScreen::VehP1:
    case MenuScreen::VehP2:
      card_screen(list, boxes, view, w, h, unit, top_reserve, wide, activated);
      break;
    case MenuScreen::Ready:
      ready_screen(list, boxes, view, w, h, unit, top_reserve, wide, activated);
      break;
  }
  gui::set_centered(was_centered);
}

}  // namespace app
