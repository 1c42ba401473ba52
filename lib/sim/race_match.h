#pragma once
// A running race built from a validated race profile: one racer alone, or a
// two-racer couch race, optionally with the computer rival driving racer 1.
// The match owns the racers, the profile, a start countdown, a step counter
// that time-stamps the race's events and the last lifecycle text it
// published. The couch mode drives it one match step per live tick.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/result.h"
#include "gameplay/event.h"
#include "sim/couch_racer.h"
#include "sim/race_spec.h"
#include "sim/racer.h"
#include "sim/rival.h"

namespace skorv_racer_sim::race {

using racer::RacerInput;
using racer::RacerSim;
using racer::StepReport;

// A countdown that falls below this is over: the residue of repeatedly
// subtracting 1/tick_rate must not cost a whole extra step.
inline constexpr double COUNTDOWN_SNAP = 1e-9;
// The countdown the couch mode gives its races.
inline constexpr double COUCH_COUNTDOWN = 3.0;

// The fatal texts of the match and of the couch mode's construction.
inline constexpr const char* REBUILD_FAILED = "validated race profile";
inline constexpr const char* PRESET_REFUSED = "a shipped map preset is a valid race profile";
inline constexpr const char* NOT_A_COUCH_DEMO = "the couch racer demo runs a couch profile";
inline constexpr const char* RIVAL_WITHOUT_COUCH =
    "couch profile: the rival race needs a couch profile";

// The racers of a match: one alone, or a couch race.
using RaceState = std::variant<RacerSim, couch_racer::CouchRacer>;

// What one match step hands back.
struct StepOutcome {
  std::vector<StepReport> reports;            // one per racer, in racer order
  skorv3d_gameplay::event::EventSink events;  // in the order they were derived
  bool restarted = false;                     // the step restarted the match
};

struct RaceMatch {
  RaceState state;
  // The goal seed last applied to the racers; absent until a caller supplies
  // one.
  std::optional<std::uint64_t> goal_seed;
  // Present only in the race against the rival; it drives racer 1.
  std::optional<racer::RivalPlan> rival;
  RaceSpec spec;  // rebuilds start from it
  // Each racer's report of its last racing step; all absent after a (re)build.
  std::vector<std::optional<StepReport>> reports;
  // Each racer's sliding flag of its last racing step (0 or 1).
  std::vector<std::uint8_t> was_sliding;
  std::string lifecycle;  // the last lifecycle text published
  // Match steps run so far, countdown steps included; a rebuild keeps it.
  std::uint64_t tick = 0;
  double countdown = 0.0;         // seconds of start countdown left
  double countdown_length = 0.0;  // the countdown a rebuild restores

  // Validates the profile and builds its racers (the match's "new"); a
  // refused profile comes back as its validation text.
  static skorv3d_contract::Result<RaceMatch> create(RaceSpec profile);

  // Rebuilds the racers from the stored profile, re-goals them (from the new
  // seed when one is given, else from the stored one), empties the reports
  // and restarts the countdown. tick, lifecycle and the profile stay.
  void rebuild(std::optional<std::uint64_t> new_goal_seed);
  // Re-goals the racers from goal_seed (when there is one) and gives the
  // rival a fresh plan from racer 0's goal seed.
  void apply_goal_seed();
  // Pushes a Lifecycle event when the status text changed.
  void publish_lifecycle(skorv3d_gameplay::event::EventSink& sink);
  // One match step of 1/tick_rate seconds. Each input's restart flag is that
  // player's wish to restart; player 2's input is ignored in a solo match and
  // replaced by the rival's while there is a rival plan.
  StepOutcome step(const RacerInput& player1, const RacerInput& player2);

  // The couch mode's map switch: the profile's map becomes the normalised
  // preset, without drawing, and the race is rebuilt for a new goal seed. A
  // preset that does not validate ends the program.
  void switch_map(const road::MapSpec& preset, std::uint64_t new_goal_seed);

  // The text publish_lifecycle would publish now: "countdown:N", "racing",
  // "won:N", "summary:N", "summary:draw", or a solo run state in lower case.
  std::string status_text() const;
  // Seconds one match step advances the racers.
  double step_length() const { return 1.0 / static_cast<double>(spec.tick_rate); }
  std::size_t racer_count() const { return reports.size(); }
  const RacerSim& racer(std::size_t i) const;
  // The couch race, or null in a solo match.
  const couch_racer::CouchRacer* couch() const { return std::get_if<1>(&state); }
  couch_racer::CouchRacer* couch() { return std::get_if<1>(&state); }

 private:
  RaceMatch(RaceState state, RaceSpec spec, std::size_t racers);
};

// The couch mode's match: the profile built (a refusal ends the program, the
// profile being the game's own), goaled from the given seed, a countdown of
// 3 s, and for the race against the rival a rival plan from racer 0's goal
// seed. A profile without two racers ends the program.
RaceMatch couch_match(RaceSpec profile, std::uint64_t goal_seed, bool against_rival);

}  // namespace skorv_racer_sim::race
