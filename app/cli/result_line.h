#pragma once
// Every harness ends with one result line and its exit status, and a
// verdict nobody could read is no verdict: every line a door writes on
// standard output goes through put_out, and the door's status is checked
// against what got through (checked_report).
#include <string_view>

namespace skorv_racer {

// The text a GPU harness gives when no adapter exists; it then writes no file.
inline constexpr std::string_view NO_ADAPTER_TEXT = "no GPU adapter available in this environment.";

// "RESULT: PASS — {text}\n" on standard output; returns exit status 0.
int result_pass(std::string_view text);
// "RESULT: SKIP — {text}\n" on standard output; returns exit status 0.
int result_skip(std::string_view text);
// "RESULT: FAIL — {text}\n" on standard error; returns exit status 1.
int result_fail(std::string_view text);

// Writes `text` on standard output at once (flushed); false when it could
// not be written whole, the first such failure's reason being kept for
// checked_report.
bool put_out(std::string_view text);

// A door's exit status once its standard output is checked: when anything
// it wrote there could not be written (a full disk, /dev/full, a descriptor
// open for reading only), a door that would end with 0 prints
// "{area}: the {what} could not be written: {reason}" on standard error and
// ends with 1; a failing status stays, its own line having said why.
int checked_report(int status, std::string_view area, std::string_view what);

}  // namespace skorv_racer
