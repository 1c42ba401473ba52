#pragma once
// Echoes of outside text (paths, names, typed arguments) on the terminal.
// Names come from users and scripts and may hold escape or C1 control
// characters that a terminal would act on, so every line that repeats one
// escapes them first.
#include <string>
#include <string_view>

namespace app {

// The text with control characters escaped: \n, \r, \t, \0, the other C0
// controls and DEL as \u{1b}, the C1 controls (U+0080..U+009F) as \u{9b},
// the invisible byte-order mark (U+FEFF) as \u{feff}, and a byte that is no
// part of well-formed UTF-8 as \x{ff}. Everything
// else is kept as it is, so an ordinary path reads the same.
std::string escaped(std::string_view text);

// The text between double quotes, escaped as above and with quotes and
// backslashes escaped too, for echoing what was typed.
std::string debug_quoted(std::string_view text);

}  // namespace app
