#include "cli/entry.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/args.h"
#include "cli/doors.h"
#include "cli/result_line.h"
#include "services/look_flags.h"
#include "services/standard_streams.h"
#include "services/stop_signal.h"
#include "take/take_outputs.h"
#include "take/take_script.h"
#include "take/text_input.h"

namespace skorv_racer {
namespace {

// A take option's value that cannot be what was meant: a usage error, one
// line and status 2, rather than a take recorded at a default nobody asked for.
int take_usage_error(const char* flag, const std::string& value, const std::string& wanted) {
  std::fprintf(stderr, "%s: %s is not %s\n", flag, app::debug_quoted(value).c_str(),
               wanted.c_str());
  return 2;
}

// "--fullscreen" and the take, before any door: the take is read and
// checked here, and armed by the door that records it once that door has
// taken its own arguments. Returns the exit status when the take cannot be.
std::optional<int> apply_global_options(const Args& args, PendingTake& take) {
  if (has_flag(args, "--fullscreen")) app::FULLSCREEN.store(true);
  const auto script = arg_after(args, "--take");
  if (!script) return std::nullopt;
  const std::string out =
      arg_after(args, "--take-out").value_or(std::string(app::DEFAULT_TAKE_OUTPUT));
  // A flag given without its value (last, or before another flag) reads as
  // an empty value: refused like any other, not a silent default.
  std::uint32_t fps = 60;
  if (has_flag(args, "--take-fps")) {
    const std::string text = arg_after(args, "--take-fps").value_or("");
    const auto n = parse_u32(text);
    if (!n || *n > app::MAX_TAKE_FPS)
      return take_usage_error("--take-fps", text,
                              "a frame rate from 0 to " + std::to_string(app::MAX_TAKE_FPS));
    fps = *n;
  }
  std::pair size{1920u, 1080u};
  if (has_flag(args, "--take-size")) {
    const std::string text = arg_after(args, "--take-size").value_or("");
    const auto wh = parse_res(text);
    if (!wh) return take_usage_error("--take-size", text, "a size WxH or N");
    size = *wh;
  }
  // From here on SIGTERM, SIGINT, SIGHUP and every other signal that would
  // end the program stop the take with its verdict, at any
  // moment of it; a door that records no take gives them back.
  app::catch_stop_signals();
  auto prepared = app::prepare_take(*script, out, fps, size.first, size.second);
  if (!prepared) return result_fail(prepared.error());
  take.emplace(std::move(prepared).value());
  return std::nullopt;
}

// The window system converts the window titles (dashes, arrows, a middle
// dot) through the character type of the locale: the user's, or C.UTF-8 when
// theirs cannot hold them. Only the character type: numbers in files, the
// trace and texts keep the C locale's format.
void use_utf8_character_type() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  if (chosen == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file (the locale included): see
  // keep_standard_descriptors.
  app::keep_standard_descriptors();
  use_utf8_character_type();
  Args args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    // A usage error like any other, not a crash: one line and status 2.
    if (!app::is_valid_utf8(arg)) {
      std::fprintf(stderr, "argument %d is not valid UTF-8\n", i);
      return 2;
    }
    args.push_back(std::move(arg));
  }
  PendingTake take;
  if (!args.empty()) {
    if (const auto status = apply_global_options(args, take)) return *status;
  }
  return run_door(args, take);
}

}  // namespace skorv_racer
