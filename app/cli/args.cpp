/*
 * Reads the process arguments as exact-match flags and as the value that follows a flag, and turns
 * decimal text into unsigned numbers, a width and height pair, or a zero-based map index.
 * parse_u32 and parse_u64 share one digit loop that refuses a value on overflow, and parse_res and
 * map_index are built on them.
 */
#include "cli/args.h"

#include <limits>

namespace skorv_racer {
namespace {

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  // Only one '+' is dropped: "+" alone becomes empty and is refused, and "++1" fails on its second
  // '+'.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    // value * 10 + digit fits only when value <= (max - digit) / 10. For uint32, 429496729 then 5
    // gives 4294967295, while a 6 is refused.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

}  // namespace

bool has_flag(const Args& args, std::string_view flag) {
  for (const std::string& a : args)
    if (a == flag) return true;
  return false;
}

std::optional<std::string> arg_after(const Args& args, std::string_view flag) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != flag) continue;
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& next = args[i + 1];
    if (next.size() >= 2 && next.compare(0, 2, "--") == 0) return std::nullopt;
    return next;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  return parse_unsigned<std::uint32_t>(text);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  return parse_unsigned<std::uint64_t>(text);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_res(std::string_view text) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) {
    const auto n = parse_u32(text);
    if (!n) return std::nullopt;
    return std::pair{*n, *n};
  }
  const auto w = parse_u32(text.substr(0, x));
  // "x1080", "1920x" and "1920x1080x2" all fail, because one side is then empty or not digits.
  const auto h = parse_u32(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

std::size_t map_index(const Args& args) {
  const auto value = arg_after(args, "--map");
  if (!value) return 0;
  const auto n = parse_u64(*value);
  if (!n || *n == 0) return 0;
  // For example, "--map 3" gives index 2.
  const std::uint64_t index = *n - 1;
  // This can only trigger where size_t is narrower than 64 bits, and there the index saturates.
  if (index > std::numeric_limits<std::size_t>::max())
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(index);
}

}  // namespace skorv_racer
