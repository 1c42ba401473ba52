#pragma once
// What the live trace says about the one-player racer.
#include "race/racer_demo.h"
#include "trace/live_trace.h"

namespace app {

inline constexpr const char* RACER_TRACE_MODE = "racer_solo";

// {"countdown", "paused", "pos": [x, y, z], "run", "speed"}.
trace::Json racer_trace_state(const RacerPlay& play);

}  // namespace app
