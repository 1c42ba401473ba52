#include "take/encoder.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace app {

EncoderChild::EncoderChild(EncoderChild&& other) noexcept
    : pid(std::exchange(other.pid, -1)),
      stdin_fd(std::exchange(other.stdin_fd, -1)),
      stderr_fd(std::exchange(other.stderr_fd, -1)),
      stderr_partial(std::move(other.stderr_partial)) {}

EncoderChild& EncoderChild::operator=(EncoderChild&& other) noexcept {
  if (this != &other) {
    EncoderChild old(std::move(*this));
    pid = std::exchange(other.pid, -1);
    stdin_fd = std::exchange(other.stdin_fd, -1);
    stderr_fd = std::exchange(other.stderr_fd, -1);
    stderr_partial = std::move(other.stderr_partial);
  }
  return *this;
}

EncoderChild::~EncoderChild() {
  close_encoder_input(*this);
  if (pid > 0) {
    int status = 0;
    if (!encoder_ended(*this, status)) kill_encoder(*this, status);
  }
  if (stderr_fd >= 0) ::close(stderr_fd);
}

void close_encoder_input(EncoderChild& child) {
  if (child.stdin_fd >= 0) ::close(child.stdin_fd);
  child.stdin_fd = -1;
}

namespace {

// Reaps the encoder, which has ended or been killed, and ends whatever it
// left running in its group first: while it is not yet reaped its id cannot
// be given to another process, so the signal reaches only its own.
void reap_encoder(EncoderChild& child, int& status) {
  ::kill(-child.pid, SIGKILL);
  ::kill(child.pid, SIGKILL);  // the group's leader, should it have left the group
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.pid = -1;
}

}  // namespace

bool encoder_ended(EncoderChild& child, int& status) {
  if (child.pid <= 0) return true;
  siginfo_t info{};
  int got;
  while ((got = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT)) <
             0 &&
         errno == EINTR) {
  }
  if (got < 0) {
    child.pid = -1;  // not ours to wait for any more
    return true;
  }
  if (info.si_pid == 0) return false;
  reap_encoder(child, status);
  return true;
}

void kill_encoder(EncoderChild& child, int& status) {
  if (child.pid <= 0) return;
  reap_encoder(child, status);
}

void wait_for_encoder_output(const EncoderChild& child, std::chrono::milliseconds at_most) {
  if (child.stderr_fd < 0) {
    ::poll(nullptr, 0, static_cast<int>(at_most.count()));
    return;
  }
  pollfd p{child.stderr_fd, POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(at_most.count()));
}

std::vector<std::string> encoder_error_lines(EncoderChild& child, bool at_end) {
  std::vector<std::string> lines;
  if (child.stderr_fd >= 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(child.stderr_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // nothing more now (EAGAIN), or the end
      // An encoder that floods its error stream is not kept in memory whole.
      if (child.stderr_partial.size() < 64 * 1024)
        child.stderr_partial.append(buf, static_cast<std::size_t>(n));
    }
  }
  std::size_t start = 0;
  for (std::size_t nl; (nl = child.stderr_partial.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    std::string line = child.stderr_partial.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  child.stderr_partial.erase(0, start);
  if (at_end && !child.stderr_partial.empty()) {
    lines.push_back(std::move(child.stderr_partial));
    child.stderr_partial.clear();
  }
  return lines;
}

}  // namespace app
