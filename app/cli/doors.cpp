// The doors of the program: the first whose flag is present runs, the flags of
// every later door are then ignored.
#include "cli/doors.h"

#include <cstdio>
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/launch.h"
#include "cli/map_lint.h"
#include "cli/menu_ui_shot.h"
#include "cli/pad_probe.h"
#include "cli/race_hud_shots.h"
#include "cli/racer_door.h"
#include "cli/rear_shot.h"
#include "cli/result_line.h"
#include "cli/roadnet_pin.h"
#include "cli/tv_look_args.h"
#include "services/echo_text.h"
#include "services/stop_signal.h"
#include "shell/app_run.h"

namespace skorv_racer {

namespace {

// Each door's flag, in the order they are tried.
constexpr std::pair<const char*, Door> DOOR_FLAGS[] = {
    {"--racer-vs", Door::Couch},
    {"--racer", Door::Racer},
    {"--menu-ui-shot", Door::MenuUiShot},
    {"--racer-ui-shot", Door::RacerUiShot},
    {"--couch-racer-ui-shot", Door::CouchRacerUiShot},
    {"--view-map-ui-shot", Door::ViewMapUiShot},
    {"--racer-rear-shot", Door::RearShot},
    {"--roadnet-pin", Door::RoadnetPin},
    {"--map-lint", Door::MapLint},
    {"--pad-probe", Door::PadProbe},
};

// A harness's status once its result line is known to have been written.
int checked_result(int status) {
  return checked_report(status, "skorv-racer", "result line");
}

}  // namespace

Door choose_door(const Args& args) {
  for (const auto& [flag, door] : DOOR_FLAGS) {
    if (has_flag(args, flag)) return door;
  }
  return menu_only_flags(args) ? Door::Menu : Door::Unrecognized;
}

int run_door(const Args& args, PendingTake& take) {
  const Door door = choose_door(args);
  // Only the doors that open the window record a take; every other one
  // ends on SIGTERM, SIGINT, SIGHUP and the rest as any program does.
  if (door != Door::Couch && door != Door::Racer && door != Door::Menu) app::release_stop_signals();
  switch (door) {
    case Door::Couch:  // [--map N]: the couch race.
      return run_couch_door(args, take);
    case Door::Racer:  // [--map-file PATH] [--map N]: the one-player racer.
      return run_racer_door(args, take);
    case Door::MenuUiShot:  // [DIR] [--res WxH] [--art] [--tv] and the look flags.
      return checked_result(run_menu_ui_shot(args));
    case Door::RacerUiShot:  // [OUT] [--res N] [--rear] [--win] [--count S].
      return checked_result(run_racer_ui_shot(args));
    case Door::CouchRacerUiShot:  // [OUT] [--res N].
      return checked_result(run_couch_racer_ui_shot(args));
    case Door::ViewMapUiShot:  // [OUT] [--res N] [--map N] [--paused].
      return checked_result(run_view_map_ui_shot(args));
    case Door::RearShot:  // [OUT] [--res N].
      return checked_result(run_racer_rear_shot(args));
    case Door::RoadnetPin:  // [OUT].
      return checked_result(run_roadnet_pin(args));
    case Door::MapLint:  // map.svg [out.png].
      return checked_report(run_map_lint(args), "map-lint", "report");
    case Door::PadProbe:
      return checked_result(run_pad_probe(args));
    case Door::Menu:
      app::TV_MODE.store(has_flag(args, "--tv"));
      apply_menu_tv_flags(args);
      return launch(app::LAUNCH_MENU, {}, take);
    case Door::Unrecognized:
      break;
  }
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
