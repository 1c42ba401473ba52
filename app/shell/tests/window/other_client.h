#pragma once
// Another client of the game's X server, as xdotool is one: its requests
// reach the server while the game's own connection learns of them only
// through the events it has yet to read. It may run on a thread of its own.
#include <SDL2/SDL.h>

namespace window_test {

struct OtherClient {
  explicit OtherClient(SDL_Window* window);
  ~OtherClient();
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool connected() const { return display_ != nullptr && window_ != 0; }
  // Resizes the game's window and waits until the server has done it.
  void resize(int width, int height);

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace window_test
