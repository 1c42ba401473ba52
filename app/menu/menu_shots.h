#pragma once
// Every menu screen rendered headless from a fixed view, through the same
// panel, style and CRT composite as the live menu: the pictures that pin the
// menu's look.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "menu/menu_art.h"
#include "menu/menu_flow.h"

namespace app {

struct NamedMenuView {
  std::string name;  // "title", "map", ..., the file is "menu-{name}.png"
  FlowView view;
};

// The eight views in file order, built by the flow from fixed selections and
// the given car names (copied).
std::vector<NamedMenuView> menu_shot_views_for(const std::vector<std::string>& car_names);

struct MenuShotJob {
  std::string path;
  FlowView view;
};

struct MenuShotOutcome {
  enum class Kind { NoAdapter, Written, Failed };
  Kind kind = Kind::Failed;
  std::vector<std::string> paths;  // Written: every file, in order
  std::string error;               // Failed: the reason, for the FAIL line
};

// Renders and writes every view at width x height pixels (one pixel per
// point), reading the look flags as they stand. Stops at the first failure;
// files written before it stay.
MenuShotOutcome render_menu_views_sized(const std::vector<MenuShotJob>& jobs, uint32_t width,
                                        uint32_t height);

}  // namespace app
