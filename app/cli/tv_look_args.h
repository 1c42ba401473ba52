#pragma once
// The command-line flags of the menu's television look; the settings
// themselves live in services/look_flags.h.
#include <optional>
#include <string>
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

// The latest menu clock a shot may be drawn at, in seconds. The clock is the
// time since the menu began (the live menu never shows less than 0.001), and
// a float still steps through the static's 24 frames a second a day in.
inline constexpr float MAX_SHOT_CLOCK = 86400.0f;

// The usage error of a "--clock" value that is a number but not one the
// menu's clock can be: not finite, below 0 or past MAX_SHOT_CLOCK. Nothing
// when the value is fine, absent or no number at all (then the clock stays).
std::optional<std::string> menu_clock_problem(const Args& args);

// A whole decimal floating-point text (optional sign, digits with an optional
// point, optional exponent; or inf, infinity, nan in any case) taken to the
// nearest float; anything else is nothing.
std::optional<float> parse_f32(std::string_view text);

}  // namespace skorv_racer
