#pragma once
// The couch race overlay: one band of HUD per player (two in COUCH VS, one
// against the rival), each with its own hit flash, goal arrow, minimap, HUD
// lines with pips and toast, and one end banner over the whole screen.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Draws the bands and the banner in the current GUI frame.
void couch_racer_overlay(ImGuiContext& ctx, const CouchRacerOverlayModel& model,
                         const CouchBands& bands);

// The GUI body of one couch frame: the overlay, the frame-statistics tag and,
// with a pause model, the pause screen on top.
void couch_racer_hud_ui(ImGuiContext& ctx, const CouchRacerOverlayModel& model,
                        const CouchBands& bands, const PauseOverlayModel* pause,
                        std::optional<PauseEntry>& pause_clicked);

}  // namespace app
