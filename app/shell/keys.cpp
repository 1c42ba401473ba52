/*
 * Turns an SDL key symbol into the game's logical key: a switch catches the named keys, with
 * several symbols sharing one name (both Shifts, the three Enter keys), and any other symbol that
 * is a printable Unicode scalar value becomes a Character key holding its UTF-8 text, ASCII
 * capitals folded to lower case.
 */
#include "shell/keys.h"

#include <cstdint>
#include <string>

namespace app {

namespace {

// Named keys carry empty text; only Character keys use it.
TakeKey named(TakeKey::Named n) {
  return TakeKey{n, {}};
}

// One Unicode scalar value as UTF-8.
std::string utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two bytes below 0x800: 0xE9 gives 0xC3 then 0xA9.
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

std::optional<TakeKey> key_from_sdl(SDL_Keycode sym) {
  using N = TakeKey::Named;
  switch (sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return named(N::Shift);
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
      return named(N::Enter);
    case SDLK_SPACE:
      return named(N::Space);
    case SDLK_UP:
      return named(N::ArrowUp);
    case SDLK_DOWN:
      return named(N::ArrowDown);
    case SDLK_LEFT:
      return named(N::ArrowLeft);
    case SDLK_RIGHT:
      return named(N::ArrowRight);
    case SDLK_TAB:
      return named(N::Tab);
    case SDLK_ESCAPE:
      return named(N::Escape);
    default:
      break;
  }
  // Printable keys: SDL gives their character as the key symbol (scancode
  // keys carry the SDLK_SCANCODE_MASK bit and have none).
  if (sym <= 0 || (sym & SDLK_SCANCODE_MASK) != 0) return std::nullopt;
  auto cp = static_cast<std::uint32_t>(sym);
  // Control codes and DEL print nothing, and surrogates or values past 0x10FFFF are not Unicode
  // scalar values, so none of them becomes a key.
  if (cp < 0x20 || cp == 0x7F || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    return std::nullopt;
  }
  if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
  return TakeKey{N::Character, utf8(cp)};
}

}  // namespace app
