/*
 * Opens a separate X connection and resizes the game's SDL window through it, so the game hears of
 * the change only from events it has yet to read.
 */
#include "other_client.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace window_test {

OtherClient::OtherClient(SDL_Window* window) : display_(XOpenDisplay(nullptr)) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // Under any other window system window_ stays 0, connected() is false and resize does nothing.
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    window_ = info.info.x11.window;
  }
}

OtherClient::~OtherClient() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void OtherClient::resize(int width, int height) {
  if (!connected()) return;
  Display* d = static_cast<Display*>(display_);
  XResizeWindow(d, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(d, False);
}

}  // namespace window_test
