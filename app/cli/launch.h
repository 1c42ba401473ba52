#pragma once
// Opening the game's window from a door: the take read with the arguments,
// waiting until a door arms it, and the one step that arms it and runs the
// window in a launch kind.
#include <cstdint>
#include <optional>

#include "shell/app_run.h"
#include "take/take_script.h"

namespace skorv_racer {

// The take of "--take", read and checked, until a door arms it.
using PendingTake = std::optional<app::PreparedTake>;

// Opens the window in the launch `kind`: arms the take first, when there is
// one, so that its armed line is printed only for a take that runs; a take
// that cannot be armed gets its FAIL line and status 1.
int launch(std::uint32_t kind, app::LaunchPayload payload, PendingTake& take);

}  // namespace skorv_racer
