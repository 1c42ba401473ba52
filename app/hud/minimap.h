#pragma once
// The minimap in the race HUD's bottom-right corner, painted from its model
// (the race frames build it from the simulation).
#include "hud/map_models.h"

struct ImDrawList;

namespace app {

// Points per world unit on generated roads: 64 points for 600 units.
inline constexpr double MINIMAP_WINDOW_SCALE = 8.0 / 75.0;
// Radius of the rim that far goals and cops are pulled onto.
inline constexpr float MINIMAP_RIM = 64.0f;
// Half the panel's side.
inline constexpr float MINIMAP_HALF = 70.0f;

// The fixed minimap of the HUD shots: three road strokes, two cops, the
// player at the centre and the goal pulled onto the rim.
MinimapModel canned_minimap_model();

// What the minimap paints of its roads at a framebuffer scale: thinned to
// its pixel, no two streets nearer than its wide stroke, under its bounds.
MapLineBudget minimap_line_budget(float framebuffer_scale);

// The panel centred on (cx, cy) with everything clipped to it, drawn
// `scale` times its size (a band too short for the whole panel takes less).
void paint_minimap(ImDrawList& draw, const MinimapModel& model, float cx, float cy,
                   float scale = 1.0f);

}  // namespace app
