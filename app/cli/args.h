#pragma once
// The argument rules every door shares.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skorv_racer {

// The process arguments in order, the program path first.
using Args = std::vector<std::string>;

// A flag is present when some argument equals it exactly (never a prefix).
bool has_flag(const Args& args, std::string_view flag);

// The argument right after the first occurrence of the flag, unless that is
// the last argument or the next argument begins with "--" (and is at least two
// characters long). A later repetition of the flag is never looked at.
std::optional<std::string> arg_after(const Args& args, std::string_view flag);

// Unsigned decimal with at most one leading "+"; anything else, or a value out
// of range, is nothing.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

// "WxH" split at the first lowercase "x", or one number N for (N, N).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_res(std::string_view text);

// The map index of "--map": N - 1 for a valid N, 0 for N = 0, a missing or an
// invalid value. Passed on unchecked; the game states clamp it.
std::size_t map_index(const Args& args);

}  // namespace skorv_racer
