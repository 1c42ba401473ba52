#pragma once
// Standard input, output and error as the caller left them, or /dev/null.

namespace app {

// Opens each of descriptors 0-2 that is closed on /dev/null. Run first of
// all, before anything else is opened: a closed standard descriptor is the
// lowest free one, so the next file, socket or window connection would get
// it, and a result line printed to standard output would go into that (a
// window's X connection, which then waits for a reply for good).
void keep_standard_descriptors();

}  // namespace app
