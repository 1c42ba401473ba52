/*
 * Checks the event kinds, their ids and how they are shown to the player. The kKinds table drives
 * two tests: one checks each kind's number and payload shape, the other its presentation as a
 * FeedbackRequest. event_id is pinned against worked hex values. Then EventSink is checked to
 * stamp each pushed event with the sink's tick and seed, a sequence number in push order and the
 * id derived from them, and to die on a payload that does not fit the kind.
 */
#include "gameplay/event.h"

#include <gtest/gtest.h>

#include <string>

#include "gameplay/presentation.h"

namespace {

using skorv3d_gameplay::event::event_id;
using skorv3d_gameplay::event::EventSink;
using skorv3d_gameplay::event::Payload;
using skorv3d_gameplay::event::payload_fits;
using skorv3d_gameplay::event::payload_shape;
using skorv3d_gameplay::event::PayloadShape;
using skorv3d_gameplay::event::SimEvent;
using skorv3d_gameplay::presentation::cue_for;
using skorv3d_gameplay::presentation::feedback_from_event;
using skorv3d_gameplay::presentation::FeedbackRequest;

// Every pinned id below that uses kSeed, and the two ids re-checked in the EventSink test, depend
// on this exact value, so changing it means working those ids out again.
constexpr std::uint64_t kSeed = 61474;  // the couch race profile's seed

struct KindRow {
  SimEvent::Kind kind;
  // The integer the enumerator must cast to; a renumbered kind fails here before any presentation
  // check.
  unsigned number;
  PayloadShape shape;
  const char* cue;
  const char* effect;
  const char* caption;
  // Unscaled values; the request's shake and rumble_scaled must equal these times the scale passed
  // to feedback_from_event.
  double intensity;
  double rumble;
};

// Every kind with its number, payload and presentation.
const KindRow kKinds[] = {
    {SimEvent::WeaponFired, 0, PayloadShape::Text, "shot", "muzzle", "Weapon fired", 0.2, 0},
    {SimEvent::Reserved1, 1, PayloadShape::None, "cue", "cue", "", 0, 0},
    {SimEvent::Impact, 2, PayloadShape::Text, "impact", "impact", "", 0.25, 0},
    {SimEvent::HitConfirmed, 3, PayloadShape::None, "hit", "hit-confirmed", "Confirmed hit", 0.15,
     0.5},
    {SimEvent::ShieldBroken, 4, PayloadShape::None, "shield-break", "shield", "Shield broken", 0.4,
     0.8},
    {SimEvent::EntityDown, 5, PayloadShape::None, "down", "down", "Entity down", 0.6, 1.0},
    {SimEvent::Respawned, 6, PayloadShape::None, "respawn", "respawn", "Respawned", 0, 0},
    {SimEvent::Reserved7, 7, PayloadShape::Text, "cue", "cue", "", 0, 0},
    {SimEvent::Reserved8, 8, PayloadShape::Text, "cue", "cue", "", 0, 0},
    {SimEvent::Reserved9, 9, PayloadShape::Text, "cue", "cue", "", 0, 0},
    {SimEvent::Vehicle, 10, PayloadShape::Text, "vehicle", "vehicle", "", 0.05, 0},
    {SimEvent::TargetLocked, 11, PayloadShape::None, "lock", "target-lock", "Target locked", 0.05,
     0},
    {SimEvent::BoundaryWarning, 12, PayloadShape::None, "boundary", "boundary-ring",
     "Return to mission area", 0, 0},
    {SimEvent::GearShift, 13, PayloadShape::Gear, "gear", "gear-kick", "Gear shift", 0.1, 0},
    {SimEvent::DriftStarted, 14, PayloadShape::None, "skid", "dust", "Drifting", 0.1, 0},
    {SimEvent::DriftEnded, 15, PayloadShape::None, "cue", "cue", "", 0, 0},
    {SimEvent::BoostStarted, 16, PayloadShape::None, "boost", "exhaust", "Boost", 0.4, 0},
    {SimEvent::BoostEnded, 17, PayloadShape::None, "cue", "cue", "", 0, 0},
    {SimEvent::Collision, 18, PayloadShape::Number, "crash", "impact", "Collision", 0.7, 0},
    {SimEvent::HeatChanged, 19, PayloadShape::Heat, "cue", "cue", "", 0, 0},
    {SimEvent::Landed, 20, PayloadShape::Number, "landing", "dust", "Landed", 0.3, 0},
    {SimEvent::Pickup, 21, PayloadShape::Text, "pickup", "pickup", "Weapon picked up", 0.1, 0},
    {SimEvent::Reserved22, 22, PayloadShape::None, "cue", "cue", "", 0, 0},
    {SimEvent::Lifecycle, 23, PayloadShape::Text, "cue", "cue", "", 0, 0},
    {SimEvent::CopSpawned, 24, PayloadShape::None, "cue", "cue", "", 0, 0},
    {SimEvent::CopRemoved, 25, PayloadShape::None, "cue", "cue", "", 0, 0},
    {SimEvent::Takedown, 26, PayloadShape::None, "takedown", "impact", "Takedown", 0.5, 0},
};

// Builds one sample payload of each shape, so the fit check can offer every alternative to every
// kind.
Payload payload_of(PayloadShape shape) {
  switch (shape) {
    case PayloadShape::None:
      return std::monostate{};
    case PayloadShape::Text:
      return std::string("racing");
    case PayloadShape::Gear:
      return std::uint8_t{3};
    case PayloadShape::Heat:
      return std::uint32_t{2};
    case PayloadShape::Number:
      return 17.5;
  }
  // Reached only if shape holds a value outside the listed enumerators; it gives the function a
  // return on every path.
  return std::monostate{};
}

TEST(SimEventKinds, NumbersAndPayloads) {
  // ASSERT rather than EXPECT, so a mismatched table ends the test instead of checking kinds
  // against the wrong rows.
  ASSERT_EQ(std::size(kKinds), SimEvent::KIND_COUNT);
  for (const KindRow& row : kKinds) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(static_cast<unsigned>(row.kind), row.number);
    EXPECT_EQ(payload_shape(row.kind), row.shape);
    // Exactly one payload alternative fits each kind.
    for (PayloadShape other : {PayloadShape::None, PayloadShape::Text, PayloadShape::Gear,
                               PayloadShape::Heat, PayloadShape::Number}) {
      // All five shapes are tried, so each kind accepts exactly its own shape; for example
      // GearShift fits the Gear byte but not the Heat uint32, the same mismatch the death test
      // relies on.
      EXPECT_EQ(payload_fits(row.kind, payload_of(other)), other == row.shape);
    }
  }
}

TEST(FeedbackFromEvent, CueTableForEveryKind) {
  for (const KindRow& row : kKinds) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(cue_for(row.kind).cue, row.cue);
    // Tick, entity, seq and id get distinct non-zero values, so a swapped or dropped field in the
    // request shows up.
    SimEvent e;
    e.kind = row.kind;
    e.payload = payload_of(row.shape);
    e.tick = 240;
    e.entity = 2;
    e.seq = 5;
    e.event_id = 0xABCDEF;
    // Turning captions off blanks only the caption; every other field must stay the same.
    for (bool captions : {true, false}) {
      // With scale 0.5, ShieldBroken's 0.4 intensity gives shake 0.2 and its 0.8 rumble gives
      // rumble_scaled 0.4.
      const FeedbackRequest r = feedback_from_event(e, 0.5, captions);
      EXPECT_EQ(r.cue, row.cue);
      EXPECT_EQ(r.effect, row.effect);
      EXPECT_EQ(r.caption, captions ? row.caption : "");
      EXPECT_EQ(r.intensity, row.intensity);
      EXPECT_EQ(r.shake, row.intensity * 0.5);
      EXPECT_EQ(r.rumble, row.rumble);
      EXPECT_EQ(r.rumble_scaled, row.rumble * 0.5);
      EXPECT_EQ(r.tick, 240u);
      EXPECT_EQ(r.entity, 2u);
      EXPECT_EQ(r.seq, 5u);
      EXPECT_EQ(r.event_id, 0xABCDEFu);
      EXPECT_FALSE(r.target.has_value());
    }
  }
}

// With scale 1.0 the shake equals the intensity, so this pins Gear shift's 0.1 directly.
TEST(FeedbackFromEvent, GearShiftWithCaptionsOffKeepsItsCue) {
  SimEvent e;
  e.kind = SimEvent::GearShift;
  e.payload = std::uint8_t{2};
  const FeedbackRequest r = feedback_from_event(e, 1.0, false);
  EXPECT_EQ(r.caption, "");
  EXPECT_EQ(r.cue, "gear");
  EXPECT_EQ(r.effect, "gear-kick");
  EXPECT_EQ(r.intensity, 0.1);
  EXPECT_EQ(r.shake, 0.1);
}

TEST(FeedbackFromEvent, PayloadAndTargetPassThroughAsStated) {
  // The payload never changes the request; the target is copied.
  SimEvent a;
  a.kind = SimEvent::Collision;
  a.payload = 3.0;
  a.target = 2;
  SimEvent b = a;
  b.payload = 99.0;
  // The two events differ only in payload, so equal requests show the payload is ignored.
  EXPECT_EQ(feedback_from_event(a, 1.0, true), feedback_from_event(b, 1.0, true));
  EXPECT_EQ(feedback_from_event(a, 1.0, true).target, std::optional<std::uint64_t>(2));
}

TEST(FeedbackFromEvent, KindOutsideTheTableGetsTheGenericCue) {
  // A number no kind uses (say from a corrupt recording) must not read past
  // the table.
  SimEvent e;
  // 200 is past the highest kind, 26, so no row exists for it.
  e.kind = static_cast<SimEvent::Kind>(200);
  const FeedbackRequest r = feedback_from_event(e, 1.0, true);
  EXPECT_EQ(r.cue, "cue");
  EXPECT_EQ(r.effect, "cue");
  EXPECT_EQ(r.caption, "");
  EXPECT_EQ(r.intensity, 0.0);
  EXPECT_EQ(payload_shape(e.kind), PayloadShape::None);
}

TEST(EventId, PinnedValues) {
  // Worked out by hand from the identity formula (SplitMix64 over
  // seq ^ rotl(entity, 31) ^ seed ^ rotl(tick, 17)).
  struct Case {
    std::uint64_t seed, tick, entity;
    std::uint32_t seq;
    std::uint64_t id;
  };
  // Each case varies one part from its neighbour (tick, entity, seq), so a failure points at the
  // part the formula mishandles.
  const Case cases[] = {
      // All zero: the well-known first SplitMix64 output of state 0.
      {0, 0, 0, 0, 0xe220a8397b1dcdafull},
      {kSeed, 0, 0, 0, 0xb49773d23ffede78ull},
      {kSeed, 1, 0, 0, 0xaf45c18215954ce5ull},
      {kSeed, 180, 1, 0, 0x03afdda4ff7e5a21ull},
      {kSeed, 180, 1, 1, 0x7b0cc7f0474ef2d2ull},
      {kSeed, 180, 2, 2, 0x66e3dcff8b010e26ull},
      {kSeed, 180, 0, 3, 0xeeb1665c23485a18ull},
      // Rotations carry the high bits round.
      {kSeed, (1ull << 63) + 5, 2, 7, 0xea6abadbd18be0b8ull},
      {~0ull, 123456789, 1, 0xFFFFFFFFu, 0x55a1b7b454398f59ull},
  };
  for (const Case& c : cases) {
    // The four inputs are printed on failure because a wrong hex id alone does not say which case
    // failed.
    EXPECT_EQ(event_id(c.seed, c.tick, c.entity, c.seq), c.id)
        << c.seed << " " << c.tick << " " << c.entity << " " << c.seq;
  }
}

TEST(EventId, IdentityDependsOnEveryPart) {
  // Each comparison below changes one input by one from the base; equal inputs must repeat the id
  // exactly.
  const std::uint64_t base = event_id(kSeed, 180, 1, 0);
  EXPECT_EQ(event_id(kSeed, 180, 1, 0), base);
  EXPECT_NE(event_id(kSeed, 180, 1, 1), base);
  EXPECT_NE(event_id(kSeed, 180, 2, 0), base);
  EXPECT_NE(event_id(kSeed, 181, 1, 0), base);
  EXPECT_NE(event_id(kSeed + 1, 180, 1, 0), base);
}

TEST(EventSink, NumbersEventsAcrossRacersAndTheClosingLifecycle) {
  // A racing step as the race derives it: racer 0 upshifts and lights its
  // nitro, racer 1 takes down two cops, then the step's lifecycle closes it.
  EventSink sink(180, kSeed);
  // The arguments are kind, payload and entity; the sequence number comes only from push order,
  // starting at 0 and shared by all entities.
  sink.push(SimEvent::GearShift, std::uint8_t{2}, 1);
  sink.push(SimEvent::BoostStarted, std::monostate{}, 1);
  sink.push(SimEvent::Collision, 31.25, 2);
  sink.push(SimEvent::Takedown, std::monostate{}, 2);
  sink.push(SimEvent::Takedown, std::monostate{}, 2);
  // push returns the stored event, read here after the last push.
  const SimEvent& last = sink.push(SimEvent::Lifecycle, std::string("racing"), 0);

  ASSERT_EQ(sink.events.size(), 6u);
  const SimEvent::Kind kinds[] = {SimEvent::GearShift, SimEvent::BoostStarted, SimEvent::Collision,
                                  SimEvent::Takedown,  SimEvent::Takedown,     SimEvent::Lifecycle};
  const std::uint64_t entities[] = {1, 1, 2, 2, 2, 0};
  for (std::uint32_t i = 0; i < 6; ++i) {
    const SimEvent& e = sink.events[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(e.kind, kinds[i]);
    EXPECT_EQ(e.seq, i);
    EXPECT_EQ(e.tick, 180u);
    EXPECT_EQ(e.entity, entities[i]);
    // The id is recomputed from the sink's tick and seed with this event's entity and position, so
    // it is a function of those parts alone.
    EXPECT_EQ(e.event_id, event_id(kSeed, 180, entities[i], i));
    EXPECT_FALSE(e.target.has_value());
  }
  // These match the pinned rows (180, 1, 0) and (180, 2, 2), tying the sink to the hand-worked
  // values.
  EXPECT_EQ(sink.events[0].event_id, 0x03afdda4ff7e5a21ull);
  EXPECT_EQ(sink.events[2].event_id, 0x66e3dcff8b010e26ull);
  EXPECT_EQ(sink.events[0].payload, Payload(std::uint8_t{2}));
  EXPECT_EQ(sink.events[2].payload, Payload(31.25));
  // The lifecycle closes the step with the highest sequence number.
  EXPECT_EQ(last.seq, 5u);
  // text() yields the string payload of a Text-shaped event and null for others; event 1 carries
  // monostate.
  ASSERT_NE(last.text(), nullptr);
  EXPECT_EQ(*last.text(), "racing");
  EXPECT_EQ(sink.events[1].text(), nullptr);
  // The lifecycle, pushed last, must order after the earlier takedown.
  EXPECT_LT(sink.events[4].key(), last.key());
  // Two takedowns in one step are two requests with the takedown caption.
  for (int i : {3, 4}) {
    const FeedbackRequest r = feedback_from_event(sink.events[i], 1.0, true);
    EXPECT_EQ(r.caption, "Takedown");
    EXPECT_EQ(r.intensity, 0.5);
    EXPECT_EQ(r.seq, static_cast<std::uint32_t>(i));
  }
}

TEST(EventSink, KeepsTheTargetItIsGiven) {
  EventSink sink(7, 1);
  // The fourth argument is the target; the id still matches event_id without it, so the target
  // does not feed the identity.
  const SimEvent& e = sink.push(SimEvent::HitConfirmed, std::monostate{}, 1, 2);
  EXPECT_EQ(e.target, std::optional<std::uint64_t>(2));
  EXPECT_EQ(e.event_id, event_id(1, 7, 1, 0));
}

// Each block pushes a payload of the wrong shape: a Heat uint32 for GearShift, and no payload for
// the Text-shaped Lifecycle.
TEST(EventSinkDeathTest, PayloadMustFitTheKind) {
  EXPECT_DEATH(
      {
        EventSink sink(0, kSeed);
        sink.push(SimEvent::GearShift, std::uint32_t{2}, 1);
      },
      "event payload does not fit its kind");
  EXPECT_DEATH(
      {
        EventSink sink(0, kSeed);
        sink.push(SimEvent::Lifecycle, std::monostate{}, 0);
      },
      "event payload does not fit its kind");
}

}  // namespace
