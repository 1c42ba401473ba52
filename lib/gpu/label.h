#pragma once
// How error texts name a resource: its label in double quotes.
#include <string>

namespace gpu {

inline std::string quoted_label(const std::string& label) {
  return "\"" + label + "\"";
}

}  // namespace gpu
