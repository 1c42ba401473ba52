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

// First match wins:
// 1. SKORV_RACER_ASSETS, not empty: that path joined with "saves".
// 2. Run from an application bundle (the executable folder's parent holds a
//    "Resources" folder): HOME/Library/Application Support (the temporary
//    folder without HOME), then "Skorv Racer/saves".
// 3. XDG_DATA_HOME (absolute) or HOME/.local/share, then "skorv-racer/saves",
//    so that a binary run from anywhere finds the same folder; only when
//    neither variable is usable the source tree's "saves" folder.
std::filesystem::path saves_dir_from(const SavesLookup& lookup);

// The lookup of this process: its environment and executable.
SavesLookup current_saves_lookup();

// The saves folder of this process; neither created nor tested here.
std::filesystem::path saves_dir();

}  // namespace app::resources
