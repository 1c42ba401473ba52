/*
 * Turns one simulation step's events into screen shake, captions and pad rumbles per screen half,
 * and ages shake and captions between ticks. `apply` makes three passes. It records the latest
 * lifecycle text, converts each event newer than `last_event` into a FeedbackRequest, then folds
 * each request into the counts, the cue log, shake, captions and rumbles. `half_of` maps player
 * numbers to halves, and anything it rejects gets no on-screen or pad effect. `decay` is meant to
 * run once per tick and shrinks what `apply` built up.
 */
#include "render/live_feedback.h"

#include <cmath>
#include <limits>

#include "gameplay/presentation.h"

namespace render_gpu::gameplay_adapter {

namespace {

using skorv3d_gameplay::event::SimEvent;
using skorv3d_gameplay::presentation::feedback_from_event;
using skorv3d_gameplay::presentation::FeedbackRequest;

// floor(v) as milliseconds, saturating, with anything not a number as 0.
std::uint32_t floor_ms(double v) {
  // The negated test sends NaN, zero and negatives to 0. The upper bound is the largest uint32, so
  // anything at or past it saturates.
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::floor(v));
}

std::uint32_t plus_ms(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t sum = a + b;
  // Unsigned addition wraps, and a wrapped sum is smaller than `a`.
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

// The half (0 or 1) a player number (1 or 2) is shown on, if it has one.
std::optional<unsigned> half_of(std::uint64_t player, bool two_halves) {
  // Player 1 always has half 0. Player 2 has half 1 only in the two-player race, and any other
  // number has no half.
  if (player == 1) return 0u;
  if (player == 2 && two_halves) return 1u;
  return std::nullopt;
}

bool newer(const SimEvent& e, const std::optional<std::pair<std::uint64_t, std::uint32_t>>& seen) {
  // Keys compare lexicographically, so a later tick wins and within a tick the higher seq wins.
  return !seen || e.key() > *seen;
}

}  // namespace

std::vector<RumbleRequest> LiveFeedback::apply(std::span<const SimEvent> events, bool two_halves) {
  // Every event is scanned here, even ones already seen, and the last lifecycle event with text
  // wins.
  for (const SimEvent& e : events) {
    if (e.kind != SimEvent::Lifecycle) continue;
    if (const std::string* text = e.text()) lifecycle = *text;
  }

  std::vector<FeedbackRequest> requests;
  for (const SimEvent& e : events) {
    // last_event advances with each accepted event, so an event in the span keyed at or below an
    // earlier accepted one is skipped.
    if (!newer(e, last_event)) continue;
    requests.push_back(feedback_from_event(e, feedback_scale, captions_enabled));
    last_event = e.key();
  }

  std::vector<RumbleRequest> rumbles;
  for (const FeedbackRequest& r : requests) {
    // A cue's first request creates its entry at 0, and the count stops at the uint64 maximum
    // instead of wrapping.
    std::uint64_t& count = counts[r.cue];
    if (count != std::numeric_limits<std::uint64_t>::max()) ++count;
    cue_log.push_back(r.cue);

    // Duration is floor(rumble × 300) + 60 ms. For example, rumble 0.5 gives 150 + 60 = 210 ms.
    // Shake grows by rumble_scaled and is capped at 1.
    if (r.target && r.rumble > 0.0) {
      if (const auto half = half_of(*r.target, two_halves)) {
        shake[*half] = std::fmin(shake[*half] + r.rumble_scaled, 1.0);
        rumbles.push_back(RumbleRequest{*half, r.rumble, plus_ms(floor_ms(r.rumble * 300.0), 60)});
      }
    }

    // A new caption replaces any caption still showing on that half and restarts the full time.
    if (const auto half = half_of(r.entity, two_halves)) {
      shake[*half] = std::fmin(shake[*half] + r.shake, 1.0);
      if (!r.caption.empty()) captions[*half] = Caption{r.caption, CAPTION_SECONDS};
      if (r.intensity > 0.0) {
        // Strength is capped at 1 but the duration is not. Intensity 0.5 gives 130 + 40 = 170 ms,
        // and 2.0 gives strength 1 over 560 ms.
        rumbles.push_back(RumbleRequest{*half, std::fmin(r.intensity, 1.0),
                                        plus_ms(floor_ms(r.intensity * 260.0), 40)});
      }
    }
  }
  return rumbles;
}

void LiveFeedback::decay(double dt) {
  for (double& s : shake) {
    // At dt = 1/60 each tick keeps 90 %, so 1.0 becomes 0.9 and then 0.81. The fmax holds shake at
    // 0 for any dt above 1/6 s.
    s = std::fmax(s - 6.0 * s * dt, 0.0);
    if (s < 0.0001) s = 0.0;
  }
  for (std::optional<Caption>& caption : captions) {
    if (!caption) continue;
    caption->seconds_left -= dt;
    // At dt = 1/60 a caption of CAPTION_SECONDS lasts about 72 ticks.
    if (caption->seconds_left <= 0.0) caption.reset();
  }
}

}  // namespace render_gpu::gameplay_adapter
