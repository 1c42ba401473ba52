#include "cli/result_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "services/echo_text.h"

namespace skorv_racer {
namespace {

// The reason the first write to standard output failed, 0 while none has.
int stdout_error = 0;

bool put_to(std::FILE* stream, std::string_view text) {
  const bool whole = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  const bool flushed = std::fflush(stream) == 0;
  if (whole && flushed) return true;
  if (stream == stdout && stdout_error == 0) stdout_error = errno != 0 ? errno : EIO;
  return false;
}

// The text's control characters (from a path or a name it repeats) are
// escaped: a verdict is one line, and the terminal shows what it holds.
void put_line(std::FILE* stream, std::string_view prefix, std::string_view text) {
  put_to(stream, std::string(prefix) + app::escaped(text) + "\n");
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

bool put_out(std::string_view text) {
  return put_to(stdout, text);
}

int checked_report(int status, std::string_view area, std::string_view what) {
  // Anything written past put_out counts too.
  if (std::fflush(stdout) != 0 && stdout_error == 0) stdout_error = errno != 0 ? errno : EIO;
  if (stdout_error == 0 && std::ferror(stdout)) stdout_error = EIO;
  if (stdout_error == 0 || status != 0) return status;
  std::fprintf(stderr, "%.*s: the %.*s could not be written: %s\n", static_cast<int>(area.size()),
               area.data(), static_cast<int>(what.size()), what.data(),
               std::strerror(stdout_error));
  std::fflush(stderr);
  return 1;
}

}  // namespace skorv_racer
