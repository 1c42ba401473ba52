// The tile list, the cache's names and folder rules, and the cache files'
// safety: private folder, whole files by rename, never through a link.
#include "menu/menu_art.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "render/png.h"

namespace app {
namespace menu_art_test {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/skorv-menu-art-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Sets or clears an environment variable for one test.
struct EnvVar {
  std::string name;
  std::optional<std::string> old;
  EnvVar(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~EnvVar() {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

render_gpu::RgbaImage tile(uint32_t side, uint8_t shade) {
  render_gpu::RgbaImage image;
  image.width = side;
  image.height = side;
  image.pixels.assign(static_cast<std::size_t>(side) * side * 4, shade);
  return image;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MenuArtTiles, TenLabelsAndKeysInOrder) {
  const auto tiles = menu_art_tiles({"standard", "muscle", "dune", "phantom", "hornet"});
  std::vector<std::string> labels, keys;
  for (const auto& t : tiles) {
    labels.push_back(t.label);
    keys.push_back(t.key);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"map:PLANET EARTH (NEO VEGAS)", "map:DESERT HIGHWAY",
                                              "map:CANYON FORKS", "map:CITY", "map:SKORV CITY",
                                              "veh:standard", "veh:muscle", "veh:dune",
                                              "veh:phantom", "veh:hornet"}));
  EXPECT_EQ(keys[0], "v7|384|map:PLANET EARTH (NEO VEGAS)|road:3");
  EXPECT_EQ(keys[1], "v7|384|map:DESERT HIGHWAY|road:0");
  EXPECT_EQ(keys[5], "v7|384|veh:standard|preset");
  EXPECT_EQ(tiles[4].map_index, 3u);
  EXPECT_EQ(tiles[9].car_index, 4u);
}

TEST(MenuArtTiles, EveryCarTileHoldsTheWholeCar) {
  for (std::size_t car = 0; car < 5; ++car) {
    auto tile = render_car_tile(car);
    ASSERT_TRUE(tile.ok()) << tile.error();
    if (!tile->has_value()) GTEST_SKIP() << "no GPU adapter";
    const render_gpu::RgbaImage& image = **tile;
    if (const char* out = std::getenv("SKORV_TEST_OUT_DIR")) {
      fs::create_directories(out);
      (void)render_gpu::headless::save_png(
          image, fs::path(out) / ("menu_car_tile_" + std::to_string(car) + ".png"));
    }
    ASSERT_EQ(image.width, kMenuArtTileSize);
    ASSERT_EQ(image.height, kMenuArtTileSize);
    // The backdrop is the corner's colour; a car pixel is anything else.
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      return &image.pixels[(std::size_t{y} * image.width + x) * 4];
    };
    const std::uint8_t* back = at(0, 0);
    const auto is_car = [&](std::uint32_t x, std::uint32_t y) {
      const std::uint8_t* p = at(x, y);
      int d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(p[k]) - int(back[k])));
      return d > 6;
    };
    int car_pixels = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) car_pixels += is_car(x, y);
    }
    EXPECT_GT(car_pixels, 384 * 384 / 12) << car;  // the car fills a good share
    const std::uint32_t last = kMenuArtTileSize - 1;
    int on_edge = 0;
    for (std::uint32_t i = 0; i <= last; ++i) {
      on_edge += is_car(0, i) + is_car(last, i) + is_car(i, 0) + is_car(i, last);
    }
    EXPECT_EQ(on_edge, 0) << "car " << car << " touches its tile's edge";
  }
}

TEST(MenuArtTiles, NamesThatAreNoCarGiveNoTile) {
  const auto tiles = menu_art_tiles({"dune", "STANDARD", "unicycle"});
  ASSERT_EQ(tiles.size(), 6u);
  EXPECT_EQ(tiles[5].label, "veh:dune");
  EXPECT_EQ(tiles[5].car_index, 2u);
}

TEST(MenuArtCache, Fnv1aAndFileNames) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  EnvVar xdg("XDG_CACHE_HOME", "/cache-root");
  char want[32];
  std::snprintf(want, sizeof want, "%016llx.png",
                static_cast<unsigned long long>(fnv1a64("v7|384|veh:standard|preset")));
  EXPECT_EQ(menu_art_cache_path("v7|384|veh:standard|preset"),
            fs::path("/cache-root/skorv-racer-menu-art") / want);
  // Leading zeros are kept: 16 digits whatever the hash.
  EXPECT_EQ(menu_art_cache_path("x").filename().string().size(), 20u);
}

TEST(MenuArtCache, RootFromTheEnvironment) {
  // A shared folder: the name carries the user, so no one can squat it.
  const fs::path in_temp = "/var/tmp/skorv-racer-menu-art-" + std::to_string(::geteuid());
  struct Case {
    const char* xdg;
    const char* home;
    fs::path want;
  };
  // An empty or relative HOME counts as unset, as it does for the saves
  // folder: the cache never lands under the working folder.
  const Case cases[] = {
      {"/x/cache", "/home/p", "/x/cache/skorv-racer-menu-art"},
      {"relative/cache", "/home/p", "/home/p/.cache/skorv-racer-menu-art"},
      {"", "/home/q", "/home/q/.cache/skorv-racer-menu-art"},
      {nullptr, nullptr, in_temp},
      {nullptr, "", in_temp},
      {nullptr, "relative/home", in_temp},
      {"", ".", in_temp},
      {"relative/cache", "relative/home", in_temp},
  };
  EnvVar tmp("TMPDIR", "/var/tmp");
  for (const Case& c : cases) {
    EnvVar xdg("XDG_CACHE_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(menu_art_cache_dir(), c.want)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(MenuArtCache, TheFolderIsMadePrivate) {
  TempDir tmp;
  const fs::path dir = tmp.path / "deep" / "skorv-racer-menu-art";
  EXPECT_EQ(menu_art_prepare_dir(dir), std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An existing folder of ours left open to others is closed again.
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(menu_art_prepare_dir(dir), std::nullopt);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(MenuArtCache, ALinkOrAFileIsRefusedAsTheFolder) {
  TempDir tmp;
  const fs::path elsewhere = tmp.path / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path link = tmp.path / "linked";
  fs::create_directory_symlink(elsewhere, link);
  EXPECT_EQ(menu_art_prepare_dir(link), "it is a symbolic link");
  const fs::path file = tmp.path / "file";
  std::ofstream(file) << "x";
  EXPECT_EQ(menu_art_prepare_dir(file), "it is not a folder");
}

TEST(MenuArtCache, StoreAndLoadWholeTiles) {
  TempDir tmp;
  const fs::path path = tmp.path / "t.png";
  EXPECT_FALSE(menu_art_load_cached(path).has_value());  // missing
  ASSERT_EQ(menu_art_store(path, tile(384, 77)), std::nullopt);
  const auto back = menu_art_load_cached(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, tile(384, 77).pixels);
  // Only the final file remains: the temporary one was renamed into place.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path)) ++files;
  EXPECT_EQ(files, 1u);
  // Another size, or a torn file, counts as absent.
  ASSERT_EQ(menu_art_store(path, tile(256, 9)), std::nullopt);
  EXPECT_FALSE(menu_art_load_cached(path).has_value());
  std::ofstream(path, std::ios::binary) << slurp(path).substr(0, 100);
  EXPECT_FALSE(menu_art_load_cached(path).has_value());
}

TEST(MenuArtCache, APlantedLinkIsReplacedNeverFollowed) {
  TempDir tmp;
  const fs::path victim = tmp.path / "victim.txt";
  std::ofstream(victim) << "precious";
  const fs::path path = tmp.path / "tile.png";
  fs::create_symlink(victim, path);
  // A link is not read as a tile, even when it points at a good one.
  const fs::path good = tmp.path / "good.png";
  ASSERT_EQ(menu_art_store(good, tile(384, 1)), std::nullopt);
  const fs::path good_link = tmp.path / "good-link.png";
  fs::create_symlink(good, good_link);
  EXPECT_FALSE(menu_art_load_cached(good_link).has_value());

  ASSERT_EQ(menu_art_store(path, tile(384, 5)), std::nullopt);
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));
  EXPECT_TRUE(menu_art_load_cached(path));
}

}  // namespace menu_art_test
}  // namespace app
