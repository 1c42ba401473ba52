#pragma once
// The couch race overlay: one band of HUD per player (two in COUCH VS, one
// against the rival), each with its own hit flash, goal arrow, minimap, HUD
// lines with pips and toast, and one end banner over the whole screen.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/rect.h"
#include "hud/map_models.h"
#include "hud/pause.h"

struct ImGuiContext;

namespace app {

struct CouchRacerHalfHud {
  std::vector<std::string> lines;
  std::optional<std::string> toast;
  std::optional<MinimapModel> minimap;
  double arrow_heading = 0.0;  // radians, 0 up, positive clockwise
  std::optional<std::string> arrow_label;
  double hit_flash = 0.0;
  std::array<float, 3> pips = {0.0f, 0.0f, 0.0f};
};

struct CouchRacerOverlayModel {
  std::array<CouchRacerHalfHud, 2> halves;  // band 0 player 1, band 1 player 2
  // Title and lines of the end banner; absent while racing.
  std::optional<std::pair<std::string, std::vector<std::string>>> banner;
  unsigned bands = 2;  // 2 for two players, 1 against the rival; at most 2 drawn
};

// Band tops and heights in GUI points, band 0 first.
struct CouchBands {
  std::array<float, 2> tops = {0.0f, 0.0f};
  std::array<float, 2> heights = {0.0f, 0.0f};
};

// The couch frame's HUD lines by their place in its list (speed, gear, hit
// points, heat, score, map, the rival's gap), the most needed first: a band
// too short for all of them drops the last of these first, and any line past
// the list before them.
inline constexpr std::array<std::size_t, 7> COUCH_LINE_NEED = {0, 6, 2, 4, 1, 3, 5};

// How one band lays out its HUD in the current GUI frame. Its text (the
// lines, the pip bar with them, the goal arrow and its label) is drawn
// whole where the band has room, else smaller, never below HUD_TEXT_FLOOR;
// the lines it has no room for at that size are dropped, the least needed
// first, as are lines that would meet the goal label or the minimap or run
// past the band's side. The minimap is drawn as much smaller as it must be
// to stay clear of the goal and of what lines are left.
struct CouchBandLayout {
  std::vector<std::string> lines;     // the lines kept, in the model's order
  float text_scale = 1.0f;            // of the lines, the pip bar, the arrow and its label
  std::vector<gui::Rect> line_boxes;  // of the lines kept, then of the pip bar
  // The goal arrow's centre, its label's top and what both cover at any
  // heading (present with an arrow label).
  MapPoint arrow_centre;
  float label_top = 0.0f;
  std::optional<gui::Rect> goal;
  // The minimap's panel (present with a minimap) and its scale.
  std::optional<gui::Rect> minimap;
  float minimap_scale = 1.0f;
};
CouchBandLayout couch_band_layout(const CouchRacerHalfHud& half, float top, float height);

// Draws the bands and the banner in the current GUI frame.
void couch_racer_overlay(ImGuiContext& ctx, const CouchRacerOverlayModel& model,
                         const CouchBands& bands);

// The GUI body of one couch frame: the overlay, the frame-statistics tag and,
// with a pause model, the pause screen on top.
void couch_racer_hud_ui(ImGuiContext& ctx, const CouchRacerOverlayModel& model,
                        const CouchBands& bands, const PauseOverlayModel* pause,
                        std::optional<PauseEntry>& pause_clicked);

}  // namespace app
