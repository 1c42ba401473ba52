#pragma once
// "--menu-ui-shot [DIR] [--res WxH] [--tv] [look flags]": every menu screen
// rendered headless to "{DIR}/menu-{name}.png".
#include "cli/args.h"

namespace skorv_racer {

// Where the shots go without a folder argument.
inline constexpr const char* kMenuShotDefaultDir = "target/menu-ui-shots";

// The shot size of "--res": each side clamped to 320..4096, 900 x 900
// without a valid value.
std::pair<std::uint32_t, std::uint32_t> menu_shot_size(const Args& args);

int run_menu_ui_shot(const Args& args);

}  // namespace skorv_racer
