#pragma once
// The minimap in the race HUD's bottom-right corner: the whole map on an
// authored map, a window of about 600 world units around the car on the
// generated roads.
#include "hud/map_models.h"
#include "sim/racer.h"

struct ImDrawList;

namespace app {

// Points per world unit on generated roads: 64 points for 600 units.
inline constexpr double MINIMAP_WINDOW_SCALE = 8.0 / 75.0;
// Radius of the rim that far goals and cops are pulled onto.
inline constexpr float MINIMAP_RIM = 64.0f;
// Half the panel's side.
inline constexpr float MINIMAP_HALF = 70.0f;

MinimapModel racer_minimap_model(const skorv_racer_sim::racer::RacerSim& sim);

// The fixed minimap of the HUD shots: three road strokes, two cops, the
// player at the centre and the goal pulled onto the rim.
MinimapModel canned_minimap_model();

// The panel centred on (cx, cy) with everything clipped to it.
void paint_minimap(ImDrawList& draw, const MinimapModel& model, float cx, float cy);

}  // namespace app
