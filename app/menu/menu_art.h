#pragma once
// The preview tiles of the map and car cards: 384 x 384 RGBA images by tile
// label ("map:CITY", "veh:dune"). Built whole once and shared read-only by
// the menu state and every view; a card without its tile draws a silhouette.
#include <map>
#include <memory>
#include <string>

#include "render/rgba_image.h"

namespace app {

inline constexpr unsigned kMenuArtTileSize = 384;

struct MenuArt {
  std::map<std::string, std::shared_ptr<const render_gpu::RgbaImage>, std::less<>> tiles;
};

}  // namespace app
