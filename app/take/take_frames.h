#pragma once
// Producing a take: one frame per pass of the window loop, the scripted
// events delivered before it, each frame read back and fed to the video
// encoder (or written as a numbered PNG), stills saved on request, and the
// finish with the marks file and the result line.
//
// How the window loop drives it, while take_armed():
//   on idle (not exiting, a mode exists): take_drive([&] { on_window_event(redraw); });
//   on a redraw event: if !TAKE_TICK, drop it. Else TakeTick t = take_tick();
//     dispatch t.keys in order (each followed by the mode's pending menu
//     action); if t.finish_due: take_finish(), exit the loop, drop the event;
//     else if exiting drop it; else draw the frame into take_target(...) and
//     end it with take_present(...).
//   once the device exists: if !take_start(limits), end the loop without drawing.
//   before the loop: set_take_close_poll(a pump that peeks for a close).
//   after the window loop: return take_end(status) as the process exit status.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/result.h"
#include "gpu/device.h"
#include "gpu/texture.h"
#include "render/rgba_image.h"
#include "take/take_encoding.h"
#include "take/take_script.h"

namespace app {

// Set only while the idle step drives one take frame; a redraw without it is
// dropped while a take is armed.
extern std::atomic<bool> TAKE_TICK;

// Runs the redraw with TAKE_TICK set.
template <class F>
void take_drive(F&& redraw) {
  TAKE_TICK.store(true);
  redraw();
  TAKE_TICK.store(false);
}

// What one take tick hands back to the window loop.
struct TakeTick {
  std::vector<TakeKeyEvent> keys;  // dispatch in order, lock released
  bool finish_due = false;         // the end frame is reached: finish, exit, draw nothing
};

// Delivers the events due at the current frame: keys collected, marks
// recorded (with their line), a shot made pending, which stops delivery until
// the next tick. A stop asked for (SIGTERM, SIGHUP, ...: stop_signal) makes the
// finish due at once, which then stops the take.
TakeTick take_tick(TakeState& take);
TakeTick take_tick();

// The take's off-screen frame target, "kestrix.take.offscreen", remade only
// when the size or the format changes.
gpu::Result<gpu::Texture> take_target(const gpu::Device& device, std::uint32_t width,
                                      std::uint32_t height, gpu::TextureFormat format);

// The end of a frame while a take is armed (does nothing otherwise): the first
// frame opens the take (folders, the encoder or the PNG frames folder); then
// the frame is read back and written, a pending shot saved, the counter
// advanced. `width` x `height` is the mode's surface size, `format` its colour
// format. The caller presents or releases the frame afterwards.
void take_present(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& frame,
                  std::uint32_t width, std::uint32_t height, gpu::TextureFormat format);

// take_present with the read-back given as a function, for any source of
// pixels (rows of width x 4 bytes in the frame's own byte order).
using FrameReader = std::function<skorv3d_contract::Result<render_gpu::RgbaImage>()>;
void take_present_pixels(TakeState& take, std::uint32_t width, std::uint32_t height, bool bgra,
                         const FrameReader& read_back);

// The finish: closes the encoder and waits for it, writes marks.json and
// prints the result line: PASS on standard output, or, when anything was
// lost, "RESULT: FAIL — take {path} — {reasons}" on standard error. Returns the
// exit status (0 or 1) and keeps it as the take's outcome; a FAIL removes
// the PNG frames it wrote. A take stopped by a signal instead leaves its
// outputs as a refused take does (no video moved into place, no marks, no
// PNG frames) and fails with "RESULT: FAIL — take {path} — stopped by
// SIGTERM" (or the signal that stopped it).
int take_finish(TakeState& take);
int take_finish();

// What a take's size must fit: the device's 2D texture side and largest
// buffer, the race modes' sample count, and whether a video encoder will
// take the frames (it needs even sides).
struct TakeLimits {
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint64_t max_buffer_size = 0;
  std::uint32_t samples = 1;
  bool video_encoder = false;
};

// Why a take of this size cannot be recorded, as "take size {w}x{h} ...":
// a side above the texture limit, a read-back (rows padded to 256 bytes) or
// a depth or multisample target (4 bytes per sample) above the largest
// buffer, or an odd side for the video encoder. Nothing when it fits.
std::optional<std::string> take_size_problem(std::uint32_t width, std::uint32_t height,
                                             const TakeLimits& limits);

// Starts the take once the device exists, before any mode is built, and
// says whether it started. A take that does not fit prints "RESULT: FAIL —
// {take_size_problem}", is marked refused (exit status 1) and does not
// start; the window loop then ends without drawing. A take that fits checks
// its outputs again (take_outputs_problem), claims its output's folder for
// the rest of its life (lock_output_folder: the folder is made and this
// user's lock file there locked), makes its shots folder when its script
// shoots, and clears what an earlier take left there (clear_earlier_take:
// its marks.json, and the video temporaries of its own name that a killed
// take left); or, while another live take holds that folder, this user's or
// another's, fails the same way with "take folder {F} is in use by the take
// {F/name}" (or "by process {pid}" for a holder that is no take). A stop
// asked for before or during the claim fails it as take_finish says.
bool take_start(const TakeLimits& limits);

// Set by the window loop: pumps the window system's events without handling
// them and says whether a close or quit is waiting. Called while a write to
// the encoder waits, so the window stays alive and can cut the take short.
void set_take_close_poll(TakeClosePoll poll);

// After the window loop: the exit status. With no take armed, `status`. A
// take that neither finished nor was refused was cut short: its encoder's
// input is closed and waited for (a bounded time, then it is killed), "take:
// cut short at frame {n} of {end}" is printed, and `status` stands, unless
// something was lost on the way: then "RESULT: FAIL — take {path} — cut
// short; {losses}" and status 1. Drops the take's GPU target (call it while
// the device is still alive). Only the first call reports; later calls give
// the same status.
int take_end(int status);

}  // namespace app
