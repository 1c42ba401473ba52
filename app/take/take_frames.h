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
//   once the device exists: if !take_fits(limits), end the loop without drawing.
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
// the next tick.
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
// exit status (0 or 1) and keeps it as the take's outcome.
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

// Checked once the device exists, before any mode is built: a take that does
// not fit prints "RESULT: FAIL — {take_size_problem}", marks the take refused
// (exit status 1) and returns false; the window loop then ends without
// drawing. A take that fits starts here: it makes its output's folder and
// locks it for the rest of its life, or, while another take holds that
// folder, fails the same way with "take folder {F} is in use by the take
// {F/name}" (the holder's output there; "by another take (process {pid})"
// when its command line cannot be read); then it removes an earlier take's marks.json and the video
// temporaries of its own name that a killed take left there.
bool take_fits(const TakeLimits& limits);

// Whether the encoder search finds a program (the take will write video).
bool take_would_encode();

// How long one frame may take to go through to the encoder before it counts
// as stuck and is stopped, and how long the finish waits for it to end before
// it is killed.
inline constexpr std::chrono::milliseconds ENCODER_WRITE_STALL{5000};
inline constexpr std::chrono::milliseconds ENCODER_FINISH_WAIT{10000};

// Set by the window loop: pumps the window system's events without handling
// them and says whether a close or quit is waiting. Called while a write to
// the encoder waits, so the window stays alive and can cut the take short.
using TakeClosePoll = bool (*)();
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

// --- The parts, for the loop above and for tests ---------------------------

// The encoder program: SKORV_RACER_FFMPEG when it names a regular file, else
// "ffmpeg" as a regular file in each PATH folder (an empty entry is the
// current folder), then /opt/homebrew/bin, then /usr/local/bin.
std::optional<std::filesystem::path> find_ffmpeg(const char* env_value, const char* path_value);

// The encoder's arguments after the program: raw frames of the given size and
// byte order at `fps` from standard input to H.264 in `output`. A relative
// output beginning with "-" is given as "./-..." so it cannot read as an
// option.
std::vector<std::string> encoder_args(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                      bool bgra, const std::filesystem::path& output);

// Starts `program` with `args` (no shell): standard input a pipe (returned),
// standard output discarded, standard error inherited, no other descriptor
// of the game passed on. The error is the system's text.
skorv3d_contract::Result<EncoderChild> spawn_encoder(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args);

// Why the file the encoder wrote does not hold a video: "is missing", "is
// not a regular file" (a link too: it is never followed) or "is empty";
// nothing when it does, with `fd` then an open descriptor of it (else -1).
std::optional<std::string> video_problem(const std::filesystem::path& file, int& fd);

// The PNG frames folder, the shots folder and the marks file of output P.
std::filesystem::path frames_folder_of(const std::filesystem::path& output);
std::filesystem::path shots_folder_of(const std::filesystem::path& output);
std::filesystem::path marks_path_of(const std::filesystem::path& output);

// The folders a take fills: the video's is the one the player named, where
// a link counts by the folder it leads to and a folder shared by all
// (sticky, as /tmp is) is fine; the shots and PNG frames folders are the
// take's own and must be real folders of this user's.
enum class TakeFolder { Named, Own };

// Why a folder the take fills cannot be used, or nothing: one that exists
// must be this user's own real folder that it may write (files::
// folder_problem), or one as `kind` allows; one that is missing must be made
// in a folder this user may write, and that is its own or shared by all. A
// folder that cannot be looked up for another reason than being missing
// (a name too long, no permission on the way) is refused with the system's
// text.
std::optional<std::string> take_folder_problem(const std::filesystem::path& folder,
                                               TakeFolder kind);

// Why the take cannot write its outputs, checked once before it is armed:
// the output's name (files::output_problem; in a folder shared by all, one
// another user holds is refused too), the video's folder (TakeFolder::
// Named), the shots folder, the PNG frames folder when `png_frames`, and
// marks.json's name (as the output's). The text, for "RESULT: FAIL — {}",
// names the first that fails: "take output P: ...", "take folder F: ..." or
// "take marks M: ...".
std::optional<std::string> take_outputs_problem(const std::filesystem::path& output,
                                                bool png_frames);

// marks.json's text: the names in byte order (the last time of a repeated
// name wins), two-space indentation, no final line feed; "{}" when empty.
std::string marks_json(const std::vector<std::pair<std::string, double>>& marks);

}  // namespace app
