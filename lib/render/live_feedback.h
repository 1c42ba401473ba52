#pragma once
// What the couch race's events look like on screen and in the hands: each
// event not seen before becomes one feedback request, which shakes the
// player's half of the screen, shows a caption there and asks the player's
// pad to rumble. The counts and the cue log are for the live trace.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gameplay/event.h"

namespace render_gpu::gameplay_adapter {

// How long a caption stays on its half.
inline constexpr double CAPTION_SECONDS = 1.2;

// One rumble for PadSource::rumble.
struct RumbleRequest {
  unsigned player = 0;  // 0 or 1
  double strength = 0.0;
  std::uint32_t duration_ms = 0;

  bool operator==(const RumbleRequest&) const = default;
};

// A caption shown on one half of the screen.
struct Caption {
  std::string text;
  double seconds_left = 0.0;

  bool operator==(const Caption&) const = default;
};

struct LiveFeedback {
  // The (tick, seq) of the newest event already turned into feedback, so a
  // step's events seen twice give feedback once.
  std::optional<std::pair<std::uint64_t, std::uint32_t>> last_event;
  std::string lifecycle;                           // the last lifecycle text seen
  std::vector<std::string> cue_log;                // the cue of every applied request
  std::array<std::optional<Caption>, 2> captions;  // player 1's, player 2's half
  double feedback_scale = 1.0;
  bool captions_enabled = true;
  std::array<double, 2> shake{};                // 0..1 per half
  std::map<std::string, std::uint64_t> counts;  // requests applied per cue

  // Applies one step's events. `two_halves` is set in the two-player race;
  // against the rival only racer 1 gets feedback of its own, and the
  // rival's events are only counted. Returns the rumbles to play.
  std::vector<RumbleRequest> apply(std::span<const skorv3d_gameplay::event::SimEvent> events,
                                   bool two_halves);

  // Lets shake and captions fade, once per tick with dt = 1 / tick rate:
  // shake loses six times its size per second, captions run out.
  void decay(double dt);

  bool operator==(const LiveFeedback&) const = default;
};

}  // namespace render_gpu::gameplay_adapter
