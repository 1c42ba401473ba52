#pragma once
// A take: the game rendered on a fixed clock at a fixed frame rate, scripted
// keys fed at given frames, every frame handed to a video encoder or written
// as a numbered PNG. This is the script, its parser, the armed take and the
// two read-outs the rest of the game consults: the take size and the frame
// clock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/result.h"
#include "gpu/texture.h"
#include "services/lock_file.h"
#include "services/output_file.h"
#include "take/encoder.h"

namespace app {

using Clock = std::chrono::steady_clock;

// The keys a script may name: a named key, or a character key with its text
// (Named::Character, one Unicode scalar value in UTF-8).
struct TakeKey {
  enum class Named : std::uint8_t {
    Character,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Enter,
    Space,
    Shift,
    Tab,
    Escape,
  };
  Named named = Named::Character;
  std::string text;  // the character for Named::Character, empty otherwise
  bool operator==(const TakeKey&) const = default;
};

struct TakeKeyEvent {
  TakeKey key;
  bool pressed = false;
  bool operator==(const TakeKeyEvent&) const = default;
};
struct TakeMark {
  std::string name;
  bool operator==(const TakeMark&) const = default;
};
struct TakeShot {
  std::string name;
  bool operator==(const TakeShot&) const = default;
};

// Key, Mark, Shot.
using TakeEvent = std::variant<TakeKeyEvent, TakeMark, TakeShot>;

// An event and the frame it happens on (frame 0 is the take's first).
struct TimedTakeEvent {
  std::uint64_t frame = 0;
  TakeEvent event;
  bool operator==(const TimedTakeEvent&) const = default;
};

// The armed take.
struct TakeState {
  std::vector<TimedTakeEvent> events;                 // sorted by frame, script order kept
  std::vector<std::pair<std::string, double>> marks;  // (name, seconds) as reached
  std::optional<std::string> pending_shot;            // saved with the next written frame
  std::filesystem::path output_path;                  // the video, or base of the frames folder
  std::optional<EncoderChild> encoder;
  // The file the encoder writes, until it is moved into place as the video.
  std::optional<std::filesystem::path> video_temporary;
  std::optional<std::filesystem::path> frames_folder;  // set when no encoder runs
  gpu::Texture offscreen;                              // frames are drawn here while armed
  std::uint32_t offscreen_width = 0;
  std::uint32_t offscreen_height = 0;
  Clock::time_point clock_base;     // frame n happens at clock_base + n / fps
  Clock::time_point wall_start;     // for wall-time figures only
  std::uint64_t frame_counter = 0;  // the frame about to be produced
  std::uint64_t event_cursor = 0;   // first event not yet delivered
  std::uint64_t end_frame = 0;      // the take finishes when the counter reaches it
  std::uint32_t width = 1;          // take size, at least 1
  std::uint32_t height = 1;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> opened_size;  // set by the first frame
  std::uint32_t fps = 1;                                               // at least 1

  // What went wrong while recording: each kind of loss and how often, in the
  // order first seen, so that a damaged recording never counts as a success.
  std::vector<std::pair<std::string, std::uint64_t>> losses;
  std::uint64_t frames_written = 0;  // to the encoder or as PNG files
  std::optional<int> outcome;        // the exit status once finished or refused
  bool ended = false;                // take_end has run
  bool encoder_lost = false;         // the encoder was stopped: later frames are lost
  bool close_asked = false;          // the window was closed while a write waited
  bool unclaimed =
      false;  // its outputs could not be claimed (or its frames fit nowhere): it writes none
  std::vector<std::string> shot_names;  // every shot saved so far
  // The output's folder, locked for the whole take once it starts: the
  // marks and shots beside the output are one take's at a time.
  files::LockFile output_lock;
};

// The process-wide armed take. Once set it is never cleared: a finished take
// ends the process. Never lock it while calling app_now or take_size.
struct TakeCell {
  std::atomic<bool> armed{false};
  std::mutex lock;
  std::optional<TakeState> state;
};
extern TakeCell TAKE;

// True once a take is armed (no lock taken).
bool take_armed();

// Runs `body` on the armed take under its lock; false when none is armed.
template <class F>
bool with_take(F&& body) {
  if (!take_armed()) return false;
  std::lock_guard<std::mutex> hold(TAKE.lock);
  body(*TAKE.state);
  return true;
}

// A take lasts at most a day of its own clock: the script clock may not pass
// a day less the second a take runs past its last event, so that a stray
// exponent ("wait 1e12", "wait inf") fails the take instead of arming one
// that never ends.
inline constexpr double MAX_TAKE_CLOCK_MS = (24.0 * 60.0 * 60.0 - 1.0) * 1000.0;
// The highest frame rate a take may ask for: every frame is rendered, so a
// rate past this makes even a one-second take run for hours.
inline constexpr std::uint32_t MAX_TAKE_FPS = 1000;

// The key a script word names ("up", "enter", "w", ...), or the error
// "take: unknown key \"word\"" with the lower-cased word.
skorv3d_contract::Result<TakeKey> take_key(std::string_view word);

// A shot is saved as "{name}.png" in the shots folder: its name must leave
// room for the extension within the longest file name.
inline constexpr std::size_t MAX_SHOT_NAME_BYTES = 255 - 4;

// Why a shot name cannot be a file name ('/' or NUL inside, "." or "..",
// longer than MAX_SHOT_NAME_BYTES), or nothing when it can.
std::optional<std::string> shot_name_problem(const std::string& name);

// The events of a script at `fps` frames per second (the rate as given, even
// 0), sorted by frame, or the first error. A "wait" or "hold" that takes the
// clock past MAX_TAKE_CLOCK_MS, or a shot whose name cannot be a file name
// (shot_name_problem), is an error naming its line. A byte-order mark at the
// start of the text (as some editors save) is skipped.
skorv3d_contract::Result<std::vector<TimedTakeEvent>> parse_take_script(std::string_view text,
                                                                        std::uint32_t fps);

// A take read, parsed and checked, not yet armed: the command line arms it
// only once the door that records it has taken its own arguments.
struct PreparedTake {
  TakeState state;
  std::string script_path;
  std::uint32_t fps = 0;  // as given, 0 included
};

// Reads and parses the script and checks the take's outputs
// (take_outputs_problem), printing nothing. The error text is for
// "RESULT: FAIL — {}".
skorv3d_contract::Result<PreparedTake> prepare_take(const std::string& script_path,
                                                    const std::filesystem::path& output_path,
                                                    std::uint32_t fps, std::uint32_t width,
                                                    std::uint32_t height);

// Prints the armed line on standard error and arms the take; the error
// "the take was already armed" when one is.
skorv3d_contract::Result<void> arm_take(PreparedTake take);

// prepare_take, then arm_take.
skorv3d_contract::Result<void> set_take(const std::string& script_path,
                                        const std::filesystem::path& output_path, std::uint32_t fps,
                                        std::uint32_t width, std::uint32_t height);

// The take size while a take is armed.
std::optional<std::pair<std::uint32_t, std::uint32_t>> take_size();

// The game's frame clock: the monotonic now, or, while a take is armed, the
// take's own clock: clock base + frame counter / fps.
Clock::time_point app_now();

}  // namespace app
