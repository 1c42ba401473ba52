#pragma once
// Every harness ends with one result line and its exit status.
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

}  // namespace skorv_racer
