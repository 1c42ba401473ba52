/*
 * Consumes any pending take by arming it, then runs the window in the launch kind.
 */
#include "cli/launch.h"

#include <utility>

#include "cli/result_line.h"

namespace skorv_racer {

int launch(std::uint32_t kind, app::LaunchPayload payload, PendingTake& take) {
  if (take) {
    const auto armed = app::arm_take(std::move(*take));
    // The take is cleared even when arming fails.
    take.reset();
    if (!armed) return result_fail(armed.error());
  }
  return app::run_with(kind, std::move(payload));
}

}  // namespace skorv_racer
