#pragma once
// The video encoder child of a take: a process reading raw RGBA frames on its
// standard input and reporting errors on its standard error, which the take
// reads back; how it is found, started and stopped, and the check of the
// file it leaves.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "contract/result.h"
#include "services/stop_signal.h"

namespace app {

// The running encoder: its process id (also the id of its own process
// group), the write end of the pipe to its standard input and the read end
// of the pipe from its standard error (both non-blocking). Moving hands them
// over; destroying it closes the pipes and reaps the child, killing it if it
// has not ended by then, so that nothing ever waits on it for good. Whenever
// it ends, its whole group is ended with it: a wrapper's children never
// outlive the take.
struct EncoderChild {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stderr_fd = -1;
  std::string stderr_partial;  // the start of an error line not yet ended

  EncoderChild() = default;
  EncoderChild(pid_t p, int in_fd, int err_fd) : pid(p), stdin_fd(in_fd), stderr_fd(err_fd) {}
  EncoderChild(EncoderChild&& other) noexcept;
  EncoderChild& operator=(EncoderChild&& other) noexcept;
  EncoderChild(const EncoderChild&) = delete;
  EncoderChild& operator=(const EncoderChild&) = delete;
  ~EncoderChild();
};

// The lines the encoder wrote on its error stream since the last call (the
// last, unended one too when `at_end`). Never waits.
std::vector<std::string> encoder_error_lines(EncoderChild& child, bool at_end);

// How an encoder ended.
struct EncoderExit {
  bool killed = false;  // it had not ended within the wait and was killed
  int status = 0;       // the raw wait status
};

// Closes the encoder's input and waits up to `wait` for it to end, then kills
// it, at once when a stop is asked for (stop_signal); `on_errors` gets its
// error lines as they come.
template <class OnErrors>
EncoderExit finish_encoder(EncoderChild& child, std::chrono::milliseconds wait,
                           OnErrors&& on_errors);

// The pieces of finish_encoder, for the template above.
void close_encoder_input(EncoderChild& child);
bool encoder_ended(EncoderChild& child, int& status);  // reaps it when it has
void kill_encoder(EncoderChild& child, int& status);
void wait_for_encoder_output(const EncoderChild& child, std::chrono::milliseconds at_most);

template <class OnErrors>
EncoderExit finish_encoder(EncoderChild& child, std::chrono::milliseconds wait,
                           OnErrors&& on_errors) {
  EncoderExit exit;
  close_encoder_input(child);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!encoder_ended(child, exit.status)) {
    on_errors(encoder_error_lines(child, false));
    if (std::chrono::steady_clock::now() >= deadline || stop_signal()) {
      kill_encoder(child, exit.status);
      exit.killed = true;
      break;
    }
    wait_for_encoder_output(child, std::chrono::milliseconds(10));
  }
  on_errors(encoder_error_lines(child, true));
  return exit;
}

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

// Why `program` cannot be started, as the system would say when the spawn
// fails, or nothing, as far as looking at it can tell: it must be a regular
// file executable by this user, and either a program the system loads
// itself (an ELF header for this machine, whose dynamic loader, if it names
// one, is a file there) or a script whose "#!" interpreter can be started
// by the same rule (a folder cannot), at most five deep. What only the
// spawn finds (a program open for writing, a loader that is junk) is left
// to it. Asked before a take is armed, so that the PNG
// frames of an encoder that cannot start are measured with the rest.
std::optional<std::string> encoder_start_problem(const std::filesystem::path& program);

// Whether the encoder search (find_ffmpeg on this process's environment)
// finds a program that can be started (encoder_start_problem): the take
// will write video rather than PNG frames.
bool take_would_encode();

}  // namespace app
