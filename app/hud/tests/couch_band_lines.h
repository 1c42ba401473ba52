#pragma once
// The six HUD lines of a couch band racing, as the couch frame writes them.
#include <cstddef>
#include <string>
#include <vector>

namespace hud_test {

inline std::vector<std::string> couch_band_lines(std::size_t band) {
  return {"P" + std::to_string(band + 1) + "  SPEED  61 MPH",
          "GEAR 3",
          "HP 4/5",
          "HEAT 2",
          "SCORE 2350",
          "MAP 4 \u2014 SKORV CITY (M cycles)"};
}

}  // namespace hud_test
