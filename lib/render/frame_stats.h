#pragma once
// Optional per-frame timing for the interactive game. With SKORV_FRAME_STATS
// switched on, the frame code marks the end of each phase (simulation, HUD,
// scene building, waiting for the frame target, drawing, presenting); the time
// between marks is summed per phase and once a second one summary line goes
// to standard error and is kept for the in-game statistics tag. Switched off,
// every mark costs one flag test.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace render_gpu::frame_stats {

using Instant = std::chrono::steady_clock::time_point;
// The monotonic clock the statistics read; tests hand in a fake one.
using Clock = std::function<Instant()>;
// Where summary lines go ("[frame] ...", without the line break).
using Sink = std::function<void(std::string_view line)>;

// The real monotonic clock.
Instant steady_now();
// Writes the line and a line break to standard error in one go.
void print_to_stderr(std::string_view line);

struct Phase {
  std::string name;   // the phase's name, as stamped
  double ms = 0.0;    // milliseconds accumulated in the current window
  bool wait = false;  // a wait phase, not counted as work
};

struct FrameStats {
  std::vector<Phase> phases;  // phases of the current window in first-use order
  // The last summary line without its "[frame] " prefix; none until the first.
  std::optional<std::string> last_summary;
  Instant last_stamp{};    // time of the last stamp or frame open
  Instant window_start{};  // start of the current one-second window
  double worst_ms = 0.0;   // largest work time of one frame in the window
  double frame_ms = 0.0;   // work time of the current frame so far
  uint64_t bytes_uploaded = 0;
  uint32_t draws = 0;
  uint32_t instanced_draws = 0;
  uint32_t passes = 0;
  uint32_t uniform_writes = 0;
  uint32_t vertex_uploads = 0;
  uint32_t buffers_made = 0;
  uint32_t frames = 0;  // frames closed in the window
  bool enabled = false;
  Clock clock = steady_now;
  Sink sink = print_to_stderr;

  // Fresh statistics: no phases, no summary, both instants at the clock's
  // current reading, every number 0.
  static FrameStats start(bool enabled, Clock clock = steady_now, Sink sink = print_to_stderr);

  // Closes the phase that ran since the last mark: its time is added to the
  // first phase of that name (which keeps its first wait flag), or a new
  // phase is appended.
  void stamp(std::string_view name, bool wait);
  // Marks the start of a frame.
  void open_frame();
  // Marks the end of a frame with the renderer's counters for it, and once
  // at least a second has passed since the window began, prints the summary
  // and starts a new window.
  void close_frame(uint64_t bytes_uploaded, uint32_t draws, uint32_t instanced_draws,
                   uint32_t passes, uint32_t uniform_writes, uint32_t vertex_uploads,
                   uint32_t buffers_made);
};

// Whether a value of SKORV_FRAME_STATS switches the statistics on: off when
// unset (null), not valid UTF-8, empty or exactly "0"; on for anything else.
bool enabled_by(const char* value);

// Statistics for this thread as the environment asks for them.
FrameStats init_live();

// This thread's statistics, made by init_live on first use. One user at a
// time: reaching them again from inside `with` is a broken invariant.
class LiveStats {
 public:
  LiveStats() : stats_(init_live()) {}
  LiveStats(const LiveStats&) = delete;
  LiveStats& operator=(const LiveStats&) = delete;

  template <class F>
  decltype(auto) with(F&& f) {
    Borrow borrow(*this);
    return std::forward<F>(f)(stats_);
  }

 private:
  struct Borrow {
    explicit Borrow(LiveStats& live);
    ~Borrow() { live.busy_ = false; }
    LiveStats& live;
  };
  FrameStats stats_;
  bool busy_ = false;
};

extern thread_local LiveStats LIVE;

// A work phase of this thread's frame ended.
void lap(std::string_view name);
// A wait phase of this thread's frame ended.
void wait(std::string_view name);

}  // namespace render_gpu::frame_stats
