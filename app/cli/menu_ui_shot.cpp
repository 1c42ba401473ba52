#include "cli/menu_ui_shot.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/tv_look_args.h"
#include "cli/result_line.h"
#include "menu/menu_art.h"
#include "menu/menu_shots.h"
#include "services/look_flags.h"

namespace skorv_racer {

std::pair<std::uint32_t, std::uint32_t> menu_shot_size(const Args& args) {
  const auto value = arg_after(args, "--res");
  const auto size = value ? parse_res(*value) : std::nullopt;
  if (!size) return {900, 900};
  return {std::clamp<std::uint32_t>(size->first, 320, 4096),
          std::clamp<std::uint32_t>(size->second, 320, 4096)};
}

int run_menu_ui_shot(const Args& args) {
  const std::string dir = arg_after(args, "--menu-ui-shot").value_or(kMenuShotDefaultDir);
  // An empty folder would put the eight shots in the root folder.
  if (dir.empty()) {
    std::fputs("usage: --menu-ui-shot [DIR] ... \xE2\x80\x94 DIR must not be empty\n", stderr);
    std::fflush(stderr);
    return 2;
  }
  if (const auto problem = menu_clock_problem(args)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    std::fflush(stderr);
    return 2;
  }
  const auto [width, height] = menu_shot_size(args);

  app::TV_MODE.store(has_flag(args, "--tv"));
  apply_menu_tv_flags(args);

  // Without "--art" the cards keep their silhouettes and the car names are
  // fixed; with it the names are the presets' and the tiles come from the
  // cache or are rendered first, before this door takes the GPU.
  std::vector<std::string> cars = {"standard", "muscle", "dune", "phantom", "hornet"};
  std::shared_ptr<const app::MenuArt> art;
  if (has_flag(args, "--art")) {
    cars = app::FlowCards::gather().names;
    art = std::make_shared<const app::MenuArt>(app::MenuArt::render(cars));
  }
  std::vector<app::MenuShotJob> jobs;
  for (app::NamedMenuView& named : app::menu_shot_views_for(cars)) {
    named.view.art = art;
    jobs.push_back({dir + "/menu-" + named.name + ".png", std::move(named.view)});
  }

  const app::MenuShotOutcome outcome = app::render_menu_views_sized(jobs, width, height);
  switch (outcome.kind) {
    case app::MenuShotOutcome::Kind::NoAdapter:
      return result_skip(NO_ADAPTER_TEXT);
    case app::MenuShotOutcome::Kind::Failed:
      return result_fail(outcome.error);
    case app::MenuShotOutcome::Kind::Written:
      break;
  }
  return result_pass("wrote " + std::to_string(outcome.paths.size()) + " menu UI shots under " +
                     dir + ".");
}

}  // namespace skorv_racer
