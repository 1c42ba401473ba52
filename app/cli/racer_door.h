#pragma once
// The doors that open a race's window: the one-player racer and the couch
// race.
#include <cstdint>

#include "cli/args.h"
#include "cli/launch.h"

namespace skorv_racer {

// "--racer" [--map-file PATH] [--map N]: the one-player racer on a drawn map
// or a preset. An unreadable drawing ends with status 2, one that does not
// compile with status 1, both before any window opens.
int run_racer_door(const Args& args, PendingTake& take);

// "--racer-vs" [--map N]: the couch race of two players on a preset.
int run_couch_door(const Args& args, PendingTake& take);

// Largest map drawing read; anything longer is refused unread.
inline constexpr std::uint64_t MAP_FILE_MAX_BYTES = 16u << 20;

}  // namespace skorv_racer
