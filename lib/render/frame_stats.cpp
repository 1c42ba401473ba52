/*
 * Measures per-frame CPU phases and renderer counters, and condenses them into one summary line
 * per window of at least a second. A FrameStats is made by start. Each frame then runs open_frame,
 * any number of stamp calls, and close_frame. Each stamp charges the time since the previous mark
 * to a named phase. close_frame charges the remainder to "rest" and adds the counters; once the
 * window is old enough, it formats per-frame averages, sends the line to the sink and resets. The
 * thread-local LIVE holds one FrameStats per thread, reached by lap and wait through a guard that
 * rejects re-entry.
 */
#include "render/frame_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "contract/fatal.h"

namespace render_gpu::frame_stats {
namespace {

// Milliseconds from `from` to `to` as whole seconds plus nanoseconds; a clock
// that reads earlier than before counts as no time at all.
double ms_between(Instant from, Instant to) {
  if (to < from) return 0.0;
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  // Whole seconds and leftover nanoseconds convert separately; e.g. 1500000000 ns gives 1 s and
  // 500000000 ns, so 1000 + 500 = 1500 ms.
  const int64_t secs = ns / 1000000000;
  const int64_t nanos = ns % 1000000000;
  return static_cast<double>(secs) * 1000.0 + static_cast<double>(nanos) / 1e6;
}

double secs_between(Instant from, Instant to) {
  if (to < from) return 0.0;
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  const int64_t secs = ns / 1000000000;
  const int64_t nanos = ns % 1000000000;
  return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
}

void append_format(std::string& out, const char* format, double value) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, format, value);
  // snprintf returns the length it would have written; a longer result is cut to the 63 characters
  // that fit before the terminator, and a negative (error) result appends nothing.
  if (n > 0) out.append(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

bool valid_utf8(const unsigned char* s) {
  while (*s != 0) {
    const unsigned char c = *s;
    int extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++s;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (int i = 1; i <= extra; ++i) {
      // A string that ends inside a sequence meets its NUL terminator here, which fails the
      // continuation test, so the scan never reads past the end.
      if ((s[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // e.g. the pair C0 80 decodes to 0 with one extra byte, below the minimum of 0x80 for that
    // length, so it is rejected as overlong.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    s += extra + 1;
  }
  return true;
}

}  // namespace

Instant steady_now() {
  return std::chrono::steady_clock::now();
}

void print_to_stderr(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

FrameStats FrameStats::start(bool enabled, Clock clock, Sink sink) {
  FrameStats s;
  s.enabled = enabled;
  s.clock = std::move(clock);
  s.sink = std::move(sink);
  const Instant now = s.clock();
  s.last_stamp = now;
  s.window_start = now;
  return s;
}

void FrameStats::stamp(std::string_view name, bool wait) {
  if (!enabled) return;
  const Instant now = clock();
  const double ms = ms_between(last_stamp, now);
  last_stamp = now;
  // Wait phases still move last_stamp and collect their own time, but only work phases add to the
  // frame total that worst_ms is taken from.
  if (!wait) frame_ms += ms;
  for (Phase& p : phases) {
    if (p.name == name) {
      p.ms += ms;
      return;
    }
  }
  // New names are appended, so phases keeps first-use order and a name's wait flag is fixed by its
  // first stamp.
  phases.push_back(Phase{std::string(name), ms, wait});
}

void FrameStats::open_frame() {
  if (!enabled) return;
  // Time between the previous close_frame and this call, such as writing the summary, is charged
  // to no phase.
  last_stamp = clock();
  frame_ms = 0.0;
}

void FrameStats::close_frame(uint64_t bytes, uint32_t draw_count, uint32_t instanced,
                             uint32_t pass_count, uint32_t uniforms, uint32_t uploads,
                             uint32_t made) {
  if (!enabled) return;
  // Everything since the last stamp goes to a work phase named rest before the frame's total is
  // compared with the worst.
  stamp("rest", false);
  worst_ms = std::max(worst_ms, frame_ms);
  // Sums wrap rather than trap: a counter that overflows only spoils a line.
  bytes_uploaded += bytes;
  draws += draw_count;
  instanced_draws += instanced;
  passes += pass_count;
  uniform_writes += uniforms;
  vertex_uploads += uploads;
  buffers_made += made;
  frames += 1;

  const double elapsed = secs_between(window_start, clock());
  // Under a second the sums keep growing and no line is written.
  if (elapsed < 1.0) return;

  // frames is at least 1 after the increment; per-frame figures divide the window's sums by it,
  // e.g. 120 draws over 60 frames prints draws 2.
  const double n = static_cast<double>(std::max<uint32_t>(frames, 1));
  // e.g. 90 frames closed 1.5 s after the window began gives 60 fps.
  const double fps = static_cast<double>(frames) / std::max(elapsed, 1e-9);
  double work_sum = 0.0;
  double wait_sum = 0.0;
  for (const Phase& p : phases) {
    if (p.wait) {
      wait_sum += p.ms;
    } else {
      work_sum += p.ms;
    }
  }

  std::string text;
  append_format(text, "%.0f fps  ", fps);
  append_format(text, "cpu %.2f ms ", work_sum / n);
  append_format(text, "(worst %.2f)  ", worst_ms);
  append_format(text, "wait %.2f ms |", wait_sum / n);
  for (const Phase& p : phases) {
    // Only work phases are listed by name; wait phases show only in the wait sum.
    if (p.wait) continue;
    text += ' ';
    text += p.name;
    append_format(text, " %.2f", p.ms / n);
  }
  append_format(text, " | draws %.0f ", static_cast<double>(draws) / n);
  append_format(text, "(+%.0f inst)  ", static_cast<double>(instanced_draws) / n);
  append_format(text, "passes %.0f  ", static_cast<double>(passes) / n);
  append_format(text, "uniform writes %.0f  ", static_cast<double>(uniform_writes) / n);
  append_format(text, "vertex uploads %.0f ", static_cast<double>(vertex_uploads) / n);
  append_format(text, "(%.0f KiB)  ", static_cast<double>(bytes_uploaded) / n / 1024.0);
  append_format(text, "buffers made %.1f", static_cast<double>(buffers_made) / n);

  sink("[frame] " + text);

  last_summary = std::move(text);
  // The new window starts after the line has been sent, and every sum and phase is cleared;
  // last_summary keeps this line until the next one replaces it.
  window_start = clock();
  phases.clear();
  worst_ms = 0.0;
  bytes_uploaded = 0;
  draws = 0;
  instanced_draws = 0;
  passes = 0;
  uniform_writes = 0;
  vertex_uploads = 0;
  buffers_made = 0;
  frames = 0;
}

bool enabled_by(const char* value) {
  if (value == nullptr || value[0] == '\0') return false;
  if (!valid_utf8(reinterpret_cast<const unsigned char*>(value))) return false;
  // Any other valid value, including "00" or "false", switches the statistics on.
  return std::string_view(value) != "0";
}

FrameStats init_live() {
  return FrameStats::start(enabled_by(std::getenv("SKORV_FRAME_STATS")));
}

LiveStats::Borrow::Borrow(LiveStats& l) : live(l) {
  // busy_ stays set for the length of one with call and is cleared by the Borrow destructor, so a
  // nested with on the same thread stops the program through fatal.
  if (live.busy_) skorv3d_contract::fatal("frame statistics are already in use on this thread");
  live.busy_ = true;
}

// One instance per thread, constructed on that thread's first use, which is when init_live reads
// the environment.
thread_local LiveStats LIVE;

void lap(std::string_view name) {
  LIVE.with([&](FrameStats& s) { s.stamp(name, false); });
}

void wait(std::string_view name) {
  LIVE.with([&](FrameStats& s) { s.stamp(name, true); });
}

}  // namespace render_gpu::frame_stats
