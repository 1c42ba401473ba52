#include "services/stop_signal.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace app {

namespace {

std::atomic<int> NOTED{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

void note(int signal) {
  NOTED.store(signal);
}

// The signals whose default action ends the process and that another
// process (or the terminal) sends: a closed terminal's SIGHUP, the quit
// key's SIGQUIT, a timer's or a limit's, the user-defined and the real-time
// ones. SIGPIPE is the take's own business (a write to an encoder that left
// says EPIPE), and the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS) stay deadly: noting one would run on past the fault.
bool ends_by_default(int signal) {
  switch (signal) {
    case SIGTERM:
    case SIGINT:
    case SIGHUP:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGVTALRM:
    case SIGPROF:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGIO:
#ifdef SIGPWR
    case SIGPWR:
#endif
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
      return true;
    default:
      return signal >= SIGRTMIN && signal <= SIGRTMAX;
  }
}

// The signals this process noted instead of their default action.
sigset_t CAUGHT;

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
  sigemptyset(&CAUGHT);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!ends_by_default(signal)) continue;
    // One this process was started with ignored (SIGHUP under nohup) stays
    // ignored, and one another part already handles stays its.
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    set_action(signal, note);
    sigaddset(&CAUGHT, signal);
  }
}

void release_stop_signals() {
  for (int signal = 1; signal < NSIG; ++signal)
    if (sigismember(&CAUGHT, signal) == 1) set_action(signal, SIG_DFL);
  sigemptyset(&CAUGHT);
  if (const int noted = NOTED.exchange(0)) std::raise(noted);
}

int stop_signal() {
  return NOTED.load();
}

std::string stop_signal_name(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX)
    return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  if (const char* name = ::sigabbrev_np(signal)) return std::string("SIG") + name;
  return "signal " + std::to_string(signal);
}

}  // namespace app
