#pragma once
// How an event is presented: one feedback request per event, made by a fixed
// table, so that presentation never needs to know the rules that caused it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gameplay/event.h"

namespace skorv3d_gameplay::presentation {

// One row of the cue table. An empty caption means the kind has none.
struct Cue {
  std::string_view cue;
  std::string_view effect;
  std::string_view caption;
  double intensity;
  double rumble;
};

// The plain cue of every kind that has nothing special to show.
inline constexpr Cue GENERIC_CUE{"cue", "cue", "", 0.0, 0.0};

// The cue of every kind, indexed by the kind's number.
inline constexpr std::array<Cue, event::SimEvent::KIND_COUNT> CUE_TABLE = {{
    {"shot", "muzzle", "Weapon fired", 0.2, 0.0},                       // 0 WeaponFired
    GENERIC_CUE,                                                        // 1
    {"impact", "impact", "", 0.25, 0.0},                                // 2 Impact
    {"hit", "hit-confirmed", "Confirmed hit", 0.15, 0.5},               // 3 HitConfirmed
    {"shield-break", "shield", "Shield broken", 0.4, 0.8},              // 4 ShieldBroken
    {"down", "down", "Entity down", 0.6, 1.0},                          // 5 EntityDown
    {"respawn", "respawn", "Respawned", 0.0, 0.0},                      // 6 Respawned
    GENERIC_CUE,                                                        // 7
    GENERIC_CUE,                                                        // 8
    GENERIC_CUE,                                                        // 9
    {"vehicle", "vehicle", "", 0.05, 0.0},                              // 10 Vehicle
    {"lock", "target-lock", "Target locked", 0.05, 0.0},                // 11 TargetLocked
    {"boundary", "boundary-ring", "Return to mission area", 0.0, 0.0},  // 12 BoundaryWarning
    {"gear", "gear-kick", "Gear shift", 0.1, 0.0},                      // 13 GearShift
    {"skid", "dust", "Drifting", 0.1, 0.0},                             // 14 DriftStarted
    GENERIC_CUE,                                                        // 15 DriftEnded
    {"boost", "exhaust", "Boost", 0.4, 0.0},                            // 16 BoostStarted
    GENERIC_CUE,                                                        // 17 BoostEnded
    {"crash", "impact", "Collision", 0.7, 0.0},                         // 18 Collision
    GENERIC_CUE,                                                        // 19 HeatChanged
    {"landing", "dust", "Landed", 0.3, 0.0},                            // 20 Landed
    {"pickup", "pickup", "Weapon picked up", 0.1, 0.0},                 // 21 Pickup
    GENERIC_CUE,                                                        // 22
    GENERIC_CUE,                                                        // 23 Lifecycle
    GENERIC_CUE,                                                        // 24 CopSpawned
    GENERIC_CUE,                                                        // 25 CopRemoved
    {"takedown", "impact", "Takedown", 0.5, 0.0},                       // 26 Takedown
}};

// The cue of a kind; a number outside the kinds gets the generic cue.
const Cue& cue_for(event::SimEvent::Kind kind);

// One presentation cue made from exactly one event.
struct FeedbackRequest {
  std::optional<std::uint64_t> target;  // copied from the event
  std::string cue;
  std::string effect;
  std::string caption;  // empty when the kind has none or captions are off
  std::uint64_t tick = 0;
  std::uint64_t entity = 0;
  std::uint64_t event_id = 0;
  double shake = 0.0;          // intensity times the feedback scale
  double intensity = 0.0;      // the table intensity
  double rumble_scaled = 0.0;  // rumble times the feedback scale
  double rumble = 0.0;         // the table rumble
  std::uint32_t seq = 0;       // copied from the event

  bool operator==(const FeedbackRequest&) const = default;
};

// The request for one event. The payload never changes the request.
FeedbackRequest feedback_from_event(const event::SimEvent& event, double feedback_scale,
                                    bool captions_on);

}  // namespace skorv3d_gameplay::presentation
