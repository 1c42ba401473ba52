/*
 * Runs one race match: create validates the profile, compiles any map drawing into a shared graph
 * and builds either a solo racer or a couch race, and step advances it one tick. A step may first
 * rebuild on a restart wish, then either counts down the start with resting reports or steps the
 * racers and derives their events from snapshots taken beforehand, and ends with a lifecycle event
 * when the status text changed. reports and was_sliding carry each racer's last racing step into
 * the next event derivation, and rebuild clears them. Since create builds racers without a goal
 * seed, the goal seed and rival plan are reapplied after every rebuild.
 */
#include "sim/race_match.h"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "contract/fatal.h"
#include "sim/authored_graph.h"
#include "sim/race_events.h"
#include "sim/saturating_cast.h"

namespace skorv_racer_sim::race {

using couch_racer::CouchPhase;
using couch_racer::CouchRacer;
using racer::RunState;
using skorv3d_gameplay::event::EventSink;
using skorv3d_gameplay::event::Payload;
using skorv3d_gameplay::event::SimEvent;

namespace {

// A fresh plain-spine racer faces across the road; turn it along the spine.
// Network and authored racers already start along their first edge.
void prepare(RacerSim& r, const RaceSpec& spec) {
  r.car.nitro_charges = spec.tuning.nitro_charges;
  // Only the network flag is checked; the heading pi/2 turns a spine racer a quarter turn.
  if (!r.network) r.car.heading = std::numbers::pi / 2.0;
}

// Lowers ASCII letters only and leaves other bytes unchanged, so "Summary" becomes "summary".
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

RaceMatch::RaceMatch(RaceState state, RaceSpec spec, std::size_t racers)
    : state(std::move(state)), spec(std::move(spec)), reports(racers), was_sliding(racers, 0) {}

skorv3d_contract::Result<RaceMatch> RaceMatch::create(RaceSpec profile) {
  if (auto error = profile.validate()) return skorv3d_contract::Err{std::move(*error)};

  // validate has already compiled the drawing once; it is compiled again here to keep the graph,
  // which the racers share through the pointer.
  std::shared_ptr<const road::AuthoredGraph> graph;
  if (profile.map_drawing) {
    auto compiled = road::AuthoredGraph::from_svg(*profile.map_drawing);
    if (!compiled) return skorv3d_contract::Err{compiled.error().to_string()};
    graph = std::make_shared<const road::AuthoredGraph>(std::move(compiled).value());
  }

  if (profile.two_racers) {
    CouchRacer race = graph ? CouchRacer::new_authored(profile.seed, graph)
                            : CouchRacer::create(profile.seed, profile.map);
    for (RacerSim& r : race.racers) prepare(r, profile);
    // Variant index 1 holds the couch race and index 0 the solo racer, matching couch() and
    // std::get<0>.
    return RaceMatch(RaceState(std::in_place_index<1>, std::move(race)), std::move(profile), 2);
  }
  RacerSim solo = graph ? RacerSim::new_authored(profile.seed, graph)
                        : RacerSim::new_map(profile.seed, profile.map);
  prepare(solo, profile);
  return RaceMatch(RaceState(std::in_place_index<0>, std::move(solo)), std::move(profile), 1);
}

void RaceMatch::rebuild(std::optional<std::uint64_t> new_goal_seed) {
  // A clone keeps the stored profile intact; that profile validated before, so a refusal here ends
  // the program. Only state is taken over, so goal_seed, rival, tick and lifecycle stay on this
  // match.
  auto fresh = create(spec.clone());
  if (!fresh) skorv3d_contract::fatal(REBUILD_FAILED);
  state = std::move(fresh.value().state);
  if (new_goal_seed) goal_seed = new_goal_seed;
  apply_goal_seed();
  for (auto& r : reports) r.reset();
  for (auto& s : was_sliding) s = 0;
  // countdown_length is 0 for a match made by create alone and 3 s for couch_match.
  countdown = countdown_length;
}

void RaceMatch::apply_goal_seed() {
  if (goal_seed) {
    if (auto* race = couch()) {
      *race = std::move(*race).with_goal_seed(*goal_seed);
    } else {
      RacerSim& solo = std::get<0>(state);
      solo = std::move(solo).with_goal_seed(*goal_seed);
    }
  }
  // The rival's plan follows racer 0's goal seed as just re-applied, so each rebuild gives it a
  // plan for the new goals.
  if (rival) {
    if (const auto* race = couch()) {
      rival = racer::RivalPlan::from_goal_seed(race->racers[0].goal_seed);
    }
  }
}

std::string RaceMatch::status_text() const {
  if (countdown > 0.0) {
    // The remaining seconds round up: 2.4 s left shows "countdown:3".
    return "countdown:" + std::to_string(saturating_u64(std::ceil(countdown)));
  }
  if (const auto* race = couch()) {
    switch (race->phase.kind) {
      case CouchPhase::Racing:
        return "racing";
      case CouchPhase::Won:
        return "won:" + std::to_string(static_cast<unsigned>(race->phase.winner));
      case CouchPhase::Summary:
        return race->winner ? "summary:" + std::to_string(static_cast<unsigned>(*race->winner))
                            : std::string("summary:draw");
    }
  }
  return lower(racer::run_state_name(std::get<0>(state).run_state));
}

void RaceMatch::publish_lifecycle(EventSink& sink) {
  std::string text = status_text();
  // lifecycle starts empty, so the first publish always pushes.
  if (text == lifecycle) return;
  sink.push(SimEvent::Lifecycle, Payload(std::in_place_type<std::string>, text), 0);
  lifecycle = std::move(text);
}

const RacerSim& RaceMatch::racer(std::size_t i) const {
  if (const auto* race = couch()) {
    if (i >= race->racers.size()) skorv3d_contract::fatal("a match has at most two racers");
    return race->racers[i];
  }
  if (i != 0) skorv3d_contract::fatal("a solo match has one racer");
  return std::get<0>(state);
}

StepOutcome RaceMatch::step(const RacerInput& player1, const RacerInput& player2) {
  const double dt = step_length();

  // 1. Restart from the summary.
  bool restarting = false;
  if (const auto* race = couch()) {
    // With a rival, only player 1 can restart the couch race.
    restarting =
        race->phase.kind == CouchPhase::Summary && (player1.restart || (!rival && player2.restart));
  } else {
    restarting = std::get<0>(state).run_state == RunState::Summary && player1.restart;
  }
  if (restarting) rebuild(std::nullopt);

  // 2. The step's events.
  StepOutcome out{{}, EventSink(tick, spec.seed), restarting};

  // 3. The start countdown. Counting down by dt from a whole number of
  // seconds leaves a tiny residue instead of 0; below the snap it is over
  // and this step races.
  if (countdown > 0.0) {
    // fmax keeps the countdown from going negative when dt is larger than what is left.
    countdown = std::fmax(countdown - dt, 0.0);
    // A countdown step still advances tick and leaves reports and was_sliding untouched, so the
    // first racing step derives events against a fresh start.
    if (countdown >= COUNTDOWN_SNAP) {
      publish_lifecycle(out.events);
      ++tick;
      for (std::size_t i = 0; i < racer_count(); ++i) {
        out.reports.push_back(racer(i).resting_report());
      }
      return out;
    }
    countdown = 0.0;
  }

  // 4. The racing step.
  if (auto* race = couch()) {
    const std::array<RacerBefore, 2> before = {RacerBefore::of(race->racers[0]),
                                               RacerBefore::of(race->racers[1])};
    // A finished race is still stepped with both inputs but derives no events; its reports and
    // sliding flags are still recorded.
    const bool frozen = race->phase.kind != CouchPhase::Racing;
    RacerInput second = player2;
    if (rival) {
      // The rival drives only while the race is on, and never restarts.
      second = frozen ? RacerInput{} : racer::rival_cmd(*rival, race->racers[1], dt);
      second.restart = false;
    }
    const std::array<StepReport, 2> stepped = race->step({player1, second}, spec.tuning, dt);
    for (std::size_t i = 0; i < 2; ++i) {
      if (!frozen) {
        // reports[i] is empty after a rebuild, so the first racing step passes null and cannot
        // suppress a BoostEnded.
        derive_racer_events(out.events, i, before[i], stepped[i], was_sliding[i],
                            reports[i] ? &*reports[i] : nullptr, race->racers[i].heat.cops.size());
      }
      // Recorded after derivation, so the next step compares against this one.
      was_sliding[i] = stepped[i].sliding ? 1 : 0;
      reports[i] = stepped[i];
      out.reports.push_back(stepped[i]);
    }
  } else {
    RacerSim& solo = std::get<0>(state);
    // Taken after any rebuild, so a restarting step compares the fresh racer with its own resting
    // report.
    const RacerBefore before = RacerBefore::of(solo);
    // A restarting step shows the rebuilt racer at rest.
    const StepReport stepped =
        restarting ? solo.resting_report() : solo.advance(spec.tuning, 0.0, player1, dt);
    derive_racer_events(out.events, 0, before, stepped, was_sliding[0],
                        reports[0] ? &*reports[0] : nullptr, solo.heat.cops.size());
    was_sliding[0] = stepped.sliding ? 1 : 0;
    reports[0] = stepped;
    out.reports.push_back(stepped);
  }

  // 5. The closing lifecycle event, then the tick.
  publish_lifecycle(out.events);
  ++tick;
  return out;
}

void RaceMatch::switch_map(const road::MapSpec& preset, std::uint64_t new_goal_seed) {
  RaceSpec next = spec.clone();
  // The drawing is dropped so the racers use the preset's own road source.
  next.map = preset.normalized();
  next.map_drawing.reset();
  // validate returns a text on refusal; spec is replaced only after the new profile passes.
  if (next.validate()) skorv3d_contract::fatal(PRESET_REFUSED);
  spec = std::move(next);
  rebuild(new_goal_seed);
}

RaceMatch couch_match(RaceSpec profile, std::uint64_t goal_seed, bool against_rival) {
  auto built = RaceMatch::create(std::move(profile));
  if (!built) skorv3d_contract::fatal(PRESET_REFUSED);
  RaceMatch match = std::move(built).value();
  match.goal_seed = goal_seed;
  match.apply_goal_seed();
  // Setting both makes every later rebuild restart the same 3 s countdown.
  match.countdown = COUCH_COUNTDOWN;
  match.countdown_length = COUCH_COUNTDOWN;
  const auto* race = match.couch();
  if (against_rival) {
    if (!race) skorv3d_contract::fatal(RIVAL_WITHOUT_COUCH);
    // apply_goal_seed refreshes only a rival that already exists, so the first plan is made here
    // from the freshly goaled racer 0.
    match.rival = racer::RivalPlan::from_goal_seed(race->racers[0].goal_seed);
  } else if (!race) {
    skorv3d_contract::fatal(NOT_A_COUCH_DEMO);
  }
  return match;
}

}  // namespace skorv_racer_sim::race
