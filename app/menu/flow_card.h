#pragma once
// One selectable tile of the card screens: a map on the Map screen, a car on
// the car screens. A card shows its preview tile (or a silhouette drawn from
// shapes while there is none), its name and tagline, and its state: under the
// cursor, coming soon, or taken by player 1.
#include <cstddef>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "gui/menu_draw.h"
#include "menu/menu_flow.h"

namespace app {

// The picture a card draws while it has no tile.
enum class CardSilhouette : std::uint8_t { Starfield, Skyline, Moon, Planet, Car };

// The second line of a card, by screen, label and row index.
std::optional<std::string_view> flow_card_tagline(MenuScreen screen, std::string_view label,
                                                  std::size_t row);
CardSilhouette flow_card_silhouette(MenuScreen screen, std::string_view label, std::size_t row);
// The tile label a card looks up: "veh:{label}" on the car screens,
// "map:{label}" on the Map screen.
std::string flow_card_tile_key(MenuScreen screen, std::string_view label);

// The art area of a card: inset one point, the top 56 % (Map) or 60 % (cars).
Rect flow_card_art_area(const Rect& card, MenuScreen screen);
// The texture range that covers an area of `area_aspect` with a tile of
// `tile_aspect`, centred and cropped, never stretched: (u0, v0, u1, v1).
ImVec4 flow_card_tile_uv(float tile_aspect, float area_aspect);

// Draws the card of row `row` of the view at `card` and returns whether it was
// clicked this frame (never when it is taken or disabled). The row must exist.
bool flow_card_widget(ImDrawList& painter, const Rect& card, const FlowView& view, std::size_t row,
                      float unit);

}  // namespace app
