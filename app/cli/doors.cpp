// The doors of the program: the first whose flag is present runs, the flags of
// every later door are then ignored. Each door is one block below, in order.
#include "cli/doors.h"

#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/look_flags.h"
#include "cli/map_lint.h"
#include "cli/menu_ui_shot.h"
#include "cli/pad_probe.h"
#include "cli/race_hud_shots.h"
#include "cli/racer_door.h"
#include "cli/rear_shot.h"
#include "cli/roadnet_pin.h"
#include "services/echo_text.h"
#include "shell/app_run.h"

namespace skorv_racer {

int run_door(const Args& args) {
  // 1. "--racer-vs" [--map N]: the couch race.
  if (has_flag(args, "--racer-vs")) return run_couch_door(args);

  // 2. "--racer" [--map-file PATH] [--map N]: the one-player racer.
  if (has_flag(args, "--racer")) return run_racer_door(args);

  // 3. "--menu-ui-shot" [DIR] [--res WxH] [--art] [--tv] and the look flags.
  if (has_flag(args, "--menu-ui-shot")) return run_menu_ui_shot(args);

  // 4. "--racer-ui-shot" [OUT] [--res N] [--rear] [--win] [--count S].
  if (has_flag(args, "--racer-ui-shot")) return run_racer_ui_shot(args);

  // 5. "--couch-racer-ui-shot" [OUT] [--res N].
  if (has_flag(args, "--couch-racer-ui-shot")) return run_couch_racer_ui_shot(args);

  // 6. "--view-map-ui-shot" [OUT] [--res N] [--map N] [--paused].
  if (has_flag(args, "--view-map-ui-shot")) return run_view_map_ui_shot(args);

  // 7. "--racer-rear-shot" [OUT] [--res N].
  if (has_flag(args, "--racer-rear-shot")) return run_racer_rear_shot(args);

  // 8. "--roadnet-pin" [OUT].
  if (has_flag(args, "--roadnet-pin")) return run_roadnet_pin(args);

  // 9. "--map-lint" map.svg [out.png].
  if (has_flag(args, "--map-lint")) return run_map_lint(args);

  // 10. "--pad-probe".
  if (has_flag(args, "--pad-probe")) return run_pad_probe(args);

  // 11. Only menu-launch flags: the menu.
  if (menu_only_flags(args)) {
    app::TV_MODE.store(has_flag(args, "--tv"));
    apply_menu_tv_flags(args);
    return app::run_with(app::LAUNCH_MENU);
  }

  // 12. Anything else.
  const std::string list = quoted_list(args);
  std::fprintf(stderr,
               "skorv-racer: unrecognized arguments %s (see the doors at the top of main)\n",
               list.c_str());
  return 2;
}

std::string quoted_list(const Args& args) {
  std::string out = "[";
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i > 1) out += ", ";
    out += app::debug_quoted(args[i]);
  }
  out += "]";
  return out;
}

}  // namespace skorv_racer
