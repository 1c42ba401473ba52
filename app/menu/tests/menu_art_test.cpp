// The tile list, the cache's names and folder rules, and the cache files'
// safety: private folder, whole files by rename, never through a link.
#include "menu/menu_art.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// The car presets in order, as their tiles' reference files name them.
constexpr const char* kCarTileNames[] = {"standard", "muscle", "dune", "phantom", "hornet"};
std::string car_tile_file(const char* car) {
  return "menu_car_tile_" + std::string(car) + ".png";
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
  EXPECT_EQ(keys[0], "v10|384|map:PLANET EARTH (NEO VEGAS)|road:3");
  EXPECT_EQ(keys[1], "v10|384|map:DESERT HIGHWAY|road:0");
  EXPECT_EQ(keys[5], "v10|384|veh:standard|preset");
  EXPECT_EQ(tiles[4].map_index, 3u);
  EXPECT_EQ(tiles[9].car_index, 4u);
}

// The reference tiles: the map tiles' frames beside the race picture's other
// references, the car tiles' here.
std::vector<fs::path> reference_tiles() {
  const fs::path here = SKORV_TEST_DATA_DIR;
  const fs::path scene = here.parent_path().parent_path().parent_path() / "scene/tests/data";
  std::vector<fs::path> out;
  for (const char* map : {"desert_highway", "canyon_forks", "city", "skorv_city"}) {
    out.push_back(scene / ("menu_tile_" + std::string(map) + ".png"));
  }
  for (const char* car : kCarTileNames) out.push_back(here / car_tile_file(car));
  return out;
}

// How far a tile may drift from its reference: drivers may round a few edge
// pixels differently, never move what is in the picture.
::testing::AssertionResult close_to_reference(const render_gpu::RgbaImage& got,
                                              const render_gpu::RgbaImage& want) {
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height;
  }
  std::size_t far = 0;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < got.pixels.size(); i += 4) {
    int worst = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      const int d = std::abs(int{got.pixels[i + c]} - int{want.pixels[i + c]});
      worst = std::max(worst, d);
      total += static_cast<std::uint64_t>(d);
    }
    far += worst > 40;
  }
  const std::size_t pixels = got.pixels.size() / 4;
  const double mean = static_cast<double>(total) / static_cast<double>(got.pixels.size());
  if (far * 100 > pixels || mean > 2.0) {
    return ::testing::AssertionFailure()
           << far << " of " << pixels << " pixels differ by more than 40, mean " << mean;
  }
  return ::testing::AssertionSuccess();
}

TEST(MenuArtTiles, EveryCarTileHoldsTheWholeCarAndMatchesItsReference) {
  for (std::size_t car = 0; car < 5; ++car) {
    auto tile = render_car_tile(car);
    ASSERT_TRUE(tile.ok()) << tile.error();
    if (!tile->has_value()) GTEST_SKIP() << "no GPU adapter";
    const render_gpu::RgbaImage& image = **tile;
    const char* out_dir = std::getenv("SKORV_TEST_OUT_DIR");
    const fs::path out = fs::path(out_dir && *out_dir ? out_dir : SKORV_TEST_OUT_DIR) /
                         car_tile_file(kCarTileNames[car]);
    fs::create_directories(out.parent_path());
    ASSERT_TRUE(render_gpu::headless::save_png(image, out).ok());
    const auto want =
        render_gpu::headless::load_png_rgba(fs::path(SKORV_TEST_DATA_DIR) / out.filename());
    ASSERT_TRUE(want.ok()) << want.error() << " (the tile is at " << out << ")";
    EXPECT_TRUE(close_to_reference(image, *want))
        << out << ": a changed tile is a new reference and a new kMenuArtVersion";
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

// The versions the tile cache key has had, each beside the hash of the
// reference tiles it was raised for (FNV-1a of each reference's name and
// RGBA pixels, in reference_tiles() order). A change to what a tile draws
// changes a reference: the key's version must move with it, or a player who
// ran the build before keeps its tiles. Add a row, never edit one.
struct TileVersion {
  std::uint32_t version;
  std::uint64_t references;
};
constexpr TileVersion kTileVersions[] = {
    {8, 0xef9e903302d9ea3dull},   // the railed maps' rails moved
    {9, 0x37c5dc583da4b3b6ull},   // each obstacle shape kept to its pool's share; rails round bends
    {10, 0xfed97bf2b3d1a966ull},  // the drawn maps' dressing stands beyond their rails
};

TEST(MenuArtCache, TheKeysVersionMovesWithTheReferenceTiles) {
  std::string bytes;
  for (const fs::path& ref : reference_tiles()) {
    const auto image = render_gpu::headless::load_png_rgba(ref);
    ASSERT_TRUE(image.ok()) << ref << ": " << image.error();
    bytes += ref.filename().string();
    bytes.append(reinterpret_cast<const char*>(image->pixels.data()), image->pixels.size());
  }
  char hash[32];
  std::snprintf(hash, sizeof hash, "0x%016llxull", static_cast<unsigned long long>(fnv1a64(bytes)));
  const TileVersion& last = kTileVersions[std::size(kTileVersions) - 1];
  EXPECT_EQ(last.version, kMenuArtVersion) << "record the version beside the tiles' hash";
  EXPECT_EQ(fnv1a64(bytes), last.references)
      << "the reference tiles changed (their hash is " << hash
      << "): raise kMenuArtVersion and add a row with the new version and that hash";
  for (std::size_t i = 1; i < std::size(kTileVersions); ++i) {
    EXPECT_GT(kTileVersions[i].version, kTileVersions[i - 1].version) << i;
    EXPECT_NE(kTileVersions[i].references, kTileVersions[i - 1].references) << i;
  }
  // Every key carries the version.
  for (const MenuArtTile& t : menu_art_tiles({"standard"})) {
    EXPECT_EQ(t.key.rfind("v" + std::to_string(kMenuArtVersion) + "|", 0), 0u) << t.key;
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
