#include "trace/live_trace.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <utility>

namespace app::trace {

std::uint64_t trace_period_from(const char* value) {
  if (value == nullptr) return DEFAULT_TRACE_PERIOD;
  std::string_view text(value);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return DEFAULT_TRACE_PERIOD;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return DEFAULT_TRACE_PERIOD;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return DEFAULT_TRACE_PERIOD;
    n = n * 10 + digit;
  }
  return n == 0 ? DEFAULT_TRACE_PERIOD : n;
}

std::optional<TraceSink> TraceSink::open(const char* path, std::uint64_t period) {
  if (path == nullptr || *path == '\0') return std::nullopt;
  // Non-blocking so that a FIFO without a reader fails at once (ENXIO)
  // instead of holding the first frame until someone reads.
  // O_NOFOLLOW: a link planted at the name (by another user, in a shared
  // folder) turns tracing off instead of aiming our lines at its target.
  const int fd =
      ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  return TraceSink(fd, period == 0 ? DEFAULT_TRACE_PERIOD : period);
}

TraceSink::TraceSink(TraceSink&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      period_(other.period_),
      calls_(other.calls_),
      last_mode_(std::move(other.last_mode_)) {}

TraceSink& TraceSink::operator=(TraceSink&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    period_ = other.period_;
    calls_ = other.calls_;
    last_mode_ = std::move(other.last_mode_);
  }
  return *this;
}

TraceSink::~TraceSink() {
  if (fd_ >= 0) ::close(fd_);
}

bool TraceSink::write_all(std::string_view bytes) {
  // A FIFO whose reader left would raise SIGPIPE and end the game: hold the
  // signal back for this write and swallow the one it raised.
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigset_t pending_before;
  sigpending(&pending_before);
  const bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;

  bool ok = true;
  bool reader_gone = false;
  bool no_room_yet = false;
  // Where this line starts in a plain file, so that a line cut short (a full
  // disk) can be taken back whole rather than left torn for the reader.
  const off_t line_start = ::lseek(fd_, 0, SEEK_END);
  bool wrote_some = false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      reader_gone = errno == EPIPE;
      // A FIFO whose reader is only behind has no room for the line now
      // (a line within PIPE_BUF goes whole or not at all): the line is
      // lost, the trace goes on once the reader catches up.
      no_room_yet = (errno == EAGAIN || errno == EWOULDBLOCK) && !wrote_some;
      ok = false;
      break;
    }
    if (n == 0) {
      ok = false;
      break;
    }
    wrote_some = true;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok && wrote_some && line_start >= 0) {
    while (::ftruncate(fd_, line_start) != 0 && errno == EINTR) {
    }
  }

  if (reader_gone && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // A file that cannot take a line (a full disk, a size limit, a device
  // that refuses writes, a reader that left) will not take the next one
  // either: the trace turns itself off rather than fail on every frame.
  if (!ok && !no_room_yet) {
    ::close(fd_);
    fd_ = -1;
  }
  return ok;
}

std::optional<std::string> TraceSink::record(std::string_view mode, Json state, double seconds,
                                             std::uint64_t tick, std::uint64_t overruns,
                                             Json click) {
  if (fd_ < 0) return std::nullopt;
  const std::uint64_t c = ++calls_;
  // A click is written on the frame that answered it: a watcher learns that
  // the game took it, and what it made of it, without waiting out a period.
  if (mode == last_mode_ && c % period_ != 0 && click.is_null()) return std::nullopt;
  last_mode_ = std::string(mode);
  Json line = Json::object();
  line["frame"] = c;
  line["t"] = (std::isnan(seconds) || seconds < 0.0) ? 0.0 : seconds;
  line["tick"] = tick;
  line["overruns"] = overruns;
  line["mode"] = std::string(mode);
  line["state"] = std::move(state);
  if (!click.is_null()) line["click"] = std::move(click);
  // Texts from the game are its own, but a byte that is not UTF-8 must not
  // throw out of a frame: replace it.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string bytes = text;
  bytes.push_back('\n');
  if (!write_all(bytes)) return std::nullopt;
  return text;
}

namespace {

struct ProcessTrace {
  std::mutex lock;
  std::optional<TraceSink> sink;
};

ProcessTrace& process_trace() {
  static ProcessTrace* trace = [] {
    auto* t = new ProcessTrace;  // lives for the whole process, like the environment
    t->sink = TraceSink::open(std::getenv("SKORV_LIVE_TRACE"),
                              trace_period_from(std::getenv("SKORV_LIVE_TRACE_EVERY")));
    return t;
  }();
  return *trace;
}

}  // namespace

bool live_trace_on() {
  ProcessTrace& t = process_trace();
  std::lock_guard guard(t.lock);
  return t.sink && t.sink->is_open();
}

void live_trace(std::string_view mode, Json state, double seconds, std::uint64_t tick,
                std::uint64_t overruns, Json click) {
  ProcessTrace& t = process_trace();
  std::lock_guard guard(t.lock);
  if (!t.sink || !t.sink->is_open()) return;
  t.sink->record(mode, std::move(state), seconds, tick, overruns, std::move(click));
}

}  // namespace app::trace
