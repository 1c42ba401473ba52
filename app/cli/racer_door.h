#pragma once
#include <cstdint>
#include <optional>

#include "cli/args.h"
#include "shell/app_run.h"
#include "take/take_script.h"

namespace skorv_racer {

// The take of "--take", read and checked, until a door arms it.
using PendingTake = std::optional<app::PreparedTake>;

// Opens the window in the launch `kind`: arms the take first, when there is
// one, so that its armed line is printed only for a take that runs; a take
// that cannot be armed gets its FAIL line and status 1.
int launch(std::uint32_t kind, app::LaunchPayload payload, PendingTake& take);

// "--racer" [--map-file PATH] [--map N]: the one-player racer on a drawn map
// or a preset. An unreadable drawing ends with status 2, one that does not
// compile with status 1, both before any window opens.
int run_racer_door(const Args& args, PendingTake& take);

// "--racer-vs" [--map N]: the couch race of two players on a preset.
int run_couch_door(const Args& args, PendingTake& take);

// Largest map drawing read; anything longer is refused unread.
inline constexpr std::uint64_t MAP_FILE_MAX_BYTES = 16u << 20;

}  // namespace skorv_racer
