// The live menu's two frame halves on a headless device: frames draw without
// a validation message, the pad moves the cursor, cross leaves the action.
#include "menu/menu_live.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gpu/instance.h"
#include "render/headless.h"
#include "services/look_flags.h"

namespace app {
namespace menu_live_test {

using render_gpu::gamepad::PadSnapshot;

bool validation_requested() {
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

TEST(MenuLive, FramesMoveTheCursorAndLeaveTheLaunch) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) {
    if (validation_requested()) FAIL() << "no adapter";
    GTEST_SKIP() << "no GPU adapter";
  }
  render_gpu::headless::HeadlessDevice& gpu = **requested;
  const uint64_t issues = gpu::validation_issue_count();
  const MenuInstant t0{};
  auto made =
      new_menu_live(gpu.device, gpu::TextureFormat::Rgba8UnormSrgb, PadSnapshot{}, nullptr, t0);
  ASSERT_TRUE(made.ok()) << made.error();
  MenuLive& menu = **made;
  auto target = render_gpu::headless::make_color_target(gpu.device, 320, 320);
  ASSERT_TRUE(target.ok());
  auto view = target->create_view();
  ASSERT_TRUE(view.ok());

  const gui::FrameInput input{320, 320, 1, 1.0f / 60.0f};
  MenuInstant now = t0;
  auto frame = [&](const PadSnapshot& pad) {
    now += std::chrono::milliseconds(16);
    MenuFrameUi ui = menu_frame_ui(menu, pad, 0.016, input, now);
    auto drawn = menu_frame_draw(menu, ui, gpu.device, gpu.queue, *view, 320, 320, 1.0f, false);
    EXPECT_TRUE(drawn.ok()) << (drawn.ok() ? "" : drawn.error());
    return ui.action;
  };
  PadSnapshot down;
  down.left_y = -0.9;
  EXPECT_FALSE(frame(PadSnapshot{}));
  EXPECT_FALSE(frame(down));  // a fresh push: one step down
  EXPECT_EQ(menu.demo.cursor, 1u);
  EXPECT_FALSE(frame(PadSnapshot{}));
  PadSnapshot cross;
  cross.cross_edge = true;
  EXPECT_FALSE(frame(cross));  // CHASE: on to the map screen
  EXPECT_EQ(menu.demo.screen, MenuScreen::Map);
  EXPECT_EQ(menu.demo.mode, FlowMode::Chase);
  PadSnapshot back;
  back.circle_edge = true;
  back.cross_edge = true;
  EXPECT_FALSE(frame(back));  // back wins over cross
  EXPECT_EQ(menu.demo.screen, MenuScreen::Title);
  EXPECT_GT(MENU_CLOCK.load(), 0.0f);
  // QUIT from the pad: back put the cursor on the first row.
  EXPECT_EQ(menu.demo.cursor, 0u);
  for (int i = 0; i < 4; ++i) {
    frame(down);
    frame(PadSnapshot{});
  }
  EXPECT_EQ(menu.demo.cursor, 4u);
  EXPECT_EQ(frame(cross), MenuAction(MenuQuit{}));

  auto pixels = render_gpu::headless::read_color_texture(gpu.device, gpu.queue, *target, 320, 320);
  ASSERT_TRUE(pixels.ok());
  // The tube's glass is lit, the picture is not the black clear.
  const uint8_t* centre = &pixels->pixels[(160 * 320 + 160) * 4];
  EXPECT_GT(int(centre[0]) + centre[1] + centre[2], 0);
  EXPECT_EQ(gpu::validation_issue_count(), issues);
  for (const auto& m : gpu::take_validation_messages()) ADD_FAILURE() << m;
  MENU_CLOCK = 0.0f;
}

}  // namespace menu_live_test
}  // namespace app
