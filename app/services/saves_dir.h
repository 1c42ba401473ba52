#pragma once
// Where the game keeps its saves.
#include <filesystem>
#include <optional>
#include <string>

namespace app::resources {

// What the saves folder is chosen from; each variable is absent when unset.
struct SavesLookup {
  std::optional<std::string> assets;         // SKORV_RACER_ASSETS
  std::optional<std::string> home;           // HOME
  std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
  std::optional<std::filesystem::path> exe;  // the running executable
  std::filesystem::path temp_dir;            // the system's temporary folder
  std::filesystem::path build_saves;         // the source tree's "saves" folder
};

// A folder variable (HOME, XDG_DATA_HOME, XDG_CACHE_HOME) counts only when
// it holds an absolute path: an empty or relative one would move with the
// working folder, so it is taken as unset.
std::optional<std::filesystem::path> absolute_folder(const std::optional<std::string>& value);

// A per-user base folder: `xdg` (an XDG_*_HOME variable) when usable, else
// HOME joined with `home_default` (".local/share", ".cache") when HOME is
// usable; nothing when neither is. The saves folder and the menu art cache
// both choose their place by this one rule.
std::optional<std::filesystem::path> user_base_folder(const std::optional<std::string>& xdg,
                                                      const std::optional<std::string>& home,
                                                      const std::filesystem::path& home_default);

// The value of an environment variable, absent when unset.
std::optional<std::string> env_var(const char* name);

// First match wins:
// 1. SKORV_RACER_ASSETS, not empty: that path joined with "saves".
// 2. Run from an application bundle (the executable folder's parent holds a
//    "Resources" folder): HOME/Library/Application Support (the temporary
//    folder without a usable HOME), then "Skorv Racer/saves".
// 3. The user's data folder (XDG_DATA_HOME, else HOME/.local/share), then
//    "skorv-racer/saves", so that a binary run from anywhere finds the same
//    folder; only when neither variable is usable the source tree's "saves"
//    folder.
std::filesystem::path saves_dir_from(const SavesLookup& lookup);

// The lookup of this process: its environment and executable.
SavesLookup current_saves_lookup();

// The saves folder of this process; neither created nor tested here.
std::filesystem::path saves_dir();

}  // namespace app::resources
