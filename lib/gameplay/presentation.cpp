/*
 * Turns one simulation event into one feedback request by looking its kind up in the cue table and
 * copying the event's tick, entity, seq, target and identity.
 */
#include "gameplay/presentation.h"

namespace skorv3d_gameplay::presentation {

const Cue& cue_for(event::SimEvent::Kind kind) {
  const unsigned index = static_cast<unsigned>(kind);
  // A kind number past the table falls back to GENERIC_CUE.
  return index < CUE_TABLE.size() ? CUE_TABLE[index] : GENERIC_CUE;
}

FeedbackRequest feedback_from_event(const event::SimEvent& event, double feedback_scale,
                                    bool captions_on) {
  const Cue& row = cue_for(event.kind);
  FeedbackRequest r;
  r.target = event.target;
  r.cue = std::string(row.cue);
  r.effect = std::string(row.effect);
  // With captions off the caption stays empty.
  if (captions_on) r.caption = std::string(row.caption);
  r.tick = event.tick;
  r.entity = event.entity;
  r.event_id = event.event_id;
  // Shake and rumble_scaled are scaled; intensity and rumble keep the table values.
  r.shake = row.intensity * feedback_scale;
  r.intensity = row.intensity;
  r.rumble_scaled = row.rumble * feedback_scale;
  r.rumble = row.rumble;
  r.seq = event.seq;
  return r;
}

}  // namespace skorv3d_gameplay::presentation
