#include "cli/result_line.h"

#include <cstdio>

namespace skorv_racer {
namespace {

void put_line(std::FILE* stream, std::string_view prefix, std::string_view text) {
  std::fwrite(prefix.data(), 1, prefix.size(), stream);
  std::fwrite(text.data(), 1, text.size(), stream);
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
