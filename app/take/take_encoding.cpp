#include "take/take_encoding.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "services/echo_text.h"
#include "services/output_file.h"
#include "services/stop_signal.h"
#include "take/encoder.h"
#include "take/take_losses.h"
#include "take/take_outputs.h"

namespace app {

using skorv3d_contract::Result;

namespace {

// Echoes what the encoder said on its error stream; with "-v error" it says
// nothing unless something went wrong, so every line is a loss.
void echo_encoder_errors(TakeState& take, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::fprintf(stderr, "take: encoder: %s\n", escaped(line).c_str());
    note_loss(take, "encoder error output");
  }
  if (!lines.empty()) std::fflush(stderr);
}

}  // namespace

WriteEnd write_to_encoder(TakeState& take, const std::uint8_t* data, std::size_t size,
                          std::string& error, TakeClosePoll close_poll) {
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
    if (stop_signal()) return WriteEnd::Stopped;
    if (std::chrono::steady_clock::now() >= deadline) return WriteEnd::Stuck;
    pollfd p{child.stdin_fd, POLLOUT, 0};
    ::poll(&p, 1, 20);
  }
  return WriteEnd::Done;
}

void drop_video_temporary(TakeState& take) {
  if (!take.video_temporary) return;
  std::error_code ignored;
  std::filesystem::remove(*take.video_temporary, ignored);  // a link itself, never its target
  take.video_temporary.reset();
}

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

void start_encoder(TakeState& take, const std::filesystem::path& program, std::uint32_t width,
                   std::uint32_t height, bool bgra) {
  // PNG frames instead, written only where every one of them fits: an
  // encoder known not to start when the take was armed had them measured
  // then, but one that stopped starting since, or failed to spawn, did not.
  const auto spawn_failed = [&](const std::string& why) {
    std::fprintf(stderr, "take: ffmpeg spawn failed (%s) \xE2\x80\x94 writing PNG frames\n",
                 why.c_str());
    if (auto problem = png_frames_problem(take.output_path, take.end_frame)) {
      std::fprintf(stderr, "take: %s\n", problem->c_str());
      note_loss(take, "PNG frames refused");
      // Nothing of the take is written where its frames do not fit: no
      // frame, no shot, no marks.
      take.encoder_lost = true;
      take.unclaimed = true;
    }
  };
  if (auto problem = encoder_start_problem(program)) {
    spawn_failed(*problem);
    return;
  }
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
    spawn_failed(child.error());
    return;
  }
  std::fprintf(stderr, "take: encoding %ux%u @ %u fps \xE2\x86\x92 %s (%s)\n", width, height,
               take.fps, escaped(take.output_path.string()).c_str(),
               escaped(program.string()).c_str());
  take.encoder.emplace(std::move(*child));
}

int close_encoder(TakeState& take) {
  if (!take.encoder) return stop_signal();
  EncoderChild child = std::move(*take.encoder);
  take.encoder.reset();
  bool clean = true;
  const EncoderExit exit =
      finish_encoder(child, ENCODER_FINISH_WAIT, [&](const std::vector<std::string>& lines) {
        if (!lines.empty()) clean = false;
        echo_encoder_errors(take, lines);
      });
  const int status = exit.status;
  // Read once, so that the video is kept exactly when the take does not
  // end stopped. A stop asked for kills it at once: the take's own verdict
  // says so.
  const int stopped = stop_signal();
  if (stopped != 0) {
    clean = false;
  } else if (exit.killed) {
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
  if (!take.video_temporary || stopped != 0) {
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
  return stopped;
}

}  // namespace app
