#include "gui/context.h"

#include <atomic>
#include <cfloat>
#include <cmath>

#include "contract/fatal.h"

namespace gui {

uint64_t ContextData::next_serial() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

Context::Context() : data_(std::make_unique<ContextData>()) {
  // Atlases are shared (see FontRegistry::build), never owned by ImGui. The
  // first one is baked at the first frame or layout, by which time the
  // caller has usually installed the fonts it wants: baking the defaults
  // first would only cost time.
  static ImFontAtlas placeholder;
  ctx_ = ImGui::CreateContext(&placeholder);
  // ImGui only makes its first context current; ours always is, so that the
  // settings below land on the new context.
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.UserData = data_.get();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
  io.BackendPlatformName = "skorv-sdl";
  io.BackendRendererName = "skorv-gpu";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

Context::~Context() {
  if (ctx_ != nullptr) ImGui::DestroyContext(ctx_);
}

void Context::make_current() {
  ImGui::SetCurrentContext(ctx_);
}

void Context::begin_frame(const FrameInput& input) {
  make_current();
  ImGuiIO& io = ImGui::GetIO();
  data_->fonts.build();
  io.Fonts = data_->fonts.atlas();
  auto positive = [](float v, float fallback) { return std::isfinite(v) && v > 0 ? v : fallback; };
  const float ppp = positive(input.pixels_per_point, 1.0f);
  data_->pixels_per_point = ppp;
  io.DisplaySize = ImVec2(positive(input.width, 1.0f), positive(input.height, 1.0f));
  io.DisplayFramebufferScale = ImVec2(ppp, ppp);
  io.DeltaTime = positive(input.dt, 1.0f / 60.0f);
  // The GUI only looks at the pointer at its frames, so the latest position
  // goes through the map once here.
  std::optional<ImVec2> pointer = data_->input.pointer;
  if (pointer && data_->pointer_map) pointer = data_->pointer_map(*pointer);
  io.MousePos = pointer ? *pointer : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int i = 0; i < 5; ++i) {
    io.MouseDown[i] = data_->input.pressed[i] || data_->input.held[i];
    data_->input.pressed[i] = false;
  }
  io.FontDefault = data_->fonts.font(kProportional, 13.0f * ppp);
  if (io.FontDefault != nullptr) io.FontGlobalScale = 13.0f / io.FontDefault->FontSize;
  ImGui::NewFrame();
}

ImDrawData* Context::end_frame() {
  make_current();
  ImGui::Render();
  return ImGui::GetDrawData();
}

ContextData& current() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (ctx == nullptr || ImGui::GetIO().UserData == nullptr) {
    skorv3d_contract::fatal("gui: no current context");
  }
  return *static_cast<ContextData*>(ImGui::GetIO().UserData);
}

bool has_current() {
  return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().UserData != nullptr;
}

bool mark(const ContextData& data, uint64_t id) {
  auto it = data.marks.find(id);
  return it != data.marks.end() && it->second;
}

void set_mark(ContextData& data, uint64_t id, bool value) {
  data.marks[id] = value;
}

}  // namespace gui
