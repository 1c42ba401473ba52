#pragma once
// A ramp on an edge. Generated network ramps and ramps drawn into authored maps
// share this record.
#include <cstdint>

namespace skorv_racer_sim::road {

// Every deck has the same shape, generated or drawn, and needs straight road
// past its lip for the jump to land on.
inline constexpr double RAMP_GRADE = 0.35;
inline constexpr double RAMP_DECK_LENGTH = 12.0;
inline constexpr double RAMP_LANDING_RUN = 92.0;

struct RampSpec {
  double start = 0.0;    // distance along the edge where the deck begins
  double lateral = 0.0;  // deck centre line offset from the road's (left normal); 0 when generated
  double width = 0.0;    // deck width
  double grade = 0.0;    // rise per unit run; a car leaving the deck is launched by it
  double deck_length = 0.0;  // 12 when generated
  std::uint64_t edge = 0;    // generated: from-junction (block index); authored: edge index
  std::uint8_t kind = 0;     // generated: 0 MAIN, 1 secret

  bool operator==(const RampSpec&) const = default;
};

}  // namespace skorv_racer_sim::road
