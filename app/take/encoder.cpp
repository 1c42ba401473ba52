#include "take/encoder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace app {

EncoderChild::EncoderChild(EncoderChild&& other) noexcept
    : pid(std::exchange(other.pid, -1)), stdin_fd(std::exchange(other.stdin_fd, -1)) {}

EncoderChild& EncoderChild::operator=(EncoderChild&& other) noexcept {
  if (this != &other) {
    EncoderChild old(std::move(*this));
    pid = std::exchange(other.pid, -1);
    stdin_fd = std::exchange(other.stdin_fd, -1);
  }
  return *this;
}

EncoderChild::~EncoderChild() {
  if (stdin_fd >= 0) ::close(stdin_fd);
  if (pid > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace app
