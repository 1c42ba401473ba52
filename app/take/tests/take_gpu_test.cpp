// A take on a real device: the off-screen target, its read-back and the PNG
// frames; and, where the encoder program is installed, a real video.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gpu/instance.h"
#include "render/headless.h"
#include "render/png.h"
#include "take/take_frames.h"
#include "take/take_script.h"
#include "take/tests/encoder_drained.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch_dir() {
  char tmpl[] = "/tmp/skorv-take-gpu-XXXXXX";
  return mkdtemp(tmpl);
}

constexpr int NO_ADAPTER = 20;

void clear_to(const render_gpu::headless::HeadlessDevice& hd, const gpu::Texture& target,
              gpu::Color color) {
  auto view = target.create_view();
  if (!view.ok()) std::exit(10);
  gpu::CommandEncoder encoder = hd.device.create_command_encoder("take-test-clear");
  {
    gpu::RenderPassColorAttachment a;
    a.view = *view;
    a.clear_value = color;
    gpu::RenderPass pass = encoder.begin_render_pass({"take-test-clear-pass", {a}, std::nullopt});
  }
  auto cb = encoder.finish();
  if (!cb.ok() || !hd.queue.submit(std::move(*cb)).ok()) std::exit(11);
}

// Arms a two-frame take with a shot, draws both frames into the take's own
// target (a BGRA one, so the swap to RGBA shows) and finishes. Exit codes
// tell which step went wrong.
void run_gpu_take(const fs::path& dir) {
  ::unsetenv("SKORV_RACER_FFMPEG");
  ::setenv("PATH", dir.c_str(), 1);
  std::ofstream(dir / "s.take") << "shot first\n";
  if (!app::set_take((dir / "s.take").string(), dir / "out" / "v.mp4", 2, 4, 4).ok()) std::exit(2);
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok()) std::exit(3);
  if (!requested->has_value()) std::exit(NO_ADAPTER);
  const render_gpu::headless::HeadlessDevice& hd = **requested;
  gpu::Texture first;
  for (;;) {
    const app::TakeTick tick = app::take_tick();
    if (tick.finish_due) break;
    auto target = app::take_target(hd.device, 4, 4, gpu::TextureFormat::Bgra8UnormSrgb);
    if (!target.ok()) std::exit(4);
    if (target->label() != "kestrix.take.offscreen") std::exit(5);
    if (!first) first = *target;
    if (!(*target == first)) std::exit(6);  // made once for one size
    clear_to(hd, *target, {1.0, 0.0, 0.0, 1.0});
    app::take_present(hd.device, hd.queue, *target, 4, 4, gpu::TextureFormat::Bgra8UnormSrgb);
  }
  if (app::take_finish() != 0) std::exit(7);
  if (gpu::validation_issue_count() != 0) std::exit(8);
  std::exit(app::take_end(0) == 0 ? 0 : 9);
}

TEST(TakeGpu, FramesComeFromTheOffscreenTarget) {
  // The child is forked, so it writes into this same folder.
  const fs::path dir = scratch_dir();
  int code = -1;
  const auto exited = [&code](int status) {
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code == 0 || code == NO_ADAPTER;
  };
  EXPECT_EXIT(run_gpu_take(dir), exited, "");
  if (code == NO_ADAPTER) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no GPU adapter";
  }
  if (code == 0) {
    for (const char* file :
         {"v.frames/frame_00000.png", "v.frames/frame_00001.png", "shots/first.png"}) {
      const auto png = render_gpu::headless::load_png_rgba(dir / "out" / file);
      ASSERT_TRUE(png.ok()) << file << ": " << png.error();
      ASSERT_EQ(png->width, 4u);
      // Red in a BGRA frame comes out red in the file.
      EXPECT_EQ(png->pixels[0], 255) << file;
      EXPECT_EQ(png->pixels[1], 0) << file;
      EXPECT_EQ(png->pixels[2], 0) << file;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "v.frames" / "frame_00002.png"));
  }
  fs::remove_all(dir);
}

std::string run_and_read(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

TEST(TakeGpu, TheRealEncoderWritesEveryFrame) {
  const auto ffmpeg = app::find_ffmpeg(nullptr, std::getenv("PATH"));
  if (!ffmpeg || run_and_read("command -v ffprobe").empty()) GTEST_SKIP() << "no ffmpeg here";
  const fs::path dir = scratch_dir();
  app::TakeState take;
  take.output_path = dir / "v.mp4";
  take.end_frame = 5;
  take.fps = 10;
  ::setenv("SKORV_RACER_FFMPEG", ffmpeg->c_str(), 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (std::uint64_t n = 0; n < take.end_frame; ++n) {
    app::take_tick(take);
    app::take_present_pixels(
        take, 16, 16, false, [n]() -> skorv3d_contract::Result<render_gpu::RgbaImage> {
          render_gpu::RgbaImage image{
              16, 16, std::vector<std::uint8_t>(16 * 16 * 4, static_cast<std::uint8_t>(n * 40))};
          return image;
        });
  }
  // The frames fit in the pipe, so the finish would otherwise start its
  // deadline while the encoder may still be starting.
  ASSERT_TRUE(take.encoder);
  take_test::wait_encoder_drained(take);
  const int status = app::take_finish(take);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("SKORV_RACER_FFMPEG");
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(out.find(" 5 frames, 0.50 s at 10 fps, "), std::string::npos) << out;
  EXPECT_EQ(run_and_read("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=nb_read_frames,width,height -of csv=p=0 '" +
                         (dir / "v.mp4").string() + "'"),
            "16,16,5\n");
  fs::remove_all(dir);
}

}  // namespace
