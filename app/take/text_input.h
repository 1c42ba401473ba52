#pragma once
// Text from outside: small files read whole with a bound (a file past the
// bound, a FIFO, a device or a folder is refused instead of read forever),
// UTF-8 checks and decimal numbers (echoes are in services/echo_text.h).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <optional>

#include "contract/result.h"

namespace app {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The whole regular file at `path`, at most `max_bytes` long and valid UTF-8;
// otherwise the system's error text ("No such file or directory", "Is a
// directory", "not a regular file", "larger than 16 MiB", "stream did not
// contain valid UTF-8").
skorv3d_contract::Result<std::string> read_text_file(const std::filesystem::path& path,
                                                     std::uint64_t max_bytes);

// Whether the whole text is a decimal floating-point number: an optional sign,
// then digits with an optional point (a digit on at least one side) and an
// optional exponent ("e" or "E", optional sign, digits); or, after the sign,
// inf, infinity or nan in any letter case. No spaces, no hexadecimal.
bool is_decimal_number(std::string_view text);

// The text as a double by that grammar (to the nearest double), or nothing.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace app
