/*
 * Compares what the match remembered of a racer before its step with that step's report, and
 * pushes one event per change it sees, all tagged with the racer's entity number. RacerBefore::of
 * takes the snapshot before stepping, derive_racer_events runs after it, and the caller keeps the
 * previous report and sliding flag between steps.
 */
#include "sim/race_events.h"

#include <cmath>
#include <utility>
#include <variant>

namespace skorv_racer_sim::race {

using skorv3d_gameplay::event::EventSink;
using skorv3d_gameplay::event::Payload;
using skorv3d_gameplay::event::SimEvent;

RacerBefore RacerBefore::of(const racer::RacerSim& racer) {
  return RacerBefore{racer.car, racer.heat.level, racer.heat.cops.size()};
}

void derive_racer_events(EventSink& sink, std::size_t racer_index, const RacerBefore& before,
                         const racer::StepReport& report, std::uint8_t was_sliding,
                         const racer::StepReport* previous, std::size_t active_cops_after) {
  // Racers are entities 1 and 2; the match pushes its lifecycle events as entity 0.
  const std::uint64_t entity = static_cast<std::uint64_t>(racer_index) + 1;
  const auto push = [&](SimEvent::Kind kind, Payload payload = {}) {
    sink.push(kind, std::move(payload), entity);
  };

  if (before.car.gear != report.gear)
    push(SimEvent::GearShift, Payload(std::in_place_type<std::uint8_t>, report.gear));

  const bool burning_before = before.car.nitro_time > 0.0;
  // When the previous report already showed no burn, its end was told then: a frozen racer with
  // nitro_time left over would otherwise push BoostEnded on every step.
  const bool end_already_told = previous != nullptr && !previous->nitro_burning;
  if (report.nitro_burning && !burning_before) {
    push(SimEvent::BoostStarted);
  } else if (!report.nitro_burning && burning_before && !end_already_told) {
    push(SimEvent::BoostEnded);
  }

  // The caller stores only 0 or 1 here, so each branch fires on a change of the flag.
  if (report.sliding && was_sliding == 0) {
    push(SimEvent::DriftStarted);
  } else if (!report.sliding && was_sliding == 1) {
    push(SimEvent::DriftEnded);
  }

  if (before.heat != report.heat) {
    push(SimEvent::HeatChanged,
         Payload(std::in_place_type<std::uint32_t>, static_cast<std::uint32_t>(report.heat)));
  }
  if (report.hit) push(SimEvent::Collision, Payload(std::in_place_type<double>, report.speed));
  if (!before.car.grounded && !report.airborne) {
    // The payload is the vertical speed from before the step, the speed the car came down at.
    push(SimEvent::Landed, Payload(std::in_place_type<double>, std::fabs(before.car.vy)));
  }
  for (std::uint32_t i = 0; i < report.takedowns; ++i) push(SimEvent::Takedown);

  // Only the net change counts: before 1 and after 3 pushes two CopSpawned, before 3 and after 1
  // two CopRemoved, and equal counts push nothing.
  if (active_cops_after > before.active_cops) {
    for (std::size_t i = before.active_cops; i < active_cops_after; ++i) {
      push(SimEvent::CopSpawned);
    }
  } else {
    for (std::size_t i = active_cops_after; i < before.active_cops; ++i) {
      push(SimEvent::CopRemoved);
    }
  }
}

}  // namespace skorv_racer_sim::race
