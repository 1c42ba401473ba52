#pragma once
// A race lost to the rival in one band, as the end screen shows it: the
// seven HUD lines, the loser's "YOU LOSE" and the banner that names JACKAL.
#include <string>
#include <utility>
#include <vector>

#include "hud/couch_overlay.h"

namespace hud_test {

inline app::CouchRacerOverlayModel lost_rival_race(const std::string& speed_line,
                                                   const std::string& rival_line, float band_height,
                                                   app::CouchBands& bands) {
  app::CouchRacerOverlayModel m;
  m.bands = 1;
  m.halves[0].lines = {speed_line, "GEAR 1",     "HP 4/5",
                       "HEAT 2",   "SCORE 2350", "MAP 4 \u2014 SKORV CITY (M cycles)",
                       rival_line};
  m.halves[0].toast = "YOU LOSE";
  m.banner = std::make_pair(
      std::string("JACKAL WINS"),
      std::vector<std::string>{"TIME 92.4 S", "YOUR SCORE 2350", "JACKAL SCORE 990"});
  bands.tops = {0.0f, 0.0f};
  bands.heights = {band_height, 0.0f};
  return m;
}

}  // namespace hud_test
