/*
 * Drives race::RaceMatch from building to whole races. Bad profile headers and drawings that fail
 * to compile come back as error texts. A 3-second countdown publishes lifecycle texts as events,
 * and every event id follows a SplitMix64 mix of seed, tick, entity and seq. derive_racer_events
 * turns one racer's before-and-after state into ordered events. Restarts, rebuilds and map
 * switches reset some state and keep other state, and whole rival races must reach their end and
 * replay identically. Many tests write match state directly (countdown, couch phase, run state,
 * hit points) and then step once to see what the match publishes.
 */
#include "sim/race_match.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "contract/sanitized.h"
#include "sim/authored_graph.h"
#include "sim/race_events.h"
#include "sim/road_hash.h"
#include "sim/road_svg.h"

namespace race = skorv_racer_sim::race;
namespace racer = skorv_racer_sim::racer;
namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;
namespace couch_racer = skorv_racer_sim::couch_racer;
namespace event = skorv3d_gameplay::event;

using couch_racer::CouchPhase;
using event::SimEvent;
using racer::RacerInput;
using racer::RunState;

namespace race_match_test {

// The sanitizer build runs the simulation many times slower; the long races
// are cut short there (the release build runs them whole).
constexpr bool SANITIZED = skorv3d_contract::ADDRESS_SANITIZED;

// The heading every spine racer starts with, compared exactly.
constexpr double HALF_PI = std::numbers::pi / 2.0;

// A square ring road 400 units on a side, one drawing unit per world unit.
constexpr const char* RING_DRAWING =
    R"(<line id="scale:100" x1="0" y1="480" x2="100" y2="480"/>)"
    R"(<path class="ring" stroke-width="22" d="M 50 50 L 450 50 L 450 450 L 50 450 Z"/>)";

// The couch profile on the given map; the default MapSpec is the desert preset's spine road.
race::RaceSpec couch_spec(const road::MapSpec& map = road::MapSpec{}) {
  return race::couch_profile("live_couch_vs", map);
}

// The same profile with only the name and two_racers changed, so solo and couch cases differ in
// racer count alone.
race::RaceSpec solo_spec(const road::MapSpec& map = road::MapSpec{}) {
  race::RaceSpec spec = couch_spec(map);
  spec.name = "solo";
  spec.two_racers = false;
  return spec;
}

// create returns a value-or-error; on error the failure is recorded and the process aborts,
// because the value would otherwise be read from an empty result.
race::RaceMatch build(race::RaceSpec spec) {
  auto m = race::RaceMatch::create(std::move(spec));
  if (!m) {
    ADD_FAILURE() << m.error();
    std::abort();
  }
  return std::move(m).value();
}

RacerInput wish_restart() {
  RacerInput in;
  in.restart = true;
  return in;
}

// Nitro is off unless asked for, so throttle() alone never starts a burn.
RacerInput throttle(bool nitro = false) {
  RacerInput in;
  in.throttle = true;
  in.nitro = nitro;
  return in;
}

// Keeps only Lifecycle events, whose payload is text, in the order they were pushed.
std::vector<std::string> lifecycle_texts(const event::EventSink& sink) {
  std::vector<std::string> out;
  for (const SimEvent& e : sink.events) {
    if (e.kind == SimEvent::Lifecycle) out.push_back(*e.text());
  }
  return out;
}

// SplitMix64 over seq ^ rotl(entity, 31) ^ seed ^ rotl(tick, 17), from the
// road generator's own stream rather than the event library's.
std::uint64_t expected_id(std::uint64_t seed, std::uint64_t tick, std::uint64_t entity,
                          std::uint32_t seq) {
  // seq is widened to 64 bits before the XOR, so only its low 32 bits carry it.
  return road::splitmix64(std::uint64_t{seq} ^ std::rotl(entity, 31) ^ seed ^ std::rotl(tick, 17));
}

// --- building ---------------------------------------------------------------

TEST(RaceMatch, AProfileWithABadHeaderBuildsNothing) {
  // A version the profile does not accept is refused with a fixed text.
  race::RaceSpec spec = couch_spec();
  spec.version = 2;
  const auto m = race::RaceMatch::create(std::move(spec));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), "invalid race profile header");
}

// An empty SVG has no scale line; the error is the display text of MissingScale, not a code.
TEST(RaceMatch, ADrawingThatDoesNotCompileComesBackAsItsDisplayText) {
  race::RaceSpec spec = couch_spec();
  spec.map_drawing = "<svg></svg>";
  const auto m = race::RaceMatch::create(std::move(spec));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(),
            road_svg::MapImportError(road_svg::MapImportError::MissingScale{}).to_string());
}

// A drawing makes the racers networked and authored even on the default map spec, and so does the
// SKORV CITY preset's authored flag.
TEST(RaceMatch, ANewMatchStartsEmptyWithItsRacersReady) {
  struct Case {
    const char* what;
    race::RaceSpec spec;
    std::size_t racers;
    bool network;
    bool authored;
  };
  race::RaceSpec drawn = solo_spec();
  drawn.map_drawing = RING_DRAWING;
  race::RaceSpec drawn_couch = couch_spec();
  drawn_couch.map_drawing = RING_DRAWING;
  const auto presets = road::map_presets();
  Case cases[] = {
      {"couch, desert", couch_spec(), 2, false, false},
      {"couch, canyon", couch_spec(presets[1].second), 2, true, false},
      {"couch, skorv city", couch_spec(presets[3].second), 2, true, true},
      {"couch, drawing", drawn_couch, 2, true, true},
      {"solo, desert", solo_spec(), 1, false, false},
      {"solo, city", solo_spec(presets[2].second), 1, true, false},
      {"solo, drawing", drawn, 1, true, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Seven charges, not the default, so the check below shows the tuning reaching each car. The
    // spec is cloned because create takes it by value and c.spec is compared afterwards.
    c.spec.tuning.nitro_charges = 7;
    const race::RaceMatch m = build(c.spec.clone());
    EXPECT_EQ(m.spec, c.spec);
    EXPECT_EQ(m.racer_count(), c.racers);
    // couch() is non-null exactly when the match has two racers.
    EXPECT_EQ(m.couch() != nullptr, c.racers == 2);
    EXPECT_FALSE(m.goal_seed.has_value());
    EXPECT_FALSE(m.rival.has_value());
    EXPECT_EQ(m.lifecycle, "");
    EXPECT_EQ(m.tick, 0u);
    EXPECT_EQ(m.countdown, 0.0);
    EXPECT_EQ(m.countdown_length, 0.0);
    EXPECT_EQ(m.reports, std::vector<std::optional<racer::StepReport>>(c.racers));
    EXPECT_EQ(m.was_sliding, std::vector<std::uint8_t>(c.racers, 0));
    for (std::size_t i = 0; i < c.racers; ++i) {
      const racer::RacerSim& r = m.racer(i);
      EXPECT_EQ(r.car.nitro_charges, 7u);
      EXPECT_EQ(r.network.has_value(), c.network);
      EXPECT_EQ(r.on_authored(), c.authored);
      EXPECT_EQ(r.seed, 61474u);
      // A spine racer is turned along the spine; the others start along
      // their first edge as their constructor placed them.
      if (!c.network) {
        EXPECT_EQ(r.car.heading, HALF_PI);
      }
    }
    if (c.racers == 2) {
      // In a two-racer match both racers start in identical states.
      EXPECT_TRUE(m.racer(0).eq(m.racer(1)));
    }
  }
}

// --- the countdown and the lifecycle --------------------------------------

TEST(RaceMatch, AThreeSecondCountdownAtSixtyHertzRacesOnTheHundredAndEightiethStep) {
  // couch_match starts a 3-second countdown, whereas build() starts with the countdown at 0 (as
  // the test above shows).
  race::RaceMatch m = race::couch_match(couch_spec(), 61474, false);
  ASSERT_EQ(m.countdown, 3.0);
  ASSERT_EQ(m.countdown_length, 3.0);
  const racer::RacerSim start = m.racer(0).clone();

  std::vector<std::pair<int, std::string>> published;
  for (int step = 1; step <= 179; ++step) {
    const race::StepOutcome out = m.step(throttle(), throttle());
    for (const std::string& t : lifecycle_texts(out.events)) published.emplace_back(step, t);
    // Nobody moves and nothing is stored while the countdown runs.
    ASSERT_EQ(out.reports.size(), 2u);
    // While the countdown runs, each step reports the start state's resting report even with the
    // throttle held.
    ASSERT_EQ(out.reports[0], start.resting_report());
    ASSERT_FALSE(m.reports[0] || m.reports[1]);
    ASSERT_GE(m.countdown, race::COUNTDOWN_SNAP);
    ASSERT_EQ(m.tick, static_cast<std::uint64_t>(step));
  }
  EXPECT_TRUE(m.racer(0).eq(start));
  // Counting down by 1/60 leaves 3 - 60/60 a hair above 2 and 3 - 120/60 a
  // hair above 1, so each number changes one step after the rounded count.
  const std::vector<std::pair<int, std::string>> want = {
      {1, "countdown:3"}, {61, "countdown:2"}, {121, "countdown:1"}};
  EXPECT_EQ(published, want);

  // The 180th step leaves a residue below the snap: it races.
  const race::StepOutcome go = m.step(throttle(), throttle());
  EXPECT_EQ(m.countdown, 0.0);
  EXPECT_EQ(lifecycle_texts(go.events), std::vector<std::string>{"racing"});
  EXPECT_EQ(m.tick, 180u);
  ASSERT_TRUE(m.reports[0] && m.reports[1]);
  // The throttle was held, so the first racing step already moves racer 0.
  EXPECT_GT(m.reports[0]->speed, 0.0);
  EXPECT_FALSE(m.racer(0).eq(start));
}

// With the rival on, player 2's empty input is ignored, and player 1 alone drives for 600 steps.
TEST(RaceMatch, TheFirstEventsOfASeed61474MatchCarryTheirIdentities) {
  race::RaceMatch m = race::couch_match(couch_spec(), 61474, true);
  std::vector<SimEvent> events;
  for (int step = 0; step < 600; ++step) {
    const race::StepOutcome out = m.step(throttle(), RacerInput{});
    for (const SimEvent& e : out.events.events) events.push_back(e);
  }
  ASSERT_GE(events.size(), 5u);
  // The very first event: "countdown:3" of the match itself, at tick 0.
  EXPECT_EQ(events[0].kind, SimEvent::Lifecycle);
  EXPECT_EQ(*events[0].text(), "countdown:3");
  // Events carry the tick at the start of their step: the first step is stamped 0, and the 180th
  // step is stamped 179 while m.tick becomes 180.
  EXPECT_EQ(events[0].tick, 0u);
  EXPECT_EQ(events[0].entity, 0u);
  EXPECT_EQ(events[0].seq, 0u);
  // The fixed ids pin the hash itself, not just agreement with expected_id.
  EXPECT_EQ(events[0].event_id, 0xb49773d23ffede78ull);
  EXPECT_EQ(*events[1].text(), "countdown:2");
  EXPECT_EQ(events[1].event_id, 0xaa7a72f492e9780bull);
  EXPECT_EQ(*events[2].text(), "countdown:1");
  EXPECT_EQ(events[2].event_id, 0x53a1d089ec8aad5bull);
  EXPECT_EQ(*events[3].text(), "racing");
  EXPECT_EQ(events[3].tick, 179u);
  EXPECT_EQ(events[3].event_id, 0x6e48aaede5e64b14ull);
  // And every later one, racers' events included, by the same rule.
  bool racer_events = false;
  for (const SimEvent& e : events) {
    SCOPED_TRACE(e.tick);
    EXPECT_EQ(e.event_id, expected_id(61474, e.tick, e.entity, e.seq));
    // Match events use entity 0; a racer's events use its index plus one, so any nonzero entity
    // marks a racer event.
    racer_events |= e.entity != 0;
  }
  EXPECT_TRUE(racer_events);
}

TEST(RaceMatch, PublishingAnUnchangedStatusPushesNothing) {
  race::RaceMatch m = build(couch_spec());
  // A sink for tick 7 and the match seed. The two pushes take seq 0 and 1, so the lifecycle event
  // gets seq 2.
  event::EventSink sink(7, m.spec.seed);
  sink.push(SimEvent::CopSpawned, {}, 1);
  sink.push(SimEvent::CopSpawned, {}, 2);
  // build() has no countdown, so the status is "racing". The second call sees lifecycle already
  // equal to it and pushes nothing.
  m.publish_lifecycle(sink);
  m.publish_lifecycle(sink);
  ASSERT_EQ(sink.events.size(), 3u);
  const SimEvent& e = sink.events[2];
  EXPECT_EQ(e.kind, SimEvent::Lifecycle);
  EXPECT_EQ(*e.text(), "racing");
  EXPECT_EQ(e.seq, 2u);
  EXPECT_EQ(e.entity, 0u);
  EXPECT_EQ(e.tick, 7u);
  EXPECT_EQ(m.lifecycle, "racing");
}

TEST(RaceMatch, StatusTexts) {
  race::RaceMatch couch = build(couch_spec());
  struct Case {
    const char* want;
    std::function<void(race::RaceMatch&)> set;
  };
  // The setters are applied in turn to one match, so each case inherits the earlier ones. The
  // countdown shows as its ceiling: 2.2 gives 3 and 1e-12 gives 1. summary:draw only changes the
  // winner while the phase stays summary.
  const Case couch_cases[] = {
      {"countdown:3", [](race::RaceMatch& m) { m.countdown = 2.2; }},
      {"countdown:1", [](race::RaceMatch& m) { m.countdown = 1e-12; }},
      {"countdown:3", [](race::RaceMatch& m) { m.countdown = 3.0; }},
      {"racing", [](race::RaceMatch& m) { m.countdown = 0.0; }},
      {"won:1", [](race::RaceMatch& m) { m.couch()->phase = CouchPhase::won(1); }},
      {"summary:1",
       [](race::RaceMatch& m) {
         m.couch()->phase = CouchPhase::summary();
         m.couch()->winner = 1;
       }},
      {"summary:draw", [](race::RaceMatch& m) { m.couch()->winner.reset(); }},
  };
  for (const Case& c : couch_cases) {
    c.set(couch);
    EXPECT_EQ(couch.status_text(), c.want);
  }
  race::RaceMatch solo = build(solo_spec());
  const std::pair<RunState, const char*> solo_cases[] = {{RunState::Running, "running"},
                                                         {RunState::Wrecked, "wrecked"},
                                                         {RunState::Victory, "victory"},
                                                         {RunState::Summary, "summary"}};
  for (const auto& [state, text] : solo_cases) {
    // The solo state is variant alternative 0, a RacerSim; its text follows run_state alone.
    std::get<0>(solo.state).run_state = state;
    EXPECT_EQ(solo.status_text(), text);
  }
}

// --- events ----------------------------------------------------------------

TEST(RaceEvents, EachRuleEmitsItsKindAndPayload) {
  struct Case {
    const char* what;
    std::function<void(race::RacerBefore&, racer::StepReport&, std::uint8_t&,
                       std::optional<racer::StepReport>&, std::size_t&)>
        set;
    std::vector<std::pair<SimEvent::Kind, event::Payload>> want;
  };
  using P = event::Payload;
  // Each case edits a default before-state, report, drift flag, previous report and cop count,
  // then lists the events expected for racer 1 in order. Gear and heat payloads are the new
  // values, Collision carries the report's speed, and Landed carries minus the last vy (vy -12.5
  // gives 12.5). Cop events count the change from before.active_cops (1 to 3 is two spawns, 3 to 1
  // is two removals), and takedowns push one event each.
  const Case cases[] = {
      {"nothing changed", [](auto&, auto&, auto&, auto&, auto&) {}, {}},
      {"gear shift",
       [](auto& b, auto& r, auto&, auto&, auto&) {
         b.car.gear = 2;
         r.gear = 3;
       },
       {{SimEvent::GearShift, P(std::in_place_type<std::uint8_t>, 3)}}},
      {"boost started",
       [](auto&, auto& r, auto&, auto&, auto&) { r.nitro_burning = true; },
       {{SimEvent::BoostStarted, P{}}}},
      {"boost goes on",
       [](auto& b, auto& r, auto&, auto&, auto&) {
         b.car.nitro_time = 0.5;
         r.nitro_burning = true;
       },
       {}},
      {"boost ended",
       [](auto& b, auto&, auto&, auto&, auto&) { b.car.nitro_time = 0.5; },
       {{SimEvent::BoostEnded, P{}}}},
      {"boost ended after a burning report",
       [](auto& b, auto&, auto&, auto& prev, auto&) {
         b.car.nitro_time = 0.5;
         prev = racer::StepReport{};
         prev->nitro_burning = true;
       },
       {{SimEvent::BoostEnded, P{}}}},
      // A frozen racer keeps its burn in the car while its reports show none.
      {"boost end already told",
       [](auto& b, auto&, auto&, auto& prev, auto&) {
         b.car.nitro_time = 0.5;
         prev = racer::StepReport{};
       },
       {}},
      {"drift started",
       [](auto&, auto& r, auto&, auto&, auto&) { r.sliding = true; },
       {{SimEvent::DriftStarted, P{}}}},
      {"drift goes on",
       [](auto&, auto& r, auto& was, auto&, auto&) {
         r.sliding = true;
         was = 1;
       },
       {}},
      {"drift ended",
       [](auto&, auto&, auto& was, auto&, auto&) { was = 1; },
       {{SimEvent::DriftEnded, P{}}}},
      {"heat changed",
       [](auto&, auto& r, auto&, auto&, auto&) { r.heat = 4; },
       {{SimEvent::HeatChanged, P(std::in_place_type<std::uint32_t>, 4u)}}},
      {"collision",
       [](auto&, auto& r, auto&, auto&, auto&) {
         r.hit = true;
         r.speed = 31.25;
       },
       {{SimEvent::Collision, P(std::in_place_type<double>, 31.25)}}},
      {"landed",
       [](auto& b, auto&, auto&, auto&, auto&) {
         b.car.grounded = false;
         b.car.vy = -12.5;
       },
       {{SimEvent::Landed, P(std::in_place_type<double>, 12.5)}}},
      {"still in the air",
       [](auto& b, auto& r, auto&, auto&, auto&) {
         b.car.grounded = false;
         r.airborne = true;
       },
       {}},
      {"two takedowns",
       [](auto&, auto& r, auto&, auto&, auto&) { r.takedowns = 2; },
       {{SimEvent::Takedown, P{}}, {SimEvent::Takedown, P{}}}},
      {"two cops gained",
       [](auto&, auto&, auto&, auto&, auto& after) { after = 3; },
       {{SimEvent::CopSpawned, P{}}, {SimEvent::CopSpawned, P{}}}},
      {"two cops lost",
       [](auto& b, auto&, auto&, auto&, auto& after) {
         b.active_cops = 3;
         after = 1;
       },
       {{SimEvent::CopRemoved, P{}}, {SimEvent::CopRemoved, P{}}}},
      {"everything at once, in order",
       [](auto& b, auto& r, auto& was, auto&, auto& after) {
         b.car.gear = 1;
         r.gear = 2;
         r.nitro_burning = true;
         was = 1;
         r.heat = 2;
         r.hit = true;
         r.speed = 3.0;
         b.car.grounded = false;
         b.car.vy = 2.0;
         r.takedowns = 1;
         b.active_cops = 2;
         after = 1;
       },
       {{SimEvent::GearShift, P(std::in_place_type<std::uint8_t>, 2)},
        {SimEvent::BoostStarted, P{}},
        {SimEvent::DriftEnded, P{}},
        {SimEvent::HeatChanged, P(std::in_place_type<std::uint32_t>, 2u)},
        {SimEvent::Collision, P(std::in_place_type<double>, 3.0)},
        {SimEvent::Landed, P(std::in_place_type<double>, 2.0)},
        {SimEvent::Takedown, P{}},
        {SimEvent::CopRemoved, P{}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cop counts start equal at 1 before and after, so no cop events appear unless a case changes
    // them.
    race::RacerBefore before;
    before.active_cops = 1;
    racer::StepReport report;
    std::uint8_t was_sliding = 0;
    std::optional<racer::StepReport> previous;
    std::size_t after = 1;
    c.set(before, report, was_sliding, previous, after);
    event::EventSink sink(40, 61474);
    sink.push(SimEvent::CopSpawned, {}, 1);  // racer 0's event, already in the sink
    // Racer index 1 gives entity 2, and its events continue the sink's seq from 1, after racer 0's
    // event.
    race::derive_racer_events(sink, 1, before, report, was_sliding, previous ? &*previous : nullptr,
                              after);
    ASSERT_EQ(sink.events.size(), c.want.size() + 1);
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const SimEvent& e = sink.events[i + 1];
      EXPECT_EQ(e.kind, c.want[i].first);
      EXPECT_EQ(e.payload, c.want[i].second);
      EXPECT_EQ(e.entity, 2u);
      EXPECT_EQ(e.seq, i + 1);
      EXPECT_EQ(e.tick, 40u);
    }
  }
}

TEST(RaceMatch, AnUpshiftWithANitroTapGivesGearShiftThenBoostStartedRacerByRacer) {
  // build() has no countdown, so throttle takes effect from the first step.
  race::RaceMatch m = build(couch_spec());
  // Find the step in which throttle alone shifts racer 0 up, then tap nitro
  // in that very step.
  for (int step = 0;; ++step) {
    ASSERT_LT(step, 600);
    // The copy steps with throttle only, to learn whether this step shifts. The real match then
    // either takes the same plain step or, on the shifting step, adds nitro.
    race::RaceMatch probe = m;
    const race::StepOutcome plain = probe.step(throttle(), throttle());
    bool shifts = false;
    for (const SimEvent& e : plain.events.events) shifts |= e.kind == SimEvent::GearShift;
    if (!shifts) {
      m.step(throttle(), throttle());
      continue;
    }
    const race::StepOutcome out = m.step(throttle(true), throttle(true));
    const auto& ev = out.events.events;
    // The two racers start identical with identical inputs, so both shift in the same step. Events
    // are grouped racer by racer, and seq runs across the whole step.
    ASSERT_EQ(ev.size(), 4u);
    const std::pair<SimEvent::Kind, std::uint64_t> want[] = {{SimEvent::GearShift, 1},
                                                             {SimEvent::BoostStarted, 1},
                                                             {SimEvent::GearShift, 2},
                                                             {SimEvent::BoostStarted, 2}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(ev[i].kind, want[i].first);
      EXPECT_EQ(ev[i].entity, want[i].second);
      EXPECT_EQ(ev[i].seq, i);
    }
    EXPECT_EQ(ev[0].payload, event::Payload(std::in_place_type<std::uint8_t>, 2));
    break;
  }
}

TEST(RaceMatch, TheClosingLifecycleEventHasTheHighestSeq) {
  race::RaceMatch m = build(couch_spec());
  m.step({}, {});  // publishes "racing"
  // Both racers are put at their goal distance, so the next step ends the race; with both there,
  // the won text names racer 0.
  for (std::size_t i = 0; i < 2; ++i) m.couch()->racers[i].driven = m.racer(i).goal.distance;
  const race::StepOutcome out = m.step(throttle(true), throttle(true));
  const auto& ev = out.events.events;
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, SimEvent::BoostStarted);
  EXPECT_EQ(ev[1].kind, SimEvent::BoostStarted);
  // The lifecycle event is pushed after both racers' events, so it takes the highest seq.
  EXPECT_EQ(ev[2].kind, SimEvent::Lifecycle);
  EXPECT_EQ(*ev[2].text(), "won:0");
  EXPECT_EQ(ev[2].seq, 2u);
  // Frozen steps derive nothing; the summary is announced once.
  std::vector<std::string> later;
  for (int i = 0; i < 200; ++i) {
    const race::StepOutcome frozen = m.step(throttle(true), throttle(true));
    for (const SimEvent& e : frozen.events.events) {
      ASSERT_EQ(e.kind, SimEvent::Lifecycle);
      later.push_back(*e.text());
    }
  }
  // The won display ends within the 200 frozen steps, and the summary is published once, because
  // an unchanged status pushes nothing.
  EXPECT_EQ(later, std::vector<std::string>{"summary:0"});
}

TEST(RaceMatch, ARunThatEndsDuringABurnTellsTheBoostEndedOnce) {
  race::RaceMatch m = build(solo_spec());
  int started = 0;
  int ended = 0;
  const auto count = [&](const race::StepOutcome& out) {
    for (const SimEvent& e : out.events.events) {
      started += e.kind == SimEvent::BoostStarted;
      ended += e.kind == SimEvent::BoostEnded;
    }
  };
  // The first solo step with nitro starts the burn; no countdown runs in a built match.
  count(m.step(throttle(true), {}));
  ASSERT_EQ(started, 1);
  // The last hit point goes while the burn runs: the car stands frozen with
  // burn left through the wreck and the summary.
  std::get<0>(m.state).hit_points = 0;
  count(m.step(throttle(), {}));
  ASSERT_EQ(std::get<0>(m.state).run_state, RunState::Wrecked);
  ASSERT_GT(std::get<0>(m.state).car.nitro_time, 0.0);
  // The wreck leads to Summary within 300 steps, and BoostEnded must be counted exactly once over
  // the wreck and the summary.
  for (int i = 0; i < 300; ++i) count(m.step(throttle(), {}));
  EXPECT_EQ(std::get<0>(m.state).run_state, RunState::Summary);
  EXPECT_EQ(ended, 1);
}

// --- restarts and rebuilds -------------------------------------------------

TEST(RaceMatch, ASoloRestartFromTheSummaryShowsTheRebuiltRacerAtRest) {
  race::RaceMatch m = build(solo_spec());
  m.goal_seed = 99;
  m.apply_goal_seed();
  for (int i = 0; i < 120; ++i) m.step(throttle(), {});
  racer::RacerSim& r = std::get<0>(m.state);
  r.run_state = RunState::Summary;
  // Forcing Summary and stepping publishes "summary", so the restart below changes the lifecycle
  // to "running".
  EXPECT_EQ(lifecycle_texts(m.step({}, {}).events), std::vector<std::string>{"summary"});
  const race::StepOutcome out = m.step(wish_restart(), {});
  EXPECT_TRUE(out.restarted);
  // The rebuilt racer must equal a fresh racer with the same seed and goal seed, turned to HALF_PI
  // the way the match turns spine racers.
  racer::RacerSim fresh = racer::RacerSim(61474).with_goal_seed(99);
  fresh.car.heading = HALF_PI;
  EXPECT_TRUE(std::get<0>(m.state).eq(fresh));
  ASSERT_EQ(out.reports.size(), 1u);
  EXPECT_EQ(out.reports[0], fresh.resting_report());
  // The restart step's resting report is stored as well as returned.
  EXPECT_EQ(m.reports[0], std::optional(fresh.resting_report()));
  EXPECT_EQ(lifecycle_texts(out.events), std::vector<std::string>{"running"});
  // Without the wish, or outside the summary, nothing restarts.
  std::get<0>(m.state).run_state = RunState::Wrecked;
  // A restart needs both the Summary state and a wish from the first input; the second input is
  // ignored in a solo match.
  EXPECT_FALSE(m.step(wish_restart(), {}).restarted);
  std::get<0>(m.state).run_state = RunState::Summary;
  EXPECT_FALSE(m.step({}, wish_restart()).restarted);
}

TEST(RaceMatch, WhoMayRestartACouchRaceFromItsSummary) {
  struct Case {
    const char* what;
    bool rival;
    RacerInput p1, p2;
    bool restarts;
  };
  // With the rival on, the second racer follows the rival, and player 2's restart wish does not
  // count.
  const Case cases[] = {
      {"two players, player 1", false, wish_restart(), {}, true},
      {"two players, player 2", false, {}, wish_restart(), true},
      {"two players, nobody", false, {}, {}, false},
      {"rival, player 1", true, wish_restart(), {}, true},
      {"rival, player 2 is ignored", true, {}, wish_restart(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    race::RaceMatch m = race::couch_match(couch_spec(), 5, c.rival);
    // Zeroing the countdown and stepping once publishes "racing" before the phase is forced to
    // summary.
    m.countdown = 0.0;
    m.step({}, {});
    m.couch()->phase = CouchPhase::summary();
    const race::StepOutcome out = m.step(c.p1, c.p2);
    EXPECT_EQ(out.restarted, c.restarts);
    EXPECT_EQ(m.couch()->phase, c.restarts ? CouchPhase::racing() : CouchPhase::summary());
  }
}

TEST(RaceMatch, ARebuildKeepsTheGoalTickAndLifecycleAndRestartsTheCountdown) {
  race::RaceMatch m = race::couch_match(couch_spec(), 1234, true);
  for (int i = 0; i < 400; ++i) m.step(throttle(), {});
  ASSERT_TRUE(m.reports[0].has_value());
  // The drift flags and stuck time are made nonzero so that the rebuild's resets show.
  m.was_sliding = {1, 1};
  m.rival->stuck_time = 1.0;
  const std::uint64_t tick = m.tick;
  const std::string lifecycle = m.lifecycle;
  const racer::Goal goal = m.racer(0).goal;

  // With no new seed the stored goal seed 1234 is kept, and so are the racers' goals. Positions,
  // reports, drift flags, the rival plan and the countdown start over, while tick and lifecycle
  // carry on.
  m.rebuild(std::nullopt);
  EXPECT_EQ(m.goal_seed, std::optional<std::uint64_t>(1234));
  EXPECT_EQ(m.racer(0).goal, goal);
  EXPECT_EQ(m.racer(1).goal, goal);
  EXPECT_EQ(m.racer(0).driven, 0.0);
  EXPECT_EQ(m.racer(0).car.heading, HALF_PI);
  EXPECT_EQ(m.reports, std::vector<std::optional<racer::StepReport>>(2));
  EXPECT_EQ(m.was_sliding, std::vector<std::uint8_t>(2, 0));
  EXPECT_EQ(m.countdown, 3.0);
  EXPECT_EQ(m.tick, tick);
  EXPECT_EQ(m.lifecycle, lifecycle);
  // The rival starts over with a fresh plan.
  EXPECT_EQ(m.rival, racer::RivalPlan::from_goal_seed(1234));
  const race::StepOutcome next = m.step({}, {});
  // lifecycle still holds the old text, so the first step after the rebuild publishes
  // "countdown:3" as a change.
  EXPECT_EQ(lifecycle_texts(next.events), std::vector<std::string>{"countdown:3"});

  // A rebuild with a new seed re-goals both racers from it.
  m.rebuild(77);
  EXPECT_EQ(m.goal_seed, std::optional<std::uint64_t>(77));
  EXPECT_EQ(m.racer(0).goal_seed, 77u);
  EXPECT_EQ(m.racer(1).goal_seed, 77u);
  EXPECT_EQ(m.rival, racer::RivalPlan::from_goal_seed(77));
}

TEST(RaceMatch, AMapSwitchRebuildsOnTheNewPresetWithANewGoalSeed) {
  race::RaceMatch m = race::couch_match(couch_spec(), 3, true);
  m.spec.map_drawing = RING_DRAWING;
  for (int i = 0; i < 10; ++i) m.step({}, {});
  const auto presets = road::map_presets();
  // switch_map drops the drawing, so the CANYON FORKS preset's network road is used, not the
  // authored ring; tick carries on and the countdown restarts.
  m.switch_map(presets[1].second, 42);
  EXPECT_EQ(m.spec.map, presets[1].second);
  EXPECT_FALSE(m.spec.map_drawing.has_value());
  EXPECT_EQ(m.goal_seed, std::optional<std::uint64_t>(42));
  EXPECT_EQ(m.couch()->map, presets[1].second);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(m.racer(i).network.has_value());
    EXPECT_FALSE(m.racer(i).on_authored());
    EXPECT_EQ(m.racer(i).goal_seed, 42u);
  }
  EXPECT_EQ(m.tick, 10u);
  EXPECT_EQ(m.countdown, 3.0);
}

TEST(RaceMatchDeathTest, TheCouchModesOwnProfilesMustBuild) {
  // The threadsafe style reruns the test binary for each death check, so the aborts do not take
  // the test run down with them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(race::couch_match(solo_spec(), 1, true),
               "couch profile: the rival race needs a couch profile");
  EXPECT_DEATH(race::couch_match(solo_spec(), 1, false),
               "the couch racer demo runs a couch profile");
  race::RaceSpec bad = couch_spec();
  bad.tick_rate = 0;
  // A tick rate of 0 fails validation of the profile couch_match builds.
  EXPECT_DEATH(race::couch_match(bad, 1, false), "a shipped map preset is a valid race profile");
  EXPECT_DEATH(
      {
        race::RaceMatch m = build(couch_spec());
        road::MapSpec broken;
        broken.road_half_width = 2.0;
        m.switch_map(broken, 1);  // normalised first, so this one passes...
        m.spec.map.road_half_width = 2.0;
        m.rebuild(std::nullopt);  // ...but a stored profile gone bad does not
      },
      "validated race profile");
}

// --- whole races -------------------------------------------------------------

struct WholeRace {
  // lifecycle holds every lifecycle text in order; steps are kept only when asked; winner and
  // rival_reversals are read after the last step.
  std::vector<std::string> lifecycle;
  std::vector<race::StepOutcome> steps;
  std::optional<std::uint8_t> winner;
  std::uint32_t rival_reversals = 0;
  bool ended = false;
};

// A race against the rival from the couch mode's profile on a preset, player
// 1 driven by the rival's own rules with a plan of its own (as the live
// trace's pilot hint is), until the summary or the step budget.
WholeRace run_rival_race(const road::MapSpec& preset, std::uint64_t goal_seed, int budget,
                         bool keep_steps) {
  race::RaceMatch m =
      race::couch_match(race::couch_profile("live_rival_race", preset), goal_seed, true);
  // The pilot plan comes from the complement of the goal seed, so player 1 does not copy the
  // rival's plan.
  racer::RivalPlan pilot = racer::RivalPlan::from_goal_seed(~goal_seed);
  WholeRace out;
  for (int step = 0; step < budget; ++step) {
    // True once the countdown is over, or on the step whose decrement drops it below the snap,
    // which is the step that starts the race, so the pilot drives from the first racing step.
    const bool races_now = !(m.countdown > 0.0) ||
                           std::fmax(m.countdown - m.step_length(), 0.0) < race::COUNTDOWN_SNAP;
    RacerInput p1;
    // Outside the racing phase, for example while a won text shows, player 1 sends an empty input.
    if (races_now && m.couch()->phase == CouchPhase::racing()) {
      p1 = racer::rival_cmd(pilot, m.racer(0), m.step_length());
    }
    race::StepOutcome s = m.step(p1, {});
    for (const std::string& t : lifecycle_texts(s.events)) out.lifecycle.push_back(t);
    if (keep_steps) out.steps.push_back(std::move(s));
    // The loop stops at the summary, so ended is false only when the budget runs out first.
    if (m.couch()->phase == CouchPhase::summary()) {
      out.ended = true;
      break;
    }
  }
  out.winner = m.couch()->winner;
  out.rival_reversals = m.rival->reversals;
  return out;
}

class RivalRaceOnPreset : public testing::TestWithParam<std::size_t> {};

TEST_P(RivalRaceOnPreset, RunsToItsEnd) {
  const auto [name, preset] = road::map_presets()[GetParam()];
  // Fifteen minutes of race at most.
  const int budget = 60 * 900;
  const WholeRace race = run_rival_race(preset, 61474, budget, false);
  // Records the rival's reversal count in the test report, without judging it.
  RecordProperty("rival_reversals", static_cast<int>(race.rival_reversals));
  ASSERT_GE(race.lifecycle.size(), 4u);
  const std::vector<std::string> start(race.lifecycle.begin(), race.lifecycle.begin() + 4);
  EXPECT_EQ(start,
            (std::vector<std::string>{"countdown:3", "countdown:2", "countdown:1", "racing"}));
  ASSERT_TRUE(race.ended) << name << " did not end within " << budget << " steps";
  // Then either a winner shown for two seconds and its summary, or a draw.
  if (race.winner) {
    const std::string w = std::to_string(static_cast<unsigned>(*race.winner));
    EXPECT_EQ(race.lifecycle, (std::vector<std::string>{"countdown:3", "countdown:2", "countdown:1",
                                                        "racing", "won:" + w, "summary:" + w}));
  } else {
    EXPECT_EQ(race.lifecycle.back(), "summary:draw");
    EXPECT_EQ(race.lifecycle.size(), 5u);
  }
}

// Test names are the preset names with spaces replaced by underscores, since a parameterized test
// name cannot contain spaces.
INSTANTIATE_TEST_SUITE_P(Presets, RivalRaceOnPreset, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           std::string name(road::map_presets()[info.param].first);
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

TEST(RaceMatch, AWholeRivalRaceReplaysIdenticallyFromTheSameGoalSeed) {
  const auto presets = road::map_presets();
  // The desert spine and the authored SKORV CITY are replayed; identical goal seeds must give
  // identical reports, events and restart flags at every step.
  for (std::size_t p : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(std::string(presets[p].first));
    // The sanitizer build replays the first minute only.
    const int budget = SANITIZED ? 60 * 60 : 60 * 900;
    const WholeRace a = run_rival_race(presets[p].second, 61474, budget, true);
    const WholeRace b = run_rival_race(presets[p].second, 61474, budget, true);
    ASSERT_EQ(a.steps.size(), b.steps.size());
    for (std::size_t i = 0; i < a.steps.size(); ++i) {
      ASSERT_EQ(a.steps[i].reports, b.steps[i].reports) << "step " << i;
      ASSERT_EQ(a.steps[i].events.events, b.steps[i].events.events) << "step " << i;
      ASSERT_EQ(a.steps[i].restarted, b.steps[i].restarted);
    }
    EXPECT_EQ(a.lifecycle, b.lifecycle);
    EXPECT_EQ(a.winner, b.winner);
  }
}

}  // namespace race_match_test
