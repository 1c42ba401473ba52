#pragma once
// SIGTERM and SIGINT caught as a request to stop, for work that must end
// cleanly and say so (a take): the signal is only noted, and the work looks
// at the note wherever it waits or loops.
#include <string>

namespace app {

// Notes SIGTERM and SIGINT from now on instead of ending the process. Put in
// place before the window system starts, which then leaves both alone.
void catch_stop_signals();

// Gives both signals their default action back; one noted meanwhile is
// raised again, so the process ends as it would have without the note.
void release_stop_signals();

// The signal noted (SIGTERM or SIGINT), or 0.
int stop_signal();

// "SIGTERM" or "SIGINT" (or "signal N").
std::string stop_signal_name(int signal);

}  // namespace app
