#pragma once
// The video encoder child of a take: a process reading raw RGBA frames on its
// standard input.
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "contract/result.h"

namespace app {

// The running encoder: its process id and the write end of the pipe to its
// standard input. Moving hands both over; destroying it closes the pipe and
// waits for the child.
struct EncoderChild {
  pid_t pid = -1;
  int stdin_fd = -1;

  EncoderChild() = default;
  EncoderChild(pid_t p, int fd) : pid(p), stdin_fd(fd) {}
  EncoderChild(EncoderChild&& other) noexcept;
  EncoderChild& operator=(EncoderChild&& other) noexcept;
  EncoderChild(const EncoderChild&) = delete;
  EncoderChild& operator=(const EncoderChild&) = delete;
  ~EncoderChild();
};

}  // namespace app
