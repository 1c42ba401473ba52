/*
 * Builds the preview tiles of the menu cards. It lists the map and car tiles the cards need, names
 * each by a hashed cache key, and for each one either reads a cached PNG from a per-user folder or
 * renders it headless and writes it back. MenuArt::render drives the loop: it prepares the folder
 * once, then for each tile tries menu_art_load_cached, falls back to render_map_tile or
 * render_car_tile, and stores the result with menu_art_store only when the folder was accepted.
 * MenuArt::shared keeps one result per process behind a mutex and renders again only when the
 * requested card names differ. A tile that fails to render is left out and reported on stderr.
 */
#include "menu/menu_art.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "contract/math.h"
#include "gpu/device.h"
#include "menu/menu_flow.h"
#include "render/camera.h"
#include "render/headless.h"
#include "render/png.h"
#include "render/renderer.h"
#include "scene/car_mesh.h"
#include "scene/car_props.h"
#include "scene/car_spec.h"
#include "scene/chase_camera.h"
#include "scene/offscreen_frame.h"
#include "scene/race_picture.h"
#include "scene/race_scene.h"
#include "scene/race_view.h"
#include "services/echo_text.h"
#include "services/saves_dir.h"
#include "sim/map_spec.h"
#include "sim/racer.h"
#include "take/take_script.h"

namespace app {

namespace fs = std::filesystem;
using render_gpu::RgbaImage;

// Hashes one byte at a time: the byte is XORed into the state and the state is then multiplied,
// wrapping modulo 2^64. Each char is widened as unsigned so bytes above 127 do not sign-extend.
// Cache file names depend only on this value, so changing the constants or the order of the two
// steps renames every cached tile.
std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Map tiles come first, in FLOW_WORLDS order and then FLOW_CHASE_MAPS order, skipping entries
// without a map_index. Car tiles follow card_names order, one per name that matches a preset,
// using the first match. A name with no preset yields no tile, and a repeated name yields a
// repeated tile with the same label and key.
std::vector<MenuArtTile> menu_art_tiles(const std::vector<std::string>& card_names) {
  std::vector<MenuArtTile> tiles;
  auto map_tile = [&](const FlowMapEntry& e) {
    if (!e.map_index) return;
    MenuArtTile t;
    t.label = "map:" + std::string(e.name);
    // Worked example: version 10, size 384, label "map:CITY" and road 2 give
    // "v10|384|map:CITY|road:2". Because the version and the size are part of the key, raising
    // either one misses every older cache file.
    t.key = "v" + std::to_string(kMenuArtVersion) + "|" + std::to_string(kMenuArtTileSize) + "|" +
            t.label + "|road:" + std::to_string(*e.map_index);
    t.map_index = e.map_index;
    tiles.push_back(std::move(t));
  };
  for (const FlowMapEntry& e : FLOW_WORLDS) map_tile(e);
  for (const FlowMapEntry& e : FLOW_CHASE_MAPS) map_tile(e);
  const auto presets = racer_mesh::car_presets();
  for (const std::string& name : card_names) {
    for (std::size_t i = 0; i < presets.size(); ++i) {
      if (presets[i].first != name) continue;
      MenuArtTile t;
      t.label = "veh:" + name;
      // A car key holds only the label and no preset index, so a preset keeps its cached file for
      // as long as its name stays the same.
      t.key = "v" + std::to_string(kMenuArtVersion) + "|" + std::to_string(kMenuArtTileSize) + "|" +
              t.label + "|preset";
      t.car_index = i;
      tiles.push_back(std::move(t));
      break;
    }
  }
  return tiles;
}

fs::path menu_art_cache_dir() {
  using resources::env_var;
  // Prefers the user's cache base. Otherwise it uses the system temporary directory, or "/tmp"
  // when even that lookup reports an error.
  if (auto root = resources::user_base_folder(env_var("XDG_CACHE_HOME"), env_var("HOME"), ".cache"))
    return *root / "skorv-racer-menu-art";
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  if (ec) root = "/tmp";
  // A shared temporary folder: the name carries the user, so no one else
  // can take it first.
  return root / ("skorv-racer-menu-art-" + std::to_string(::geteuid()));
}

fs::path menu_art_cache_path(std::string_view key) {
  char name[32];
  // Sixteen zero-padded hex digits plus ".png" make 20 characters, which fits in the 32-byte
  // buffer.
  std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(fnv1a64(key)));
  return menu_art_cache_dir() / name;
}

// Returns nullopt when the folder can be used, otherwise the reason it cannot. Parent folders are
// created on a best-effort basis and their error is ignored. EEXIST from mkdir is accepted because
// the lstat checks below judge an existing entry, and lstat reports a link as a link rather than
// as its target.
std::optional<std::string> menu_art_prepare_dir(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string(std::strerror(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::string(std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return std::string("it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return std::string("it is not a folder");
  if (st.st_uid != ::geteuid()) return std::string("it belongs to another user");
  // Ours but open to others: close it, since tiles are read back as trusted.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return std::string(std::strerror(errno));
  }
  return std::nullopt;
}

std::optional<RgbaImage> menu_art_load_cached(const fs::path& path) {
  struct stat st {};
  // lstat rejects a link or a non-regular file before anything is read. A PNG that decodes but is
  // not exactly kMenuArtTileSize square counts as absent, so the caller renders the tile again and
  // overwrites the file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto image = render_gpu::headless::load_png_rgba(path);
  if (!image.ok() || image->width != kMenuArtTileSize || image->height != kMenuArtTileSize) {
    return std::nullopt;
  }
  return std::move(*image);
}

std::optional<std::string> menu_art_store(const fs::path& path, const RgbaImage& image) {
  auto png = render_gpu::headless::encode_png(image);
  if (!png.ok()) return png.error();
  // mkstemp rewrites the trailing six X characters in place, so the buffer must be mutable. The
  // temporary file sits in the same folder as the final name, which keeps the rename within one
  // file system.
  std::string tmpl = path.string() + ".XXXXXX";
  // mkstemp opens with O_EXCL under a fresh name: it never follows a link.
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return std::string(std::strerror(errno));
  const std::vector<uint8_t>& bytes = *png;
  std::size_t done = 0;
  // A write may accept fewer bytes than asked, so the loop advances by n. EINTR retries the write;
  // a result of zero or any other error removes the temporary file and returns the errno text.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(tmpl.c_str());
      return why;
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report an error from an earlier write, so it is checked before the file is renamed
  // into place.
  if (::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmpl.c_str());
    return why;
  }
  // rename replaces whatever sits at the name, a link included, itself.
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmpl.c_str());
    return why;
  }
  return std::nullopt;
}

namespace {

using skorv3d_contract::Err;
using skorv3d_contract::Result;
namespace renderer = render_gpu::renderer;

// Builds a one-car run on the preset's road and renders it from the chase camera that follows that
// car. An index past the presets returns an error. When the run has no network, the car's heading
// is set to a quarter turn. The car's look is fixed (unit size, "sunburst" paint) and does not
// depend on any car preset.
Result<std::optional<RgbaImage>> render_map_tile(std::size_t map_index) {
  const auto presets = skorv_racer_sim::road::map_presets();
  if (map_index >= presets.size()) return Err{"no road preset " + std::to_string(map_index)};
  const auto& spec = presets[map_index].second;
  auto run = skorv_racer_sim::racer::RacerSim::new_map(1, spec);
  if (!run.network) run.car.heading = M_PI / 2.0;
  racer_mesh::CarSpec look;
  look.paint = "sunburst";
  look.length = 1.0;
  look.width = 1.0;
  look.height = 1.0;
  look.spoiler = 0.6;
  return playtest::render_race_picture(
      run, look, &spec, std::nullopt, kMenuArtTileSize, kMenuArtTileSize,
      racer_chase_camera(race_follow(run).car, false), std::nullopt);
}

}  // namespace

// An Err from opening the offscreen frame is passed on. An empty optional (no adapter) returns an
// empty tile and no error, so the caller logs a silhouette.
Result<std::optional<RgbaImage>> render_car_tile(std::size_t car_index) {
  auto opened = playtest::OffscreenFrame::open(kMenuArtTileSize, kMenuArtTileSize,
                                               {0.0024, 0.0052, 0.0037, 1.0});
  if (!opened.ok()) return Err{opened.error()};
  if (!opened->has_value()) return std::optional<RgbaImage>{};
  playtest::OffscreenFrame& frame = **opened;

  const auto presets = racer_mesh::car_presets();
  // A car_index past the end is clamped to the last preset.
  const racer_mesh::CarSpec& spec = presets[std::min(car_index, presets.size() - 1)].second;
  const racer_mesh::CarParts parts = racer_mesh::car_mesh(spec);
  const std::array<Rgba, 3> paint = racer_mesh::car_palette(spec.paint);

  // The camera frames the whole car's bounding sphere (body, wheels, canopy
  // and lights) with a margin, from above the rear three-quarter.
  const render_gpu::mesh::Mesh* meshes[6] = {
      &parts.body,   &parts.rear_wheels, &parts.front_wheel_neg_x, &parts.front_wheel_pos_x,
      &parts.canopy, &parts.lights};
  // The axis-aligned box starts inverted so that the first vertex sets both bounds.
  std::array<double, 3> lo{1e30, 1e30, 1e30};
  std::array<double, 3> hi{-1e30, -1e30, -1e30};
  for (const render_gpu::mesh::Mesh* m : meshes) {
    for (const auto& v : m->vertices) {
      for (std::size_t k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], double(v.position[k]));
        hi[k] = std::max(hi[k], double(v.position[k]));
      }
    }
  }
  // With no vertices at all, lo still exceeds hi, so the box collapses to the origin.
  if (lo[0] > hi[0]) lo = hi = {0.0, 0.0, 0.0};
  const std::array<double, 3> centre{(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5,
                                     (lo[2] + hi[2]) * 0.5};
  // The radius has a floor of 0.5 so that a tiny or empty car still gets a usable camera distance.
  double radius = 0.5;
  for (const render_gpu::mesh::Mesh* m : meshes) {
    for (const auto& v : m->vertices) {
      const double dx = v.position[0] - centre[0];
      const double dy = v.position[1] - centre[1];
      const double dz = v.position[2] - centre[2];
      radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
  }
  render_gpu::camera::Camera cam;
  cam.fovy = M_PI / 4.0;
  // The sphere's silhouette fills 95 % of the field of view.
  const double distance = radius / (0.95 * std::sin(cam.fovy * 0.5));
  const std::array<double, 3> toward_eye{-0.8090169943749475 * 0.9358968236779348,
                                         0.35227423327508994,
                                         0.587785252292473 * 0.9358968236779348};
  cam.eye = {centre[0] + toward_eye[0] * distance, centre[1] + toward_eye[1] * distance,
             centre[2] + toward_eye[2] * distance};
  cam.target = centre;
  cam.up = {0.0, 1.0, 0.0};
  cam.near = 0.1;
  // far is set 100 past the eye's distance to the centre.
  cam.far = 100.0 + distance;

  // The car as a race stages it, on its own at the origin, straight wheels,
  // standing still: the scene sequence with everything but the car left out.
  const RaceView tile_view = race_view(cam, 1.0, RaceFollow{});
  RacerCarProps car = racer_car_props(frame.renderer, initial_prop_block(), parts);
  RaceSceneProps scene;
  scene.car = &car;
  const RaceSceneDraw layers =
      stage_race_scene(frame.renderer, {.paint = paint}, tile_view, RaceLook{}, scene,
                       {.world = true, .phase_marks = true});
  std::vector<const renderer::Prop*> draw;
  layers.append_to(draw, tile_view.viewer);
  auto image = frame.render(draw, "menu-art.car-tile");
  if (!image.ok()) return Err{image.error()};
  return std::optional<RgbaImage>(std::move(*image));
}

namespace {

std::string shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

MenuArt MenuArt::render(const std::vector<std::string>& card_names) {
  const auto t0 = app_now();
  MenuArt art;
  const fs::path dir = menu_art_cache_dir();
  const std::optional<std::string> refused = menu_art_prepare_dir(dir);
  if (refused) {
    std::fprintf(stderr, "menu art: cache folder %s refused: %s\n", escaped(dir.string()).c_str(),
                 refused->c_str());
  }
  // The tiles that are not cached render one after the other on one device.
  const render_gpu::headless::DeviceReuse one_device;
  for (const MenuArtTile& tile : menu_art_tiles(card_names)) {
    // Only the file name is taken from menu_art_cache_path, and it is joined to the `dir` already
    // prepared above, so the folder is resolved once per render.
    const fs::path path = dir / menu_art_cache_path(tile.key).filename();
    // When the folder was refused, the cache is neither read nor written and every tile renders.
    if (!refused) {
      if (auto cached = menu_art_load_cached(path)) {
        art.tiles[tile.label] = std::make_shared<const RgbaImage>(std::move(*cached));
        continue;
      }
    }
    auto made =
        tile.map_index ? render_map_tile(*tile.map_index) : render_car_tile(*tile.car_index);
    if (!made.ok()) {
      std::fprintf(stderr, "menu art: %s: %s \u2014 silhouette\n", tile.label.c_str(),
                   made.error().c_str());
      continue;
    }
    if (!made->has_value()) {
      std::fprintf(stderr, "menu art: %s: no GPU adapter \u2014 silhouette\n", tile.label.c_str());
      continue;
    }
    if (!refused) {
      if (auto why = menu_art_store(path, **made)) {
        std::fprintf(stderr, "menu art: cache write %s failed: %s\n",
                     escaped(path.string()).c_str(), why->c_str());
      }
    }
    // The tile is kept in memory even when the cache write above failed.
    art.tiles[tile.label] = std::make_shared<const RgbaImage>(std::move(**made));
  }
  const double ms = std::chrono::duration<double, std::milli>(app_now() - t0).count();
  std::fprintf(stderr, "menu art: %zu tile(s) ready in %s ms\n", art.tiles.size(),
               shortest(ms).c_str());
  return art;
}

std::shared_ptr<const MenuArt> MenuArt::shared(const std::vector<std::string>& card_names) {
  struct Made {
    std::vector<std::string> card_names;
    std::shared_ptr<const MenuArt> art;
  };
  // The render runs while the lock is held, so concurrent callers wait and then share one MenuArt.
  // The card lists are compared in order, so the same names in a different order count as a
  // change.
  static std::mutex lock;
  static Made made;
  std::lock_guard hold(lock);
  if (!made.art || made.card_names != card_names) {
    made.art = std::make_shared<const MenuArt>(render(card_names));
    made.card_names = card_names;
  }
  return made.art;
}

}  // namespace app
