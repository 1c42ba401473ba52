#pragma once
// The built program's window as a desktop sees it: found, read and closed
// through the X server, and a window manager started beside it when a test
// wants one. Include it last: Xlib's macros (None, Bool, Status) would rename
// the game's own names in anything included after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "live_program.h"

namespace program_test {

// A connection of the test's own to the X server of DISPLAY.
struct XServer {
  Display* display = XOpenDisplay(nullptr);
  XServer() {
    // A request about a window that is gone (a stopped manager's, a closed
    // program's) fails that request instead of ending the test process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() {
    if (display) XCloseDisplay(display);
  }

  std::optional<unsigned long> cardinal(Window w, const char* name) const {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    std::optional<unsigned long> out;
    if (XGetWindowProperty(display, w, atom, 0, 1, False, AnyPropertyType, &type, &format, &n,
                           &after, &data) == Success &&
        data && n == 1 && format == 32) {
      out = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    return out;
  }

  // Whether a window's _NET_WM_STATE holds the state `name`: a window
  // manager's answer to a client's request, such as full screen.
  bool has_state(Window w, const char* name) const {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom wanted = XInternAtom(display, name, False);
    bool found = false;
    if (XGetWindowProperty(display, w, property, 0, 64, False, XA_ATOM, &type, &format, &n, &after,
                           &data) == Success &&
        data && format == 32) {
      const auto* atoms = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < n; ++i) found = found || atoms[i] == wanted;
    }
    if (data) XFree(data);
    return found;
  }

  // The top-level window the process `pid` made (its _NET_WM_PID), searched
  // through every level, since a window manager puts it inside a frame.
  std::optional<Window> window_of(pid_t pid) const {
    std::vector<Window> todo = {DefaultRootWindow(display)};
    while (!todo.empty()) {
      const Window w = todo.back();
      todo.pop_back();
      if (cardinal(w, "_NET_WM_PID") == static_cast<unsigned long>(pid)) return w;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(display, w, &root, &parent, &children, &n) && children) {
        todo.insert(todo.end(), children, children + n);
        XFree(children);
      }
    }
    return std::nullopt;
  }

  // What a window manager's close button sends: WM_DELETE_WINDOW.
  void close(Window w) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &e);
    XFlush(display);
  }

  std::pair<int, int> size(Window w) const {
    XWindowAttributes a{};
    XGetWindowAttributes(display, w, &a);
    return {a.width, a.height};
  }

  // Where a window's top-left corner lies on the screen.
  std::pair<int, int> origin(Window w) const {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
  }

  // Whether a window manager runs: the root names its check window, and
  // that window names itself, as a manager sets them once it manages. A
  // manager that was stopped leaves the root's name of a window that is
  // gone, which must not pass for the next one having started.
  bool has_window_manager() const {
    const auto check = cardinal(DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK");
    return check && cardinal(static_cast<Window>(*check), "_NET_SUPPORTING_WM_CHECK") == check;
  }
};

// A light window manager on the test's display, stopped by its id.
struct WindowManager {
  std::unique_ptr<Child> child;
  bool ready = false;
  explicit WindowManager(const std::string& err_path) {
    const pid_t pid = spawn_command({"openbox", "--sm-disable"}, {}, err_path);
    if (pid <= 0) return;
    child = std::make_unique<Child>(pid);
    XServer x;
    ready =
        x.display && wait_until([&] { return x.has_window_manager(); }, std::chrono::seconds(30));
  }
  ~WindowManager() {
    if (child && !child->reap()) {
      kill(child->pid, SIGTERM);
      if (!child->wait_exit(std::chrono::seconds(10))) return;
    }
  }
};

}  // namespace program_test
