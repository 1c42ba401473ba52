#pragma once
// One GUI context: the ImGui context with our fonts, textures and per-context
// marks. The caller hands in the display size, scale and time step for every
// frame, so that takes and shots can fix them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <imgui.h>

#include "gui/fonts.h"
#include "gui/textures.h"

namespace gui {

struct FrameInput {
  float width = 1;  // display size in GUI points
  float height = 1;
  float pixels_per_point = 1;  // framebuffer pixels per point
  float dt = 1.0f / 60.0f;     // seconds since the previous frame (> 0)
};

// Mouse buttons seen going down since the last frame, so that a press and
// release within one frame still reach the GUI as a click.
struct InputLatch {
  bool pressed[5] = {};
  bool held[5] = {};
  // The pointer as the window reports it, in GUI points; none once it left.
  std::optional<ImVec2> pointer;
};

// Turns the window's pointer position into the GUI's own, for a GUI that is
// shown bent or moved (through the menu's glass); none where the pointer
// reaches nothing of the GUI.
using PointerMap = std::function<std::optional<ImVec2>(ImVec2)>;

// What our layer keeps beside one ImGui context.
struct ContextData {
  // Unique in the process, so that caches keyed by context never confuse a
  // new context with an old one at the same address.
  uint64_t serial = next_serial();
  static uint64_t next_serial();
  FontRegistry fonts;
  TextureRegistry textures;
  // Small per-context flags under fixed ids ("installed once" marks).
  std::map<uint64_t, bool> marks;
  float pixels_per_point = 1;
  // gui::allocate centres items (gui/layout.h).
  bool center_items = false;
  InputLatch input;
  // Applied to the pointer at every frame's start; empty means as it is.
  PointerMap pointer_map;
};

// Owns an ImGui context (made current on construction). Keyboard
// navigation is off, no ini or log files are written; fonts start as the
// default definitions.
class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  Context(Context&&) = delete;
  Context& operator=(Context&&) = delete;

  ImGuiContext* imgui() const { return ctx_; }
  ContextData& data() { return *data_; }
  const ContextData& data() const { return *data_; }

  // Makes this context ImGui's current one.
  void make_current();
  // Makes it current, rebuilds the font atlas when the fonts changed, sets
  // the display size, scale and time step, and starts an ImGui frame.
  void begin_frame(const FrameInput& input);
  // Ends the frame; the draw data stays valid until the next begin_frame.
  ImDrawData* end_frame();

 private:
  ImGuiContext* ctx_ = nullptr;
  std::unique_ptr<ContextData> data_;
};

// The layer's data of ImGui's current context (fatal without one made by
// Context).
ContextData& current();
bool has_current();

// Per-context marks, by fixed id.
bool mark(const ContextData& data, uint64_t id);
void set_mark(ContextData& data, uint64_t id, bool value);

}  // namespace gui
