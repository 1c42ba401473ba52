#include "take/take_frames.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <system_error>

#include "render/headless.h"
#include "render/png.h"
#include "services/echo_text.h"
#include "services/output_file.h"
#include "take/png_file.h"

extern char** environ;

namespace app {

using skorv3d_contract::Err;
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

void note_loss(TakeState& take, const std::string& kind) {
  for (auto& [k, count] : take.losses)
    if (k == kind) {
      ++count;
      return;
    }
  take.losses.emplace_back(kind, 1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool regular_file_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

// Echoes what the encoder said on its error stream; with "-v error" it says
// nothing unless something went wrong, so every line is a loss.
void echo_encoder_errors(TakeState& take, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::fprintf(stderr, "take: encoder: %s\n", escaped(line).c_str());
    note_loss(take, "encoder error output");
  }
  if (!lines.empty()) std::fflush(stderr);
}

enum class WriteEnd { Done, Failed, Stuck };

// Writes one frame to the encoder's non-blocking input. While the pipe is
// full the window system's events are pumped, so the window stays alive and
// a close request is seen; the frame in hand is still written whole, so that
// the encoder never gets half a frame before its input closes. An encoder
// that has not taken the whole frame ENCODER_WRITE_STALL after it began is
// stuck, however it trickles. Interrupted and partial writes are retried; a
// dead encoder gives EPIPE (SIGPIPE being ignored) in `error`.
WriteEnd write_to_encoder(TakeState& take, const std::uint8_t* data, std::size_t size,
                          std::string& error) {
  EncoderChild& child = *take.encoder;
  const auto deadline = std::chrono::steady_clock::now() + ENCODER_WRITE_STALL;
  while (size > 0) {
    const ssize_t wrote = ::write(child.stdin_fd, data, size);
    if (wrote > 0) {
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = std::strerror(errno);
      return WriteEnd::Failed;
    }
    echo_encoder_errors(take, encoder_error_lines(child, false));
    // The player closed the window: the take is cut short once this frame
    // is through, which is not a loss in itself.
    if (close_poll && close_poll()) take.close_asked = true;
    if (std::chrono::steady_clock::now() >= deadline) return WriteEnd::Stuck;
    pollfd p{child.stdin_fd, POLLOUT, 0};
    ::poll(&p, 1, 20);
  }
  return WriteEnd::Done;
}

// Removes the file the encoder was writing, when it is not to be the video.
void drop_video_temporary(TakeState& take) {
  if (!take.video_temporary) return;
  std::error_code ignored;
  std::filesystem::remove(*take.video_temporary, ignored);  // a link itself, never its target
  take.video_temporary.reset();
}

// The encoder is stopped for good: killed, reaped, its last words echoed;
// every later frame of the take is lost.
void drop_encoder(TakeState& take) {
  if (!take.encoder) return;
  EncoderChild child = std::move(*take.encoder);
  take.encoder.reset();
  int status = 0;
  kill_encoder(child, status);
  echo_encoder_errors(take, encoder_error_lines(child, true));
  drop_video_temporary(take);
  take.encoder_lost = true;
}

// Makes a folder the take fills, unless it already is someone else's or a
// link: then the reason.
std::optional<std::string> take_folder(const std::filesystem::path& folder) {
  if (auto problem = take_folder_problem(folder, TakeFolder::Own))
    return escaped(folder.string()) + ": " + *problem;
  make_folders(folder);
  return std::nullopt;
}

}  // namespace

namespace take_frames {

// The output a process records a take into, by its command line as the game
// reads it: the name after "--take-out", or the default one when it has
// "--take" without it; nothing for a process that records no take or whose
// command line cannot be read.
std::optional<std::filesystem::path> take_of_process(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  if (std::find(args.begin(), args.end(), "--take") == args.end()) return std::nullopt;
  const auto flag = std::find(args.begin(), args.end(), "--take-out");
  // A flag without its value leaves the default, as the game reads it.
  if (flag == args.end() || flag + 1 == args.end() || (flag + 1)->starts_with("--"))
    return std::filesystem::path(DEFAULT_TAKE_OUTPUT);
  return std::filesystem::path(*(flag + 1));
}

// The refusal of a take whose output's folder another take holds: the
// folder, and the take that holds it (its output there), or the process
// that does when its take cannot be told.
std::string busy_folder_text(const std::filesystem::path& folder) {
  const std::string in_use = "take folder " + escaped(folder.string()) + " is in use by ";
  const std::optional<pid_t> holder = files::lock_holder(folder);
  if (!holder) return in_use + "another take";
  if (const auto output = take_of_process(*holder); output && output->has_filename())
    return in_use + "the take " + escaped((folder / output->filename()).string());
  return in_use + "another take (process " + std::to_string(*holder) + ")";
}

}  // namespace take_frames

namespace {

// Makes the output's folder and takes its lock for the rest of the take;
// then clears what an earlier take left there: its marks (a take cut short
// writes none, and must not leave another video's beside its own), and the
// video temporaries of a take killed on the way, whose writer the lock tells
// is gone. The FAIL text when another take holds the folder.
std::optional<std::string> claim_outputs(TakeState& take) {
  if (take.output_lock.held()) return std::nullopt;
  const std::filesystem::path folder = files::folder_of(take.output_path);
  make_folders(take.output_path.parent_path());
  files::FolderLock lock(folder, LOCK_EX | LOCK_NB);
  if (!lock.held()) {
    if (lock.error() == EWOULDBLOCK) return take_frames::busy_folder_text(folder);
    return "take folder " + escaped(folder.string()) + ": " + std::strerror(lock.error());
  }
  take.output_lock = std::move(lock);
  files::remove_temporaries_of(folder, take.output_path.filename().string(), true);
  const std::filesystem::path marks = marks_path_of(take.output_path);
  files::remove_temporaries_of(folder, marks.filename().string(), false);
  if (::unlink(marks.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "take: old marks %s not removed: %s\n", escaped(marks.string()).c_str(),
                 std::strerror(errno));
    note_loss(take, "old marks not removed");
  }
  return std::nullopt;
}

// Whether `name` is one a PNG frame of a take gets: "frame_" and at least
// five digits, then ".png".
bool is_frame_name(std::string_view name) {
  constexpr std::string_view head = "frame_", tail = ".png";
  if (name.size() < head.size() + 5 + tail.size() || !name.starts_with(head) ||
      !name.ends_with(tail))
    return false;
  const std::string_view digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name` is the temporary file of a PNG frame, which a take killed
// while writing it left (".frame_00012.png" and six more characters).
bool is_frame_temporary(std::string_view name) {
  constexpr std::size_t tail = 7;  // the dot and the random part
  if (name.size() <= 1 + tail || name.front() != '.') return false;
  const std::string_view frame = name.substr(1, name.size() - 1 - tail);
  return is_frame_name(frame) && files::is_temporary_name_of(name, frame);
}

// Empties the frames folder of an earlier take's frames, so that a shorter
// take never leaves old frames among its own, and of the temporary frame a
// killed take left (the take holds its output's lock: no other take is
// writing here); anything else in it stays.
void remove_old_frames(TakeState& take, const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_frame_name(name) && !is_frame_temporary(name)) continue;
    std::error_code removed;
    std::filesystem::remove(it->path(), removed);  // a link itself, never its target
    if (!removed) continue;
    std::fprintf(stderr, "take: old frame %s not removed: %s\n",
                 escaped(it->path().string()).c_str(), removed.message().c_str());
    note_loss(take, "old frame not removed");
  }
  if (ec) {
    std::fprintf(stderr, "take: frames folder %s not read: %s\n", escaped(folder.string()).c_str(),
                 ec.message().c_str());
    note_loss(take, "frames folder not read");
  }
}

// Starts the encoder on a fresh temporary name beside the video (with the
// video's extension, which picks the container); the video is moved into
// place at the finish. A folder that is not this user's own is refused, as
// the frames and shots folders are: every frame is then lost.
void start_encoder(TakeState& take, const std::filesystem::path& program, std::uint32_t width,
                   std::uint32_t height, bool bgra) {
  const std::filesystem::path folder = files::folder_of(take.output_path);
  if (auto problem = take_folder_problem(folder, TakeFolder::Named)) {
    std::fprintf(stderr, "take: video folder refused: %s: %s\n", escaped(folder.string()).c_str(),
                 problem->c_str());
    note_loss(take, "video folder refused");
    take.encoder_lost = true;
    return;
  }
  files::TemporaryFile temporary;
  if (auto why = files::make_temporary(take.output_path, true, temporary)) {
    std::fprintf(stderr, "take: video %s not started: %s\n",
                 escaped(take.output_path.string()).c_str(), why->c_str());
    note_loss(take, "video not started");
    take.encoder_lost = true;
    return;
  }
  ::close(temporary.fd);
  take.video_temporary = temporary.path;
  Result<EncoderChild> child =
      spawn_encoder(program, encoder_args(width, height, take.fps, bgra, temporary.path));
  if (!child) {
    drop_video_temporary(take);
    std::fprintf(stderr, "take: ffmpeg spawn failed (%s) \xE2\x80\x94 writing PNG frames\n",
                 child.error().c_str());
    return;
  }
  std::fprintf(stderr, "take: encoding %ux%u @ %u fps \xE2\x86\x92 %s (%s)\n", width, height,
               take.fps, escaped(take.output_path.string()).c_str(),
               escaped(program.string()).c_str());
  take.encoder.emplace(std::move(*child));
}

// The first frame: folders, and the encoder or the PNG frames folder.
void open_take(TakeState& take, std::uint32_t width, std::uint32_t height, bool bgra) {
  take.opened_size = std::pair{width, height};
  if (auto refused = claim_outputs(take)) {
    std::fprintf(stderr, "take: %s\n", refused->c_str());
    note_loss(take, "take output not claimed");
    take.encoder_lost = true;  // nothing of this take is written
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
      remove_old_frames(take, *take.frames_folder);
    }
  }
  std::fflush(stderr);
}

void save_shot(TakeState& take, const render_gpu::RgbaImage& pixels, bool bgra) {
  const std::string name = std::move(*take.pending_shot);
  take.pending_shot.reset();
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
    switch (write_to_encoder(take, pixels.pixels.data(), pixels.pixels.size(), error)) {
      case WriteEnd::Done:
        ++take.frames_written;
        return;
      case WriteEnd::Failed:
        std::fprintf(stderr, "take: encoder write failed: %s\n", error.c_str());
        note_loss(take, "encoder write failed");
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
  char file_name[40];
  std::snprintf(file_name, sizeof file_name, "frame_%05llu.png",
                static_cast<unsigned long long>(n));
  if (auto why = write_png_file(as_rgba(pixels, bgra), *take.frames_folder / file_name)) {
    std::fprintf(stderr, "take: frame %llu not written: %s\n", static_cast<unsigned long long>(n),
                 why->c_str());
    note_loss(take, "PNG frame not written");
    return;
  }
  ++take.frames_written;
}

// Closes the encoder's input and waits a bounded time for it, echoing its
// error stream; then checks that it left a video: its failure, its silence
// past the wait, any error line, or a missing, empty or odd file are losses.
// Only a video from an encoder that ended cleanly is moved into place; any
// other leaves whatever was at the output's name as it was.
void close_encoder(TakeState& take) {
  if (!take.encoder) return;
  EncoderChild child = std::move(*take.encoder);
  take.encoder.reset();
  bool clean = true;
  const EncoderExit exit =
      finish_encoder(child, ENCODER_FINISH_WAIT, [&](const std::vector<std::string>& lines) {
        if (!lines.empty()) clean = false;
        echo_encoder_errors(take, lines);
      });
  const int status = exit.status;
  if (exit.killed) {
    std::fprintf(stderr, "take: encoder did not finish within %lld s \xE2\x80\x94 killed\n",
                 static_cast<long long>(ENCODER_FINISH_WAIT.count() / 1000));
    note_loss(take, "encoder did not finish");
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "take: encoder exited with status %d\n", WEXITSTATUS(status));
    note_loss(take, "encoder exited with status " + std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "take: encoder ended by signal %d\n", WTERMSIG(status));
    note_loss(take, "encoder ended by signal " + std::to_string(WTERMSIG(status)));
  }
  clean = clean && !exit.killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  files::TemporaryFile video;
  if (!take.video_temporary) {
    clean = false;
  } else if (const auto problem = video_problem(*take.video_temporary, video.fd)) {
    std::fprintf(stderr, "take: video %s %s\n", escaped(take.output_path.string()).c_str(),
                 problem->c_str());
    note_loss(take, "video " + *problem);
    clean = false;
  }
  if (clean) {
    video.path = *take.video_temporary;
    take.video_temporary.reset();
    if (auto why = files::move_into_place(video, take.output_path)) {
      std::fprintf(stderr, "take: video %s not moved into place: %s\n",
                   escaped(take.output_path.string()).c_str(), why->c_str());
      note_loss(take, "video not moved into place");
    }
  } else {
    if (video.fd >= 0) ::close(video.fd);
    drop_video_temporary(take);
  }
  std::fflush(stderr);
}

std::string loss_text(const TakeState& take) {
  std::string text;
  for (const auto& [kind, count] : take.losses) {
    if (!text.empty()) text += "; ";
    text += kind;
    if (count > 1) text += " (" + std::to_string(count) + " times)";
  }
  return text;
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
  tick.finish_due = take.end_frame <= n;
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
  close_encoder(take);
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
  make_folders(marks_path.parent_path());
  if (auto why = files::replace_file(marks_path, marks_json(take.marks))) {
    std::fprintf(stderr, "take: marks %s not written: %s\n", escaped(marks_path.string()).c_str(),
                 why->c_str());
    note_loss(take, "marks.json not written");
  }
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

bool take_fits(const TakeLimits& limits) {
  bool fits = true;
  with_take([&](TakeState& take) {
    auto problem = take_size_problem(take.width, take.height, limits);
    if (!problem) problem = claim_outputs(take);
    if (!problem) return;
    std::fprintf(stderr, "RESULT: FAIL \xE2\x80\x94 %s\n", problem->c_str());
    std::fflush(stderr);
    take.outcome = 1;
    fits = false;
  });
  return fits;
}

bool take_would_encode() {
  return find_ffmpeg(std::getenv("SKORV_RACER_FFMPEG"), std::getenv("PATH")).has_value();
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
    close_encoder(take);
    std::fprintf(stderr, "take: cut short at frame %llu of %llu\n",
                 static_cast<unsigned long long>(take.frame_counter),
                 static_cast<unsigned long long>(take.end_frame));
    // Cutting a take short is the player's choice; losing frames on the way
    // is a failure all the same.
    if (!take.losses.empty()) {
      std::fprintf(stderr, "RESULT: FAIL \xE2\x80\x94 take %s \xE2\x80\x94 cut short; %s\n",
                   escaped(take.output_path.string()).c_str(), loss_text(take).c_str());
      take.outcome = 1;
      status = 1;
    }
    std::fflush(stderr);
  });
  return status;
}

std::optional<std::filesystem::path> find_ffmpeg(const char* env_value, const char* path_value) {
  if (env_value && *env_value && regular_file_at(env_value))
    return std::filesystem::path(env_value);
  std::vector<std::filesystem::path> folders;
  if (path_value) {
    const std::string_view path(path_value);
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = path.find(':', start);
      const std::string_view entry =
          path.substr(start, colon == std::string_view::npos ? path.npos : colon - start);
      folders.emplace_back(entry.empty() ? std::string(".") : std::string(entry));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }
  folders.emplace_back("/opt/homebrew/bin");
  folders.emplace_back("/usr/local/bin");
  for (const auto& folder : folders) {
    const std::filesystem::path candidate = folder / "ffmpeg";
    if (regular_file_at(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> encoder_args(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                      bool bgra, const std::filesystem::path& output) {
  std::string out = output.string();
  if (!out.empty() && out.front() == '-') out = "./" + out;
  const std::string rate = std::to_string(fps);
  return {"-v",
          "error",
          "-y",
          "-f",
          "rawvideo",
          "-pix_fmt",
          bgra ? "bgra" : "rgba",
          "-s",
          std::to_string(width) + "x" + std::to_string(height),
          "-r",
          rate,
          "-i",
          "-",
          "-an",
          "-c:v",
          "libx264",
          "-preset",
          "veryfast",
          "-crf",
          "18",
          "-threads",
          "1",
          "-pix_fmt",
          "yuv420p",
          "-r",
          rate,
          out};
}

Result<EncoderChild> spawn_encoder(const std::filesystem::path& program,
                                   const std::vector<std::string>& args) {
  // A dead encoder must surface as EPIPE on our write, not kill the game.
  std::signal(SIGPIPE, SIG_IGN);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Err(std::string(std::strerror(errno)));
  int err_fds[2];
  if (::pipe2(err_fds, O_CLOEXEC) != 0) {
    const std::string why = std::strerror(errno);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return Err(why);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_fds[1], 2);
  // Nothing of the game but the three standard streams reaches the encoder.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own process group, so that it and whatever it starts end together.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[0]);
  ::close(err_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[1]);
    ::close(err_fds[0]);
    return Err(std::string(std::strerror(spawned)));
  }
  // Neither end may ever hold the game: writes wait with a deadline and the
  // error stream is read as far as it goes.
  ::fcntl(pipe_fds[1], F_SETFL, ::fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
  ::fcntl(err_fds[0], F_SETFL, ::fcntl(err_fds[0], F_GETFL) | O_NONBLOCK);
  return EncoderChild(pid, pipe_fds[1], err_fds[0]);
}

std::optional<std::string> video_problem(const std::filesystem::path& file, int& fd) {
  fd = -1;
  // Never through a link, and never waiting on a FIFO the encoder left.
  const int opened = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return std::string(errno == ENOENT ? "is missing" : "is not a regular file");
  struct stat st {};
  std::optional<std::string> problem;
  if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode))
    problem = "is not a regular file";
  else if (st.st_size == 0)
    problem = "is empty";
  if (problem) {
    ::close(opened);
    return problem;
  }
  fd = opened;
  return std::nullopt;
}

std::filesystem::path frames_folder_of(const std::filesystem::path& output) {
  std::filesystem::path folder = output;
  folder.replace_extension("frames");
  return folder;
}

std::filesystem::path shots_folder_of(const std::filesystem::path& output) {
  std::filesystem::path folder = output;
  folder.replace_filename("shots");
  return folder;
}

std::filesystem::path marks_path_of(const std::filesystem::path& output) {
  std::filesystem::path file = output;
  file.replace_filename("marks.json");
  return file;
}

std::optional<std::string> take_folder_problem(const std::filesystem::path& folder,
                                               TakeFolder kind) {
  const std::filesystem::path named = folder.empty() ? std::filesystem::path(".") : folder;
  if (auto problem = files::name_length_problem(named)) return problem;
  struct stat st {};
  if (::lstat(named.c_str(), &st) == 0) {
    if (kind == TakeFolder::Own) return files::folder_problem(named);
    std::error_code unresolved;
    const std::filesystem::path real = std::filesystem::canonical(named, unresolved);
    return files::folder_problem(unresolved ? named : real, true);
  }
  // Only a folder that is not there is made; one that cannot be looked up
  // (a name too long, no permission on the way) is not made either.
  if (errno != ENOENT && errno != ENOTDIR) return std::string(std::strerror(errno));
  // Missing, so made by the take: never inside a folder of another user's,
  // unless it is one shared by all (sticky, as /tmp is).
  std::filesystem::path above = named;
  for (;;) {
    std::filesystem::path up = above.parent_path();
    if (up.empty()) up = ".";
    if (::stat(up.c_str(), &st) == 0) {
      above = up;
      break;
    }
    if (up == above) return std::string("cannot be made: ") + std::strerror(errno);
    above = up;
  }
  const std::string in = "cannot be made in " + escaped(above.string()) + ": ";
  if (!S_ISDIR(st.st_mode)) return in + "not a folder";
  if (st.st_uid != ::geteuid() && (st.st_mode & S_ISVTX) == 0)
    return in + "the folder belongs to another user";
  if (::access(above.c_str(), W_OK | X_OK) != 0) return in + std::strerror(errno);
  return std::nullopt;
}

namespace take_frames {

// Why a file the take writes cannot be written, or nothing: the output
// rules, and, in a folder shared by all, a name another user already holds
// (planted there, it is theirs, and the rename over it would fail at the
// finish).
std::optional<std::string> take_file_problem(const std::filesystem::path& file) {
  if (auto problem = files::output_problem(file)) return problem;
  if (files::held_by_another_in_shared_folder(file))
    return std::string("the name belongs to another user");
  return std::nullopt;
}

}  // namespace take_frames

std::optional<std::string> take_outputs_problem(const std::filesystem::path& output,
                                                bool png_frames) {
  if (auto problem = take_frames::take_file_problem(output))
    return "take output " + escaped(output.string()) + ": " + *problem;
  // The video's folder is the one the player named, so a link there counts
  // by the folder it leads to (a videos folder kept on another disk), and a
  // folder shared by all is fine; the frames and shots folders are the
  // take's own and must be real folders of this user's.
  std::vector<std::pair<std::filesystem::path, TakeFolder>> folders = {
      {files::folder_of(output), TakeFolder::Named}, {shots_folder_of(output), TakeFolder::Own}};
  if (png_frames) folders.emplace_back(frames_folder_of(output), TakeFolder::Own);
  for (const auto& [folder, kind] : folders)
    if (auto problem = take_folder_problem(folder, kind))
      return "take folder " + escaped(folder.string()) + ": " + *problem;
  const std::filesystem::path marks = marks_path_of(output);
  if (auto problem = take_frames::take_file_problem(marks))
    return "take marks " + escaped(marks.string()) + ": " + *problem;
  return std::nullopt;
}

std::string marks_json(const std::vector<std::pair<std::string, double>>& marks) {
  // Sorted by name with the marks of one name in the order they came, the
  // last of each run of a name is its latest time: every name is written
  // once, straight from the sorted list, without looking among those
  // written before it. Each name and time is written as the JSON writer
  // writes it, so the text is its two-space indented object.
  std::vector<std::size_t> order(marks.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return marks[a].first < marks[b].first; });
  std::string text = "{";
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto& [name, seconds] = marks[order[k]];
    if (k + 1 < order.size() && marks[order[k + 1]].first == name) continue;
    text += text.size() == 1 ? "\n  " : ",\n  ";
    text += nlohmann::json(name).dump();
    text += ": ";
    text += nlohmann::json(seconds).dump();
  }
  text += text.size() == 1 ? "}" : "\n}";
  return text;
}

}  // namespace app
