#pragma once
// The command-line flags of the menu's television look; the settings
// themselves live in services/look_flags.h.
#include <optional>
#include <string_view>

#include "cli/args.h"
#include "services/look_flags.h"

namespace skorv_racer {

// Whether the arguments after the program path may open the menu: only
// "--tv", "--no-crt", "--crt-fat", "--fullscreen", and the valued "--take",
// "--take-out", "--take-fps", "--take-size", "--crt-bezel", "--crt-curve"
// whose next argument is skipped unchecked.
bool menu_only_flags(const Args& args);

// Writes CRT_ON, CRT_FAT, CRT_BEZEL, CRT_CURVE and STATIC_FRAME from the whole
// list on every call, and MENU_CLOCK when "--clock" has a valid value.
void apply_menu_tv_flags(const Args& args);

// A whole decimal floating-point text (optional sign, digits with an optional
// point, optional exponent; or inf, infinity, nan in any case) taken to the
// nearest float; anything else is nothing.
std::optional<float> parse_f32(std::string_view text);

}  // namespace skorv_racer
