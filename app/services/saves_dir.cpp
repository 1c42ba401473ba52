#include "services/saves_dir.h"

#include <cstdlib>
#include <system_error>

#ifndef SKORV_SOURCE_SAVES_DIR
#define SKORV_SOURCE_SAVES_DIR "saves"
#endif

namespace app::resources {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool non_empty(const std::optional<std::string>& v) {
  return v.has_value() && !v->empty();
}

// A bundle keeps its executable in Contents/MacOS beside Contents/Resources.
bool runs_from_bundle(const std::optional<fs::path>& exe) {
  if (!exe.has_value()) return false;
  const fs::path resources = exe->parent_path().parent_path() / "Resources";
  std::error_code ec;
  return fs::is_directory(resources, ec);
}

}  // namespace

fs::path saves_dir_from(const SavesLookup& lookup) {
  if (non_empty(lookup.assets)) return fs::path(*lookup.assets) / "saves";
  if (runs_from_bundle(lookup.exe)) {
    const fs::path base = non_empty(lookup.home)
                              ? fs::path(*lookup.home) / "Library" / "Application Support"
                              : lookup.temp_dir;
    return base / "Skorv Racer" / "saves";
  }
  // A relative XDG_DATA_HOME is to be ignored; a relative HOME would move with
  // the working folder, so neither counts as usable.
  if (non_empty(lookup.xdg_data_home) && fs::path(*lookup.xdg_data_home).is_absolute())
    return fs::path(*lookup.xdg_data_home) / "skorv-racer" / "saves";
  if (non_empty(lookup.home) && fs::path(*lookup.home).is_absolute())
    return fs::path(*lookup.home) / ".local" / "share" / "skorv-racer" / "saves";
  return lookup.build_saves;
}

SavesLookup current_saves_lookup() {
  SavesLookup lookup;
  lookup.assets = env_var("SKORV_RACER_ASSETS");
  lookup.home = env_var("HOME");
  lookup.xdg_data_home = env_var("XDG_DATA_HOME");
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) lookup.exe = exe;
  const fs::path temp = fs::temp_directory_path(ec);
  lookup.temp_dir = ec ? fs::path("/tmp") : temp;
  lookup.build_saves = fs::path(SKORV_SOURCE_SAVES_DIR);
  return lookup;
}

fs::path saves_dir() {
  return saves_dir_from(current_saves_lookup());
}

}  // namespace app::resources
