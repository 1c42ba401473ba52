#pragma once
// The preview tiles of the map and car cards: 384 x 384 RGBA images by tile
// label ("map:CITY", "veh:dune"). Built whole once a process and shared
// read-only by every menu state and view; a card without its tile draws a
// silhouette.
// Tiles live in a per-user disk cache so that later starts skip the render.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/result.h"
#include "render/rgba_image.h"

namespace app {

inline constexpr std::uint32_t kMenuArtTileSize = 384;
// Part of every tile's cache key: raised with every change to what a tile
// draws (its scene, camera, lights or meshes), so that a player never keeps
// the tiles of an older build. The art tests record it beside the hash of
// the reference tiles and fail when those change and it does not.
inline constexpr std::uint32_t kMenuArtVersion = 10;

struct MenuArt {
  std::map<std::string, std::shared_ptr<const render_gpu::RgbaImage>, std::less<>> tiles;

  // Every tile from the cache, or rendered (and cached) when the cache has
  // no good copy; a tile that cannot be made is left out with one
  // "menu art: " line. Blocking, on the calling thread.
  static MenuArt render(const std::vector<std::string>& card_names);

  // The art of these cards for the whole process: rendered the first time
  // and again only when the cards asked for change, so that a return to the
  // menu neither reads every tile again nor holds a second copy of them.
  static std::shared_ptr<const MenuArt> shared(const std::vector<std::string>& card_names);
};

// One tile to make: its label and the cache key naming it.
struct MenuArtTile {
  std::string label;                     // "map:CITY", "veh:dune"
  std::string key;                       // "v10|384|map:CITY|road:2"
  std::optional<std::size_t> map_index;  // map tiles
  std::optional<std::size_t> car_index;  // car tiles: the preset
};

// One car preset's tile, rendered headless whole: the camera frames the
// car's bounding sphere with a margin. None when there is no adapter.
skorv3d_contract::Result<std::optional<render_gpu::RgbaImage>> render_car_tile(
    std::size_t car_index);

// The tiles of the menu, maps first (worlds then chase maps that have a map),
// then one per card name that is a car preset.
std::vector<MenuArtTile> menu_art_tiles(const std::vector<std::string>& card_names);

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);

// The cache folder: the user's cache folder (XDG_CACHE_HOME, else
// $HOME/.cache, each only when absolute, as for the saves folder), then
// "skorv-racer-menu-art"; else a folder of the temporary directory named
// with the user's id.
std::filesystem::path menu_art_cache_dir();
// The cache file of a key: the folder / 16 hex digits of its hash + ".png".
std::filesystem::path menu_art_cache_path(std::string_view key);

// Makes the cache folder private to this user (0700), or says why it cannot
// be used: a link, not a folder, or a folder someone else owns.
std::optional<std::string> menu_art_prepare_dir(const std::filesystem::path& dir);

// A cached tile: a regular file (never through a link) holding a 384 x 384
// PNG; anything else counts as absent.
std::optional<render_gpu::RgbaImage> menu_art_load_cached(const std::filesystem::path& path);

// Writes the tile beside its final name and renames it into place, so that
// a reader never sees half a file and a planted link is replaced, never
// followed. The error text on failure.
std::optional<std::string> menu_art_store(const std::filesystem::path& path,
                                          const render_gpu::RgbaImage& image);

}  // namespace app
