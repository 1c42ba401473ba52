#include "services/stop_signal.h"

#include <atomic>
#include <csignal>

namespace app {

namespace {

std::atomic<int> NOTED{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

void note(int signal) {
  NOTED.store(signal);
}

void set_action(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Calls in progress go on: every wait of the work is bounded and looks at
  // the note when it wakes.
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void catch_stop_signals() {
  set_action(SIGTERM, note);
  set_action(SIGINT, note);
}

void release_stop_signals() {
  set_action(SIGTERM, SIG_DFL);
  set_action(SIGINT, SIG_DFL);
  if (const int noted = NOTED.exchange(0)) std::raise(noted);
}

int stop_signal() {
  return NOTED.load();
}

std::string stop_signal_name(int signal) {
  if (signal == SIGTERM) return "SIGTERM";
  if (signal == SIGINT) return "SIGINT";
  return "signal " + std::to_string(signal);
}

}  // namespace app
