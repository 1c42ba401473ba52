#pragma once
// How much of a bad input an error line quotes: enough to find it, never a
// screenful (a 16 MiB line or number makes a one-line error all the same).
#include <cstddef>
#include <string_view>

namespace skorv3d_contract {

// The most characters of the input one error line quotes; longer quotes end
// in an ellipsis.
inline constexpr std::size_t MAX_QUOTED_CHARS = 200;

// The bytes of the first `chars` characters of UTF-8 text: a cut never
// falls inside a character (a stray continuation byte counts with the
// character before it).
inline std::size_t quoted_length(std::string_view text, std::size_t chars = MAX_QUOTED_CHARS) {
  std::size_t cut = 0;
  for (std::size_t n = 0; cut < text.size() && n < chars; ++n) {
    ++cut;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  }
  return cut;
}

}  // namespace skorv3d_contract
