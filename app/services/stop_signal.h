#pragma once
// Every signal that would end the process by default (SIGTERM, SIGINT,
// SIGHUP, SIGQUIT and the rest another process can send) caught as a
// request to stop, for work that must end cleanly and say so (a take): the
// signal is only noted, and the work looks at the note wherever it waits or
// loops.
#include <string>

namespace app {

// Notes those signals from now on instead of ending the process, each one
// whose action is still the default (one ignored from the start, as SIGHUP
// under nohup, stays ignored). Put in place before the window system
// starts, which then leaves them alone.
void catch_stop_signals();

// Gives them their default action back; one noted meanwhile is
// raised again, so the process ends as it would have without the note.
void release_stop_signals();

// The signal noted, or 0.
int stop_signal();

// "SIGTERM", "SIGHUP", ... ("SIGRTMIN+N" for a real-time one, "signal N"
// for one without a name).
std::string stop_signal_name(int signal);

}  // namespace app
