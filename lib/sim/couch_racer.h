#pragma once
// The couch race: two racers on one map from one seed, so both start at the
// same point with the same goal, and the phase machine that decides who won.
// It is the racer state of every two-racer match: the split-screen race of two
// players and the race of one player against the computer rival, which drives
// racer 1. The racers never interact; each has its own car, cops, obstacles,
// score and run.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "sim/map_spec.h"
#include "sim/racer.h"

namespace skorv_racer_sim::road {
class AuthoredGraph;
}

namespace skorv_racer_sim::couch_racer {

using racer::GroundVehicleTuning;
using racer::RacerInput;
using racer::RacerSim;
using racer::StepReport;

// Seconds the race stays frozen on the winner before the summary.
inline constexpr double WON_SECONDS = 2.0;

struct CouchPhase {
  enum Kind : std::uint8_t { Racing = 0, Won = 1, Summary = 2 };
  Kind kind = Racing;
  std::uint8_t winner = 0;  // the winning racer's index; meaningful in Won only

  static constexpr CouchPhase racing() { return {Racing, 0}; }
  static constexpr CouchPhase won(std::uint8_t w) { return {Won, w}; }
  static constexpr CouchPhase summary() { return {Summary, 0}; }

  // "Racing", "Won(0)", "Won(1)" or "Summary", as the live trace prints it.
  std::string debug_text() const;

  bool operator==(const CouchPhase&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CouchPhase& phase);

// The map a race on an authored drawing reports: the plain desert highway.
road::MapSpec authored_default_map();

struct CouchRacer {
  // Racer 0 is player 1, racer 1 is player 2 or the rival.
  std::array<RacerSim, 2> racers;
  // The map the race was built for (the desert default for a drawing).
  road::MapSpec map;
  // Each racer's report from the last Racing step; absent in a new race.
  std::array<std::optional<StepReport>, 2> reports;
  std::uint64_t seed = 0;  // both racers were built from it
  // The compiled drawing of a race on an authored map; null otherwise.
  std::shared_ptr<const road::AuthoredGraph> graph;
  double phase_timer = 0.0;            // seconds left in Won; 0 otherwise
  std::optional<std::uint8_t> winner;  // kept through Won and Summary; absent in a draw
  CouchPhase phase;

  // Two identical racers on a map preset (the race's "new").
  static CouchRacer create(std::uint64_t seed, const road::MapSpec& map);
  // Two identical racers on a shared authored graph; the race reports the
  // desert default as its map. A null graph ends the program.
  static CouchRacer new_authored(std::uint64_t seed,
                                 std::shared_ptr<const road::AuthoredGraph> graph);

  // Both racers re-goaled from the seed; phase, reports and winner stay.
  CouchRacer with_goal_seed(std::uint64_t goal_seed) &&;

  // One step of the phase machine (a negative or NaN step counts as 0). In
  // the Racing phase both racers advance, racer 0 first, and a victory ends
  // the race (racer 0 is examined first, so it wins a tie); in Won and
  // Summary nothing moves and the last Racing step's reports come back.
  std::array<StepReport, 2> step(const std::array<RacerInput, 2>& inputs,
                                 const GroundVehicleTuning& tuning, double dt);

 private:
  CouchRacer(std::uint64_t seed, const road::MapSpec& map);
};

}  // namespace skorv_racer_sim::couch_racer
