#pragma once
// What happened in one match step, told to presentation. The simulation
// pushes events onto the step's EventSink; presentation turns each event it
// has not seen yet into one feedback request. Events are recognised by their
// (tick, seq) pair and identified by a hash of where and when they happened.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace skorv3d_gameplay::event {

// The payload of an event; which alternative a kind carries is fixed by
// payload_shape().
using Payload = std::variant<std::monostate, std::string, std::uint8_t, std::uint32_t, double>;

enum class PayloadShape : std::uint8_t {
  None,   // std::monostate
  Text,   // std::string
  Gear,   // std::uint8_t, the new gear
  Heat,   // std::uint32_t, the new heat level
  Number  // double
};

struct SimEvent {
  // The kinds, numbered as they travel. The contract covers kinds the race
  // never produces (weapons, shields, pickups); the unnamed numbers are
  // kept free so that every kind keeps its number.
  enum Kind : std::uint8_t {
    WeaponFired = 0,  // text
    Reserved1 = 1,
    Impact = 2,  // text
    HitConfirmed = 3,
    ShieldBroken = 4,
    EntityDown = 5,
    Respawned = 6,
    Reserved7 = 7,  // text
    Reserved8 = 8,  // text
    Reserved9 = 9,  // text
    Vehicle = 10,   // text
    TargetLocked = 11,
    BoundaryWarning = 12,
    GearShift = 13,  // the new gear
    DriftStarted = 14,
    DriftEnded = 15,
    BoostStarted = 16,
    BoostEnded = 17,
    Collision = 18,    // the racer's speed after the step
    HeatChanged = 19,  // the new heat level
    Landed = 20,       // the absolute vertical speed before the step
    Pickup = 21,       // text
    Reserved22 = 22,
    Lifecycle = 23,  // the lifecycle text
    CopSpawned = 24,
    CopRemoved = 25,
    Takedown = 26,
  };
  static constexpr unsigned KIND_COUNT = 27;

  // A player the event is aimed at (1 or 2); the race never sets it.
  std::optional<std::uint64_t> target;
  Kind kind = Lifecycle;
  Payload payload;
  // The match tick at the start of the step that emitted the event.
  std::uint64_t tick = 0;
  // 0 for the match itself, i + 1 for racer i.
  std::uint64_t entity = 0;
  std::uint64_t event_id = 0;
  // How many events were already in the step's sink when this one was pushed.
  std::uint32_t seq = 0;

  // The text payload, or nullptr for kinds without one.
  const std::string* text() const { return std::get_if<std::string>(&payload); }
  // The order in which consumers see events: by tick, then by seq.
  std::pair<std::uint64_t, std::uint32_t> key() const { return {tick, seq}; }

  bool operator==(const SimEvent&) const = default;
};

// The payload alternative each kind carries. Numbers outside the kinds carry
// none.
PayloadShape payload_shape(SimEvent::Kind kind);

// Whether a payload is the alternative its kind carries.
bool payload_fits(SimEvent::Kind kind, const Payload& payload);

// The identity of the event numbered seq in the step at tick, for entity
// entity of a race whose profile seed is seed: one SplitMix64 output over
// seq ^ rotl(entity, 31) ^ seed ^ rotl(tick, 17).
std::uint64_t event_id(std::uint64_t seed, std::uint64_t tick, std::uint64_t entity,
                       std::uint32_t seq);

// The collector of one match step's events. Each push numbers the event by
// the count already collected and stamps it with the step's tick and its
// identity.
struct EventSink {
  std::vector<SimEvent> events;
  std::uint64_t tick = 0;  // the match tick at the start of the step
  std::uint64_t seed = 0;  // the race profile's seed

  EventSink() = default;
  EventSink(std::uint64_t tick, std::uint64_t seed) : tick(tick), seed(seed) {}

  // Appends one event and returns it. A payload that does not fit the kind is
  // a broken invariant and stops the program.
  const SimEvent& push(SimEvent::Kind kind, Payload payload, std::uint64_t entity,
                       std::optional<std::uint64_t> target = std::nullopt);
};

}  // namespace skorv3d_gameplay::event
