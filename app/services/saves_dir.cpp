/*
 * Chooses the folder the game keeps its saves in. current_saves_lookup gathers the inputs from
 * this process (environment variables, the executable's path read from /proc/self/exe, the
 * temporary folder), saves_dir_from applies the first-match rule to them, and saves_dir joins the
 * two.
 */
#include "services/saves_dir.h"

#include <cstdlib>
#include <system_error>

#ifndef SKORV_SOURCE_SAVES_DIR
// The fallback when the build does not define it: a relative path, so it moves with the working
// folder.
#define SKORV_SOURCE_SAVES_DIR "saves"
#endif

namespace app::resources {
namespace {

namespace fs = std::filesystem;

// An unset variable and an empty one are treated alike.
bool non_empty(const std::optional<std::string>& v) {
  return v.has_value() && !v->empty();
}

// A bundle keeps its executable in Contents/MacOS beside Contents/Resources.
bool runs_from_bundle(const std::optional<fs::path>& exe) {
  if (!exe.has_value()) return false;
  // For /A.app/Contents/MacOS/game the two parent_path calls give /A.app/Contents, so
  // /A.app/Contents/Resources is tested; a failed test counts as no bundle.
  const fs::path resources = exe->parent_path().parent_path() / "Resources";
  std::error_code ec;
  return fs::is_directory(resources, ec);
}

}  // namespace

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> absolute_folder(const std::optional<std::string>& value) {
  if (!non_empty(value) || !fs::path(*value).is_absolute()) return std::nullopt;
  return fs::path(*value);
}

std::optional<fs::path> user_base_folder(const std::optional<std::string>& xdg,
                                         const std::optional<std::string>& home,
                                         const fs::path& home_default) {
  if (auto base = absolute_folder(xdg)) return base;
  // With HOME=/home/u and ".local/share" this gives /home/u/.local/share.
  if (auto base = absolute_folder(home)) return *base / home_default;
  return std::nullopt;
}

fs::path saves_dir_from(const SavesLookup& lookup) {
  if (non_empty(lookup.assets)) return fs::path(*lookup.assets) / "saves";
  if (runs_from_bundle(lookup.exe)) {
    const auto home = absolute_folder(lookup.home);
    const fs::path base = home ? *home / "Library" / "Application Support" : lookup.temp_dir;
    return base / "Skorv Racer" / "saves";
  }
  if (auto data = user_base_folder(lookup.xdg_data_home, lookup.home, fs::path(".local") / "share"))
    return *data / "skorv-racer" / "saves";
  return lookup.build_saves;
}

SavesLookup current_saves_lookup() {
  SavesLookup lookup;
  lookup.assets = env_var("SKORV_RACER_ASSETS");
  lookup.home = env_var("HOME");
  lookup.xdg_data_home = env_var("XDG_DATA_HOME");
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, exe stays absent and the bundle rule never matches.
  if (!ec) lookup.exe = exe;
  const fs::path temp = fs::temp_directory_path(ec);
  // A failed lookup falls back to /tmp.
  lookup.temp_dir = ec ? fs::path("/tmp") : temp;
  lookup.build_saves = fs::path(SKORV_SOURCE_SAVES_DIR);
  return lookup;
}

fs::path saves_dir() {
  return saves_dir_from(current_saves_lookup());
}

}  // namespace app::resources
