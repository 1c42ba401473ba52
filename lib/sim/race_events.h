#pragma once
// Turning one racer's step into simulation events: the match remembers a few
// things about each racer before it steps (its car, heat level and number of
// active cops) and compares them with the step's report afterwards.
#include <cstddef>
#include <cstdint>

#include "gameplay/car.h"
#include "gameplay/event.h"
#include "sim/racer.h"

namespace skorv_racer_sim::race {

// What the match remembers of a racer before stepping it.
struct RacerBefore {
  skorv3d_gameplay::car::CarState car;
  std::uint8_t heat = 1;        // heat level
  std::size_t active_cops = 0;  // cops chasing or waiting

  static RacerBefore of(const racer::RacerSim& racer);
};

// Pushes the events of racer i's step (entity i + 1) onto the sink, in this
// order: GearShift, BoostStarted or BoostEnded, DriftStarted or DriftEnded,
// HeatChanged, Collision, Landed, one Takedown per takedown, then one
// CopSpawned per cop gained or one CopRemoved per cop lost. was_sliding is
// the sliding flag of the racer's previous racing step, previous that step's
// report (null before the first one), active_cops_after the racer's active
// cops after this step.
//
// A racer whose run has ended stands frozen with whatever burn its car had
// left, and its reports no longer show a burn: its boost is told to have
// ended once, in the first step whose report stops showing it, not again in
// every frozen step after that.
void derive_racer_events(skorv3d_gameplay::event::EventSink& sink, std::size_t racer_index,
                         const RacerBefore& before, const racer::StepReport& report,
                         std::uint8_t was_sliding, const racer::StepReport* previous,
                         std::size_t active_cops_after);

}  // namespace skorv_racer_sim::race
