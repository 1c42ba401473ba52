#pragma once
// The race HUD shots: the one-player overlay, the split-screen overlay and the
// full view map drawn headless into one PNG each, without a 3D scene behind.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/args.h"
#include "contract/result.h"
#include "hud/couch_overlay.h"
#include "hud/racer_overlay.h"

namespace skorv_racer {

// Doors "--racer-ui-shot", "--couch-racer-ui-shot" and "--view-map-ui-shot":
// each prints its result line and returns the exit status.
int run_racer_ui_shot(const Args& args);
int run_couch_racer_ui_shot(const Args& args);
int run_view_map_ui_shot(const Args& args);

// The shot size of a "--res" value: a valid N clamped to 320..4096, else 900.
std::uint32_t hud_shot_size(const std::optional<std::string>& res);

// The "--count" value: a decimal number with optional sign, fraction and
// exponent, "inf" and "NaN" included; anything else is none.
std::optional<double> parse_countdown(const std::string& text);

// The countdown toast of second S: "3", "2", "1" or "GO!" by ceil(S).
std::string countdown_toast(double seconds);

}  // namespace skorv_racer

namespace app {

// The canned models of the shots.
RacerOverlayModel canned_racer_model(bool rear, bool win, std::optional<double> countdown);
CouchRacerOverlayModel canned_couch_model();
// The view-map shot's model for a preset index (clamped to the last preset);
// with `paused` the race is driven 8 s at full throttle first.
RacerOverlayModel view_map_shot_model(std::size_t map_index, bool paused);

// What a shot came to: written (true), no GPU adapter (false), or an error.
using ShotResult = skorv3d_contract::Result<bool>;

ShotResult render_racer_ui_shot(const std::string& out, std::uint32_t size, bool rear, bool win,
                                std::optional<double> countdown);
ShotResult render_couch_racer_ui_shot(const std::string& out, std::uint32_t size);
// `size` is the requested one; the shot clamps it to 320..4096.
ShotResult render_view_map_ui_shot(const std::string& out, std::uint32_t size,
                                   std::size_t map_index, bool paused);

}  // namespace app
