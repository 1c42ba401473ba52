// SDL key symbols become the game's logical keys.
#include <gtest/gtest.h>

#include "shell/keys.h"

namespace app {
namespace keys_test {

using N = TakeKey::Named;

// key_from_sdl merges both Shift keys into Shift and both Enter keys into Enter, and maps arrows,
// Escape, Tab and Space to their named keys. Letters become lower-case character keys, so 'W'
// gives "w", and digits become characters. A code point above ASCII, 0xE9, becomes its two UTF-8
// bytes. Function, control and editing keys, and 0, give no key.
TEST(KeyFromSdl, NamedKeysAndLowerCaseCharacters) {
  struct Case {
    SDL_Keycode sym;
    std::optional<TakeKey> want;
  };
  const Case cases[] = {
      {SDLK_LSHIFT, TakeKey{N::Shift, ""}},
      {SDLK_RSHIFT, TakeKey{N::Shift, ""}},
      {SDLK_RETURN, TakeKey{N::Enter, ""}},
      {SDLK_KP_ENTER, TakeKey{N::Enter, ""}},
      {SDLK_SPACE, TakeKey{N::Space, ""}},
      {SDLK_UP, TakeKey{N::ArrowUp, ""}},
      {SDLK_DOWN, TakeKey{N::ArrowDown, ""}},
      {SDLK_LEFT, TakeKey{N::ArrowLeft, ""}},
      {SDLK_RIGHT, TakeKey{N::ArrowRight, ""}},
      {SDLK_ESCAPE, TakeKey{N::Escape, ""}},
      {SDLK_TAB, TakeKey{N::Tab, ""}},
      {SDLK_w, TakeKey{N::Character, "w"}},
      {'W', TakeKey{N::Character, "w"}},
      {SDLK_1, TakeKey{N::Character, "1"}},
      {SDLK_0, TakeKey{N::Character, "0"}},
      {0xE9, TakeKey{N::Character, "\xc3\xa9"}},
      {SDLK_F1, std::nullopt},
      {SDLK_LCTRL, std::nullopt},
      {SDLK_BACKSPACE, std::nullopt},
      {SDLK_DELETE, std::nullopt},
      {0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(key_from_sdl(c.sym), c.want) << c.sym;
}

}  // namespace keys_test
}  // namespace app
