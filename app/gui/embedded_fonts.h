#pragma once
// The TrueType files built into the program (embedded at build time).
#include <cstdint>
#include <span>

namespace gui::embedded {

std::span<const uint8_t> bebas_neue_regular();
std::span<const uint8_t> space_mono_bold();
std::span<const uint8_t> dejavu_sans();
std::span<const uint8_t> dejavu_sans_mono();

}  // namespace gui::embedded
