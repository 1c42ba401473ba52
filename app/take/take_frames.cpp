#include "take/take_frames.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "render/headless.h"
#include "render/png.h"
#include "services/echo_text.h"
#include "services/lock_file.h"
#include "services/output_file.h"
#include "services/stop_signal.h"
#include "take/png_file.h"
#include "take/take_encoding.h"
#include "take/take_losses.h"
#include "take/take_outputs.h"

namespace app {

using skorv3d_contract::Result;

std::atomic<bool> TAKE_TICK{false};

namespace {
TakeClosePoll close_poll = nullptr;
}  // namespace

void set_take_close_poll(TakeClosePoll poll) {
  close_poll = poll;
}

namespace {

constexpr const char* OFFSCREEN_LABEL = "kestrix.take.offscreen";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void make_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
}

bool is_bgra(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
}

// The pixels as RGBA, whatever the frame's byte order.
render_gpu::RgbaImage as_rgba(const render_gpu::RgbaImage& image, bool bgra) {
  render_gpu::RgbaImage out = image;
  if (bgra)
    for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4)
      std::swap(out.pixels[i], out.pixels[i + 2]);
  return out;
}

// Makes a folder the take fills, unless it already is someone else's or a
// link: then the reason.
std::optional<std::string> take_folder(const std::filesystem::path& folder) {
  if (auto problem = take_folder_problem(folder, TakeFolder::Own))
    return escaped(folder.string()) + ": " + *problem;
  make_folders(folder);
  return std::nullopt;
}

// The names of the shots the script takes.
std::vector<std::string> shot_names_of(const TakeState& take) {
  std::vector<std::string> shots;
  for (const TimedTakeEvent& timed : take.events)
    if (const auto* shot = std::get_if<TakeShot>(&timed.event)) shots.push_back(shot->name);
  return shots;
}

// How a claim of the take's outputs ended: claimed, refused with the FAIL
// text, or stopped by the signal read at the claim (the folder then left as
// it was).
struct Claim {
  std::optional<std::string> refused;
  int stopped = 0;
};

// Claims the output's folder for the rest of the take (lock_output_folder)
// and what the take writes beside its output: the checks made before it was
// armed are made again (another user may have left a marks.json there
// since), and the shots folder of a script that shoots is made with the
// folder locked, so it is this take's from its first frame. Then clears what
// an earlier take left there (clear_earlier_take). The stop is read once,
// right after the wait at the folder: a stop asked for by then leaves the
// folder as it was, and a later one finds the take claimed.
Claim claim_outputs(TakeState& take) {
  if (take.output_lock.held()) return {};
  const std::vector<std::string> shots = shot_names_of(take);
  if (auto problem =
          take_outputs_problem(take.output_path, !take_would_encode(), shots, take.end_frame))
    return {problem};
  Result<files::LockFile> lock = lock_output_folder(take.output_path);
  if (!lock) return {lock.error()};
  if (const int signal = stop_signal()) return {std::nullopt, signal};
  if (!shots.empty())
    if (auto refused = take_folder(shots_folder_of(take.output_path)))
      return {"take folder " + *refused};
  take.output_lock = std::move(lock).value();
  if (const auto loss = clear_earlier_take(take.output_path)) report_loss(take, *loss);
  return {};
}

// The first frame: folders, and the encoder or the PNG frames folder.
void open_take(TakeState& take, std::uint32_t width, std::uint32_t height, bool bgra) {
  take.opened_size = std::pair{width, height};
  const Claim claim = claim_outputs(take);
  if (claim.refused) {
    std::fprintf(stderr, "take: %s\n", claim.refused->c_str());
    note_loss(take, "take output not claimed");
  }
  // Refused, or stopped on its way to the first frame (the next tick stops
  // the take): nothing of this take is written, its marks neither.
  if (claim.refused || claim.stopped) {
    take.encoder_lost = true;
    take.unclaimed = true;
    std::fflush(stderr);
    return;
  }
  const auto program = find_ffmpeg(std::getenv("SKORV_RACER_FFMPEG"), std::getenv("PATH"));
  if (!program) {
    std::fprintf(
        stderr,
        "take: no ffmpeg found (SKORV_RACER_FFMPEG / PATH / homebrew) \xE2\x80\x94 writing "
        "PNG frames\n");
  } else {
    start_encoder(take, *program, width, height, bgra);
  }
  if (!take.encoder && !take.encoder_lost) {
    take.frames_folder = frames_folder_of(take.output_path);
    if (auto refused = take_folder(*take.frames_folder)) {
      std::fprintf(stderr, "take: frames folder refused: %s\n", refused->c_str());
      note_loss(take, "frames folder refused");
      take.frames_folder.reset();
    } else {
      for (const TakeLoss& loss : remove_frames(*take.frames_folder)) report_loss(take, loss);
    }
  }
  std::fflush(stderr);
}

void save_shot(TakeState& take, const render_gpu::RgbaImage& pixels, bool bgra) {
  const std::string name = std::move(*take.pending_shot);
  take.pending_shot.reset();
  if (take.unclaimed) {
    std::fprintf(stderr, "take: shot %s failed: nothing of this take is written\n",
                 escaped(name).c_str());
    note_loss(take, "shot failed");
    return;
  }
  if (const auto problem = shot_name_problem(name)) {
    std::fprintf(stderr, "take: shot %s failed: %s\n", escaped(name).c_str(), problem->c_str());
    note_loss(take, "shot failed");
    return;
  }
  const std::filesystem::path folder = shots_folder_of(take.output_path);
  if (auto refused = take_folder(folder)) {
    std::fprintf(stderr, "take: shot %s failed: %s\n", escaped(name).c_str(), refused->c_str());
    note_loss(take, "shot failed");
    return;
  }
  const std::filesystem::path file = folder / (name + ".png");
  if (auto why = write_png_file(as_rgba(pixels, bgra), file)) {
    std::fprintf(stderr, "take: shot %s failed: %s\n", escaped(name).c_str(), why->c_str());
    note_loss(take, "shot failed");
    return;
  }
  // A second shot of one name overwrites the first: said, not silent.
  const bool again =
      std::find(take.shot_names.begin(), take.shot_names.end(), name) != take.shot_names.end();
  if (!again) take.shot_names.push_back(name);
  std::fprintf(stderr, again ? "take: shot %s replaced\n" : "take: shot %s\n",
               escaped(file.string()).c_str());
}

void write_frame(TakeState& take, const render_gpu::RgbaImage& pixels, bool bgra) {
  const std::uint64_t n = take.frame_counter;
  if (take.encoder_lost) {
    note_loss(take, "frame lost with the encoder stopped");
    return;
  }
  if (take.encoder) {
    std::string error;
    switch (write_to_encoder(take, pixels.pixels.data(), pixels.pixels.size(), error, close_poll)) {
      case WriteEnd::Done:
        ++take.frames_written;
        return;
      case WriteEnd::Failed:
        std::fprintf(stderr, "take: encoder write failed: %s\n", error.c_str());
        note_loss(take, "encoder write failed");
        return;
      case WriteEnd::Stopped:  // the take ends at its next tick
        return;
      case WriteEnd::Stuck:
        std::fprintf(stderr,
                     "take: encoder stuck \xE2\x80\x94 frame %llu did not go through in %lld s; "
                     "stopped\n",
                     static_cast<unsigned long long>(n),
                     static_cast<long long>(ENCODER_WRITE_STALL.count() / 1000));
        note_loss(take, "encoder stuck");
        drop_encoder(take);
        return;
    }
  }
  if (!take.frames_folder) {
    note_loss(take, "PNG frame not written");
    return;
  }
  if (auto why = write_png_file(as_rgba(pixels, bgra), *take.frames_folder / frame_file_name(n))) {
    std::fprintf(stderr, "take: frame %llu not written: %s\n", static_cast<unsigned long long>(n),
                 why->c_str());
    note_loss(take, "PNG frame not written");
    return;
  }
  ++take.frames_written;
}

// Writes marks.json beside the output; one that cannot be written is a loss.
void write_marks(TakeState& take, const std::filesystem::path& marks_path) {
  make_folders(marks_path.parent_path());
  if (auto why = files::replace_file(marks_path, marks_json(take.marks))) {
    std::fprintf(stderr, "take: marks %s not written: %s\n", escaped(marks_path.string()).c_str(),
                 why->c_str());
    note_loss(take, "marks.json not written");
  }
}

// A take whose verdict is FAIL keeps no PNG frames, as it keeps no video:
// frames under their final names would look like a whole take's. The
// folder goes too when nothing else is in it.
void drop_frames(TakeState& take) {
  if (!take.frames_folder || !take.output_lock.held()) return;
  for (const TakeLoss& loss : remove_frames(*take.frames_folder))
    std::fprintf(stderr, "take: %s\n", loss.line.c_str());
  ::rmdir(take.frames_folder->c_str());
}

// A take stopped by `signal`: its encoder killed and its video dropped, its
// frames removed, no marks, its claim given up, and the FAIL line.
int take_stopped(TakeState& take, int signal) {
  drop_encoder(take);
  drop_video_temporary(take);
  drop_frames(take);
  take.output_lock = files::LockFile();
  std::fprintf(stderr, "RESULT: FAIL \xE2\x80\x94 %s\n",
               take_stop_text(take.output_path, signal).c_str());
  std::fflush(stderr);
  take.outcome = 1;
  take.ended = true;
  return 1;
}

}  // namespace

TakeTick take_tick(TakeState& take) {
  TakeTick tick;
  const std::uint64_t n = take.frame_counter;
  while (take.event_cursor < take.events.size() && take.events[take.event_cursor].frame <= n) {
    const TakeEvent& event = take.events[take.event_cursor].event;
    ++take.event_cursor;
    if (const auto* key = std::get_if<TakeKeyEvent>(&event)) {
      tick.keys.push_back(*key);
    } else if (const auto* mark = std::get_if<TakeMark>(&event)) {
      const double at = static_cast<double>(n) / static_cast<double>(take.fps);
      std::fprintf(stderr, "take: mark %s at %.2f s (frame %llu)\n", escaped(mark->name).c_str(),
                   at, static_cast<unsigned long long>(n));
      take.marks.emplace_back(mark->name, at);
    } else if (const auto* shot = std::get_if<TakeShot>(&event)) {
      if (take.pending_shot) {
        std::fprintf(stderr, "take: shot %s failed: replaced by %s before a frame was written\n",
                     escaped(*take.pending_shot).c_str(), escaped(shot->name).c_str());
        note_loss(take, "shot failed");
      }
      take.pending_shot = shot->name;
      break;
    }
  }
  std::fflush(stderr);
  tick.finish_due = take.end_frame <= n || stop_signal() != 0;
  return tick;
}

TakeTick take_tick() {
  TakeTick tick;
  with_take([&](TakeState& take) { tick = take_tick(take); });
  return tick;
}

gpu::Result<gpu::Texture> take_target(const gpu::Device& device, std::uint32_t width,
                                      std::uint32_t height, gpu::TextureFormat format) {
  std::optional<gpu::Result<gpu::Texture>> result;
  with_take([&](TakeState& take) {
    if (take.offscreen && take.offscreen_width == width && take.offscreen_height == height &&
        take.offscreen.format() == format) {
      result.emplace(take.offscreen);
      return;
    }
    gpu::TextureDescriptor desc;
    desc.label = OFFSCREEN_LABEL;
    desc.size = {width, height, 1};
    desc.format = format;
    desc.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc |
                 gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
    // The GUI paints on the stored bytes, as on the window's images, and
    // copies a backdrop it kept onto them.
    desc.view_formats = {gpu::encoded_twin(format)};
    gpu::Result<gpu::Texture> made = device.create_texture(desc);
    if (made) {
      take.offscreen = *made;
      take.offscreen_width = width;
      take.offscreen_height = height;
    }
    result.emplace(std::move(made));
  });
  if (!result) return gpu::Err(std::string("no take is armed"));
  return std::move(*result);
}

void take_present_pixels(TakeState& take, std::uint32_t width, std::uint32_t height, bool bgra,
                         const FrameReader& read_back) {
  const std::uint64_t n = take.frame_counter;
  if (take.close_asked) return;  // the window loop is about to end the take
  if (!take.opened_size) open_take(take, width, height, bgra);
  if (*take.opened_size != std::pair{width, height}) {
    std::fprintf(stderr,
                 "take: frame %llu skipped \xE2\x80\x94 the window is %ux%u, the take opened at "
                 "Some((%u, %u))\n",
                 static_cast<unsigned long long>(n), width, height, take.opened_size->first,
                 take.opened_size->second);
    note_loss(take, "frame skipped for its size");
  } else {
    Result<render_gpu::RgbaImage> pixels = read_back();
    if (!pixels) {
      std::fprintf(stderr, "take: frame %llu readback failed: %s\n",
                   static_cast<unsigned long long>(n), pixels.error().c_str());
      note_loss(take, "frame readback failed");
    } else {
      write_frame(take, *pixels, bgra);
      if (take.pending_shot) save_shot(take, *pixels, bgra);
    }
  }
  ++take.frame_counter;
  const std::uint64_t every = 10ull * take.fps;
  if (take.frame_counter % every == 0) {
    const double fps = take.fps;
    std::fprintf(stderr, "take: %llu frames (%.0f s of %.0f s) in %.0f s wall\n",
                 static_cast<unsigned long long>(take.frame_counter),
                 static_cast<double>(take.frame_counter) / fps,
                 static_cast<double>(take.end_frame) / fps, seconds_since(take.wall_start));
  }
  std::fflush(stderr);
}

void take_present(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& frame,
                  std::uint32_t width, std::uint32_t height, gpu::TextureFormat format) {
  with_take([&](TakeState& take) {
    take_present_pixels(take, width, height, is_bgra(format), [&] {
      return render_gpu::headless::read_color_texture(device, queue, frame, width, height);
    });
  });
}

int take_finish(TakeState& take) {
  const std::uint64_t n = take.frame_counter;
  if (const int stopped = close_encoder(take)) return take_stopped(take, stopped);
  if (take.pending_shot) {
    std::fprintf(stderr, "take: shot %s failed: the take ended before its frame was written\n",
                 escaped(*take.pending_shot).c_str());
    take.pending_shot.reset();
    note_loss(take, "shot failed");
  }
  // Events the take never reached (shots on its last frames put off what
  // follows them; at 0 fps the take ends on its first tick) are lost, never
  // dropped in silence.
  for (; take.event_cursor < take.events.size(); ++take.event_cursor) {
    const TakeEvent& event = take.events[take.event_cursor].event;
    if (const auto* mark = std::get_if<TakeMark>(&event)) {
      std::fprintf(stderr, "take: mark %s lost: the take ended before its frame\n",
                   escaped(mark->name).c_str());
      note_loss(take, "mark lost");
    } else if (const auto* shot = std::get_if<TakeShot>(&event)) {
      std::fprintf(stderr, "take: shot %s failed: the take ended before its frame was written\n",
                   escaped(shot->name).c_str());
      note_loss(take, "shot failed");
    }
  }
  const std::filesystem::path marks_path = marks_path_of(take.output_path);
  // A take that could not claim its outputs writes no marks either: they
  // would take the place of those of the take that holds the folder.
  if (!take.unclaimed) write_marks(take, marks_path);
  if (take.frames_written == 0) {
    std::fprintf(stderr, "take: no frame was written\n");
    note_loss(take, "no frame written");
  }
  const double fps = take.fps;
  if (take.losses.empty()) {
    std::clearerr(stdout);
    std::fprintf(stdout,
                 "RESULT: PASS \xE2\x80\x94 take %s \xE2\x80\x94 %llu frames, %.2f s at %u fps, "
                 "%.1f s wall; marks %s\n",
                 escaped(take.output_path.string()).c_str(), static_cast<unsigned long long>(n),
                 static_cast<double>(n) / fps, take.fps, seconds_since(take.wall_start),
                 escaped(marks_path.string()).c_str());
    take.outcome = 0;
    // A verdict nobody could read is no verdict: a closed or broken
    // standard output fails the take.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "take: the result line could not be written: %s\n",
                   std::strerror(errno));
      take.outcome = 1;
    }
  } else {
    drop_frames(take);
    std::fprintf(stderr, "RESULT: FAIL \xE2\x80\x94 take %s \xE2\x80\x94 %s\n",
                 escaped(take.output_path.string()).c_str(), loss_text(take).c_str());
    take.outcome = 1;
  }
  std::fflush(stderr);
  std::fflush(stdout);
  return *take.outcome;
}

int take_finish() {
  int status = 0;
  with_take([&](TakeState& take) { status = take_finish(take); });
  return status;
}

std::optional<std::string> take_size_problem(std::uint32_t width, std::uint32_t height,
                                             const TakeLimits& limits) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width > limits.max_texture_dimension_2d || height > limits.max_texture_dimension_2d)
    return "take size " + size + " is above this GPU's limit " +
           std::to_string(limits.max_texture_dimension_2d);
  // Rows are read back padded to 256 bytes; a depth texel and a colour texel
  // are four bytes per sample. No one block may pass the largest the device
  // grants, or the frames are lost (or the allocation ends the game).
  const std::uint64_t row = (std::uint64_t{width} * 4 + 255) / 256 * 256;
  const std::uint64_t readback = row * height;
  if (readback > limits.max_buffer_size)
    return "take size " + size + " needs a read-back of " + std::to_string(readback) +
           " bytes, above this GPU's buffer limit " + std::to_string(limits.max_buffer_size);
  const std::uint64_t samples = std::max<std::uint32_t>(limits.samples, 1);
  const std::uint64_t target = std::uint64_t{width} * height * 4 * samples;
  if (target > limits.max_buffer_size)
    return "take size " + size + " needs " + std::to_string(target) +
           " bytes per depth or multisample target at " + std::to_string(samples) +
           " samples, above this GPU's limit " + std::to_string(limits.max_buffer_size);
  // 4:2:0 video halves both sides; PNG frames take any size.
  if (limits.video_encoder && (width % 2 != 0 || height % 2 != 0))
    return "take size " + size + " has an odd side; the video encoder needs even sides";
  return std::nullopt;
}

bool take_start(const TakeLimits& limits) {
  bool fits = true;
  with_take([&](TakeState& take) {
    auto problem = take_size_problem(take.width, take.height, limits);
    if (!problem) {
      const Claim claim = claim_outputs(take);
      if (claim.stopped) {
        take_stopped(take, claim.stopped);
        fits = false;
        return;
      }
      problem = claim.refused;
    }
    if (!problem) return;
    std::fprintf(stderr, "RESULT: FAIL \xE2\x80\x94 %s\n", problem->c_str());
    std::fflush(stderr);
    take.outcome = 1;
    fits = false;
  });
  return fits;
}

int take_end(int status) {
  with_take([&](TakeState& take) {
    take.offscreen = gpu::Texture();
    if (take.ended) {
      if (take.outcome && *take.outcome != 0) status = *take.outcome;
      return;
    }
    take.ended = true;
    if (take.outcome) {
      if (*take.outcome != 0) status = *take.outcome;
      return;
    }
    if (const int stopped = close_encoder(take)) {
      status = take_stopped(take, stopped);
      return;
    }
    std::fprintf(stderr, "take: cut short at frame %llu of %llu\n",
                 static_cast<unsigned long long>(take.frame_counter),
                 static_cast<unsigned long long>(take.end_frame));
    // Cutting a take short is the player's choice; losing frames on the way
    // is a failure all the same.
    if (!take.losses.empty()) {
      drop_frames(take);
      std::fprintf(stderr, "RESULT: FAIL \xE2\x80\x94 take %s \xE2\x80\x94 cut short; %s\n",
                   escaped(take.output_path.string()).c_str(), loss_text(take).c_str());
      take.outcome = 1;
      status = 1;
    }
    std::fflush(stderr);
  });
  return status;
}

}  // namespace app
