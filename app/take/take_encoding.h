#pragma once
// The take's side of its encoder: starting it on the video's temporary
// name, feeding it frame by frame without ever being held by it, and its
// end, which moves the video into place only when the encoder ended clean.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "take/take_script.h"

namespace app {

// How long one frame may take to go through to the encoder before it counts
// as stuck and is stopped, and how long the finish waits for it to end before
// it is killed.
inline constexpr std::chrono::milliseconds ENCODER_WRITE_STALL{5000};
inline constexpr std::chrono::milliseconds ENCODER_FINISH_WAIT{10000};

// Pumps the window system's events and says whether a close is waiting.
using TakeClosePoll = bool (*)();

enum class WriteEnd { Done, Failed, Stuck, Stopped };

// Writes one frame to the encoder's non-blocking input. While the pipe is
// full the window system's events are pumped (`close_poll`, when set), so
// the window stays alive and a close request is seen; the frame in hand is
// still written whole, so that the encoder never gets half a frame before
// its input closes. An encoder that has not taken the whole frame
// ENCODER_WRITE_STALL after it began is stuck, however it trickles; a stop
// asked for (stop_signal) ends the wait at once. Interrupted and partial
// writes are retried; a dead encoder gives EPIPE (SIGPIPE being ignored)
// in `error`.
WriteEnd write_to_encoder(TakeState& take, const std::uint8_t* data, std::size_t size,
                          std::string& error, TakeClosePoll close_poll);

// Removes the file the encoder was writing, when it is not to be the video.
void drop_video_temporary(TakeState& take);

// The encoder is stopped for good: killed, reaped, its last words echoed;
// every later frame of the take is lost.
void drop_encoder(TakeState& take);

// Starts the encoder on a fresh temporary name beside the video (with the
// video's extension, which picks the container); the video is moved into
// place at the finish. A folder that is not this user's own is refused, as
// the frames and shots folders are: every frame is then lost. An encoder
// that cannot start leaves the take to PNG frames, measured before it was
// armed (take_would_encode); one whose spawn fails all the same gets them
// only when their paths fit.
void start_encoder(TakeState& take, const std::filesystem::path& program, std::uint32_t width,
                   std::uint32_t height, bool bgra);

// Closes the encoder's input and waits a bounded time for it, echoing its
// error stream; then checks that it left a video: its failure, its silence
// past the wait, any error line, or a missing, empty or odd file are losses.
// Only a video from an encoder that ended cleanly, with no stop asked for,
// is moved into place; any other leaves whatever was at the output's name
// as it was. The stop signal asked for by the time the encoder ended, or 0
// (read once: the take then ends stopped, and no video was kept).
int close_encoder(TakeState& take);

}  // namespace app
