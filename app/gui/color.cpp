#include "gui/color.h"

#include <cmath>

namespace gui {

uint8_t channel(double value) {
  if (!(value > 0)) return 0;  // NaN and negatives
  if (value >= 255) return 255;
  return static_cast<uint8_t>(std::round(value));
}

}  // namespace gui
