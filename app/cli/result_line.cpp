#include "cli/result_line.h"

#include <cstdio>
#include <string>

#include "services/echo_text.h"

namespace skorv_racer {
namespace {

// The text's control characters (from a path or a name it repeats) are
// escaped: a verdict is one line, and the terminal shows what it holds.
void put_line(std::FILE* stream, std::string_view prefix, std::string_view text) {
  const std::string shown = app::escaped(text);
  std::fwrite(prefix.data(), 1, prefix.size(), stream);
  std::fwrite(shown.data(), 1, shown.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

int result_pass(std::string_view text) {
  put_line(stdout, "RESULT: PASS \xE2\x80\x94 ", text);
  return 0;
}

int result_skip(std::string_view text) {
  put_line(stdout, "RESULT: SKIP \xE2\x80\x94 ", text);
  return 0;
}

int result_fail(std::string_view text) {
  put_line(stderr, "RESULT: FAIL \xE2\x80\x94 ", text);
  return 1;
}

}  // namespace skorv_racer
