#pragma once
// The window system's keys as the game's logical keys: the few named keys the
// game reacts to, and printable keys as one lower-case character.
#include <SDL2/SDL_keycode.h>

#include <optional>

#include "take/take_script.h"

namespace app {

// The logical key of an SDL key symbol, or nothing for keys the game never
// names (function keys, modifiers other than Shift, ...). The key symbol is
// the unshifted key, so Shift+1 gives "1", never "!".
std::optional<TakeKey> key_from_sdl(SDL_Keycode sym);

}  // namespace app
