#pragma once
// What the live trace says about the couch race and the race against the
// rival.
#include <array>

#include "race/couch_step.h"
#include "render/live_runtime.h"
#include "trace/live_trace.h"

namespace app {

// "race_1p_rival" while the match holds a rival plan, else "race_2p".
const char* couch_trace_mode(const CouchPlay& play);

// The state object: map, phase, winner, countdown, paused, feedback,
// pad_slots, pilot_hint, goal_remaining, toasts and both racers in halves.
// The pilot hint asks a fresh rival plan (from racer 1's goal seed) what it
// would do with racer 1's car now, and throws the plan away, so tracing never
// changes the race.
trace::Json couch_trace_state(const CouchPlay& play,
                              const render_gpu::gameplay_adapter::LiveRuntime& runtime,
                              const std::array<bool, 2>& pad_slots);

}  // namespace app
