/*
 * Checks event payloads against their kind and numbers and stamps events as a step collects them.
 * push validates the payload through payload_fits, which compares it with the shape payload_shape
 * gives the kind. It then takes seq from the sink's current count and derives event_id from seed,
 * tick, entity and seq through one SplitMix64 round. A mismatched payload or a full sink is handed
 * to fatal.
 */
#include "gameplay/event.h"

#include <bit>
#include <limits>

#include "contract/fatal.h"

namespace skorv3d_gameplay::event {

namespace {

// The first output of a SplitMix64 stream whose state starts at seed. Kept
// here rather than shared with the road generators so that the gameplay
// contract depends on nothing above it.
std::uint64_t splitmix64(std::uint64_t seed) {
  // Adds the stream increment to the seed; two xor-shift-multiply rounds and a last xor-shift then
  // mix the bits.
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

PayloadShape payload_shape(SimEvent::Kind kind) {
  switch (kind) {
    case SimEvent::WeaponFired:
    case SimEvent::Impact:
    case SimEvent::Reserved7:
    case SimEvent::Reserved8:
    case SimEvent::Reserved9:
    case SimEvent::Vehicle:
    case SimEvent::Pickup:
    case SimEvent::Lifecycle:
      return PayloadShape::Text;
    case SimEvent::GearShift:
      return PayloadShape::Gear;
    case SimEvent::HeatChanged:
      return PayloadShape::Heat;
    case SimEvent::Collision:
    case SimEvent::Landed:
      return PayloadShape::Number;
    // Unnamed numbers and the kinds without a payload share this branch, so they must carry
    // std::monostate.
    default:
      return PayloadShape::None;
  }
}

bool payload_fits(SimEvent::Kind kind, const Payload& payload) {
  switch (payload_shape(kind)) {
    case PayloadShape::None:
      return std::holds_alternative<std::monostate>(payload);
    case PayloadShape::Text:
      return std::holds_alternative<std::string>(payload);
    case PayloadShape::Gear:
      return std::holds_alternative<std::uint8_t>(payload);
    case PayloadShape::Heat:
      return std::holds_alternative<std::uint32_t>(payload);
    case PayloadShape::Number:
      return std::holds_alternative<double>(payload);
  }
  // Reached only when the shape is none of the five enumerators.
  return false;
}

std::uint64_t event_id(std::uint64_t seed, std::uint64_t tick, std::uint64_t entity,
                       std::uint32_t seq) {
  // Rotating entity and tick by different amounts keeps tick 1 with entity 0 (bit 17 set) apart
  // from tick 0 with entity 1 (bit 31 set); unrotated, both would give 1.
  const std::uint64_t w =
      static_cast<std::uint64_t>(seq) ^ std::rotl(entity, 31) ^ seed ^ std::rotl(tick, 17);
  return splitmix64(w);
}

const SimEvent& EventSink::push(SimEvent::Kind kind, Payload payload, std::uint64_t entity,
                                std::optional<std::uint64_t> target) {
  if (!payload_fits(kind, payload)) {
    skorv3d_contract::fatal("event payload does not fit its kind");
  }
  // seq is a u32 taken from the count, so pushing stops before the count could leave that range.
  if (events.size() >= std::numeric_limits<std::uint32_t>::max()) {
    skorv3d_contract::fatal("event sink full");
  }
  SimEvent e;
  e.target = target;
  e.kind = kind;
  e.payload = std::move(payload);
  e.tick = tick;
  e.entity = entity;
  // The count before appending, so the first event of a step gets seq 0.
  e.seq = static_cast<std::uint32_t>(events.size());
  e.event_id = event_id(seed, tick, entity, e.seq);
  events.push_back(std::move(e));
  return events.back();
}

}  // namespace skorv3d_gameplay::event
