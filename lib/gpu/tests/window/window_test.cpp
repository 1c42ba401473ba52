// A real window on a (virtual) X server: the surface is configured, frames are
// drawn and presented, and a resize is noticed through the frame statuses and
// answered by configuring again.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "gpu/instance.h"
#include "gpu/surface.h"

namespace gpu {
namespace {

// Each frame's texture is turned into a view, cleared in one render pass, submitted and presented
// by draw_and_present, which hands the present status back to the loop. The fixture skips the test
// when there is no X display. It also fails the test when the validation issue counter grows
// between SetUp and TearDown, attaching every queued message. Sdl keeps SDL initialised for the
// test body and calls SDL_Quit when the body returns. The Vulkan objects live in an inner block so
// they are gone before the window is destroyed.
struct Sdl {
  bool ok = SDL_Init(SDL_INIT_VIDEO) == 0;
  ~Sdl() { SDL_Quit(); }
};

// True only when the variable is exactly "1"; any other value, or no variable, counts as not
// requested.
bool validation_requested() {
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through scripts/with-xvfb";
    // Drains messages left by earlier tests so TearDown reports only what this test produced.
    take_validation_messages();
    before_ = validation_issue_count();
  }
  void TearDown() override {
    // Only issues raised since SetUp count; earlier ones were recorded in before_.
    const uint64_t issues = validation_issue_count() - before_;
    if (issues == 0) return;
    std::string all;
    for (const auto& m : take_validation_messages()) all += m + "\n";
    ADD_FAILURE() << issues << " validation message(s):\n" << all;
  }

 private:
  uint64_t before_ = 0;
};

// Clears the frame to `color` and presents it; returns the present status.
SurfaceStatus draw_and_present(const Device& device, const Surface& surface,
                               const SurfaceTexture& frame, Color color) {
  auto view = frame.texture.create_view();
  EXPECT_TRUE(view.ok()) << (view.ok() ? "" : view.error());
  CommandEncoder e = device.create_command_encoder("window-frame");
  {
    RenderPassColorAttachment a;
    a.view = *view;
    a.clear_value = color;
    RenderPass pass = e.begin_render_pass({"window-clear", {a}, std::nullopt});
  }
  auto cb = e.finish();
  EXPECT_TRUE(cb.ok()) << (cb.ok() ? "" : cb.error());
  EXPECT_TRUE(device.queue().submit(*cb).ok());
  // The caller gets the present status so a present that reports Suboptimal or Outdated is noticed
  // too.
  return surface.present();
}

TEST_F(WindowTest, PresentsFramesAndReconfiguresAfterAResize) {
  Sdl sdl;
  ASSERT_TRUE(sdl.ok) << SDL_GetError();
  SDL_Window* window =
      SDL_CreateWindow("skorv gpu window test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                       160, 120, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    InstanceDescriptor id = InstanceDescriptor::from_env();
    id.surface_support = true;
    auto instance = Instance::create(id);
    ASSERT_TRUE(instance.ok()) << instance.error();
    if (validation_requested()) {
      EXPECT_TRUE(instance->validation_enabled());
    }
    auto surface = Surface::create(*instance, window);
    ASSERT_TRUE(surface.ok()) << surface.error();
    RequestAdapterOptions options;
    // Only an adapter able to present to this surface is accepted.
    options.compatible_surface = &*surface;
    auto adapter = instance->request_adapter(options);
    ASSERT_TRUE(adapter.has_value()) << "no adapter can present to the window";
    auto device = adapter->request_device({"skorv-gpu.window-test", Limits{}});
    ASSERT_TRUE(device.ok()) << device.error();

    const SurfaceCapabilities caps = surface->get_capabilities(*adapter);
    ASSERT_FALSE(caps.formats.empty());
    ASSERT_FALSE(caps.present_modes.empty());
    EXPECT_EQ(caps.present_modes.front(), PresentMode::Fifo);
    // Before any configure the stored configuration is empty, so width reads 0.
    EXPECT_EQ(surface->configuration().width, 0u);  // nothing made yet
    // Asked for more than the window has (a full-screen request the window
    // never got): the swap chain takes the window's real size and says so.
    SurfaceConfiguration config;
    config.format = caps.formats.front();
    config.width = 400;
    config.height = 300;
    ASSERT_TRUE(surface->configure(*device, config).ok());
    // The 400x300 request is replaced by the window's 160x120.
    EXPECT_EQ(surface->configuration().width, 160u);
    EXPECT_EQ(surface->configuration().height, 120u);
    EXPECT_EQ(surface->configuration().format, config.format);

    std::vector<SurfaceStatus> statuses;
    // Three frames at the first size must all come back Good both from acquire and from present.
    for (int i = 0; i < 3; ++i) {
      SurfaceTexture frame = surface->get_current_texture();
      statuses.push_back(frame.status);
      ASSERT_EQ(frame.status, SurfaceStatus::Good) << surface_status_name(frame.status);
      EXPECT_EQ(frame.texture.width(), 160u);
      EXPECT_EQ(frame.texture.height(), 120u);
      EXPECT_EQ(draw_and_present(*device, *surface, frame, {0.1, 0.5, 0.9, 1}),
                SurfaceStatus::Good);
    }

    // Grow the window; the next frames must say the swap chain no longer
    // fits (suboptimal or outdated), and a new configuration must fix it.
    SDL_SetWindowSize(window, 240, 180);
    bool told = false, reconfigured = false;
    int drawable_w = 0, drawable_h = 0;
    // At most 200 tries with a 5 ms pause each, about one second of waiting plus frame time; the
    // loop stops once a reconfigure is done.
    for (int i = 0; i < 200 && !reconfigured; ++i) {
      // Lets SDL process the pending resize so the window system reports the new size.
      SDL_PumpEvents();
      SDL_Delay(5);
      SurfaceTexture frame = surface->get_current_texture();
      SurfaceStatus status = frame.status;
      if (status == SurfaceStatus::Good) {
        // A Good acquire is replaced by the present status, so a present that reports the resize
        // also triggers the reconfigure.
        status = draw_and_present(*device, *surface, frame, {0.9, 0.5, 0.1, 1});
      } else if (status == SurfaceStatus::Suboptimal) {
        // Drawn and shown anyway, then replaced.
        draw_and_present(*device, *surface, frame, {0.9, 0.5, 0.1, 1});
      }
      statuses.push_back(status);
      if (status == SurfaceStatus::Suboptimal || status == SurfaceStatus::Outdated) {
        told = true;
        // The drawable size in pixels, not the requested window size, becomes the new swap chain
        // size.
        SDL_Vulkan_GetDrawableSize(window, &drawable_w, &drawable_h);
        config.width = static_cast<uint32_t>(drawable_w);
        config.height = static_cast<uint32_t>(drawable_h);
        ASSERT_TRUE(surface->configure(*device, config).ok());
        reconfigured = true;
      }
    }
    std::string seen;
    // Every status seen, from all loops, goes into the failure message.
    for (SurfaceStatus s : statuses) seen += std::string(surface_status_name(s)) + " ";
    ASSERT_TRUE(told) << "statuses: " << seen;
    EXPECT_EQ(drawable_w, 240);
    EXPECT_EQ(drawable_h, 180);

    for (int i = 0; i < 3; ++i) {
      SurfaceTexture frame = surface->get_current_texture();
      ASSERT_EQ(frame.status, SurfaceStatus::Good) << surface_status_name(frame.status);
      EXPECT_EQ(frame.texture.width(), 240u);
      EXPECT_EQ(frame.texture.height(), 180u);
      EXPECT_EQ(draw_and_present(*device, *surface, frame, {0.2, 0.9, 0.2, 1}),
                SurfaceStatus::Good);
    }
    // Waits for the GPU to finish before the block's objects are destroyed.
    ASSERT_TRUE(device->poll(PollType::Wait).ok());
  }
  SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace gpu
