#pragma once

#include <sys/ioctl.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "take/take_script.h"

namespace take_test {

// Waits until the take's encoder has read every byte written to it so far,
// or has ended. Frames that fit in the pipe are all written before the
// encoder may even have started, and the finish's deadline runs from its
// start: waiting here first leaves that deadline only what the encoder does
// after its input ends. The bound is only for an encoder that never reads.
inline void wait_encoder_drained(const app::TakeState& take) {
  if (!take.encoder || take.encoder->pid <= 0) return;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < give_up) {
    int unread = 0;
    if (::ioctl(take.encoder->stdin_fd, FIONREAD, &unread) != 0 || unread == 0) return;
    siginfo_t ended{};
    // WNOWAIT leaves the encoder for the finish to reap.
    if (::waitid(P_PID, take.encoder->pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == take.encoder->pid)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace take_test
