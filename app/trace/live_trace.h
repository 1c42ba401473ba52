#pragma once
// The live trace: when SKORV_LIVE_TRACE names a file, every traced frame may
// append one compact JSON object to it, so that an outside tool can follow a
// running game. The trace is for watching only: it never blocks the frame (a
// FIFO nobody reads is opened non-blocking and simply turns tracing off),
// never stops the game (no SIGPIPE, no message) and feeds nothing back.
//
// A line is written when the mode changed since the last written line, on a
// frame that answered a click (the line then carries it under "click"), and
// otherwise on every k-th call, k being the period (SKORV_LIVE_TRACE_EVERY,
// default 6). The call counter and the last mode belong to the sink, so they
// run on across mode switches.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app::trace {

// Trace objects: std::map keys, so they come out in ascending byte order
// whatever the order of insertion; doubles in their shortest round-trip form
// (whole numbers keep ".0"), non-finite doubles as null.
using Json = nlohmann::json;

inline constexpr std::uint64_t DEFAULT_TRACE_PERIOD = 6;

// The period a value of SKORV_LIVE_TRACE_EVERY asks for: a plain unsigned
// decimal number with at most one leading "+" within 64 bits; unset, anything
// else, or 0 gives 6.
std::uint64_t trace_period_from(const char* value);

// An open trace file and the sink's counters.
class TraceSink {
 public:
  // Opens `path` for appending (created 0666 before the umask), without
  // blocking and without handing the descriptor to child processes. Nothing
  // when it cannot be opened: the caller traces nothing.
  static std::optional<TraceSink> open(const char* path, std::uint64_t period);

  TraceSink(TraceSink&& other) noexcept;
  TraceSink& operator=(TraceSink&& other) noexcept;
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;
  ~TraceSink();

  // One traced frame: counts the call and, when the mode changed, the frame
  // answered a click (`click` not null) or the count is a multiple of the
  // period, writes the line object (frame, mode, overruns, state, t, tick,
  // and click when there is one). `seconds` is the time since the state began
  // (negative or not a number counts as 0). Returns the line written, without
  // its line feed. A write that fails (a full disk, a closed FIFO) loses the
  // line quietly and turns the sink off for good; a FIFO whose reader is
  // only behind (no room for the line now) loses the line alone.
  std::optional<std::string> record(std::string_view mode, Json state, double seconds,
                                    std::uint64_t tick, std::uint64_t overruns,
                                    Json click = nullptr);

  bool is_open() const { return fd_ >= 0; }
  std::uint64_t calls() const { return calls_; }
  std::uint64_t period() const { return period_; }

 private:
  TraceSink(int fd, std::uint64_t period) : fd_(fd), period_(period) {}
  bool write_all(std::string_view bytes);

  int fd_ = -1;
  std::uint64_t period_ = DEFAULT_TRACE_PERIOD;
  std::uint64_t calls_ = 0;
  std::string last_mode_;
};

// The process-wide trace: the sink opened from SKORV_LIVE_TRACE and
// SKORV_LIVE_TRACE_EVERY on the first call, or off for the whole process when
// the variable is unset or the file cannot be opened. Main thread use; the
// sink's lock is held for one call.
void live_trace(std::string_view mode, Json state, double seconds, std::uint64_t tick,
                std::uint64_t overruns, Json click = nullptr);

// Whether the process-wide trace is on (opens it on first use).
bool live_trace_on();

}  // namespace app::trace
