/*
 * Reads the menu's television-look flags from the argument list. parse_f32 accepts only decimal
 * text before handing it to strtof, and every float flag goes through it. menu_only_flags decides
 * whether the arguments leave nothing but menu flags. menu_clock_problem and apply_menu_tv_flags
 * both read "--clock", so a caller can reject a bad clock before the look settings are stored.
 */
#include "cli/tv_look_args.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "services/echo_text.h"
#include "take/text_input.h"

namespace skorv_racer {

std::optional<float> parse_f32(std::string_view text) {
  // The grammar first, so that strtof's extras (hexadecimal, spaces,
  // "nan(...)") never get through.
  if (!app::is_decimal_number(text)) return std::nullopt;
  // strtof needs a NUL-terminated string, and a string_view need not end in one.
  const std::string owned(text);
  return std::strtof(owned.c_str(), nullptr);
}

std::optional<std::string> menu_clock_problem(const Args& args) {
  const auto clock = arg_after(args, "--clock");
  const auto seconds = clock ? parse_f32(*clock) : std::nullopt;
  // NaN fails both comparisons and so is reported, as are "inf" and "-1". An absent or non-numeric
  // value gives nothing.
  if (!seconds || (*seconds >= 0.0f && *seconds <= MAX_SHOT_CLOCK)) return std::nullopt;
  return "usage: --menu-ui-shot ... --clock SECONDS \xE2\x80\x94 " + app::debug_quoted(*clock) +
         " is not a number of seconds from 0 to " +
         std::to_string(static_cast<int>(MAX_SHOT_CLOCK));
}

bool menu_only_flags(const Args& args) {
  // Index 0 is the program path.
  std::size_t i = 1;
  while (i < args.size()) {
    const std::string& a = args[i];
    if (a == "--tv" || a == "--no-crt" || a == "--crt-fat" || a == "--fullscreen") {
      i += 1;
    } else if (a == "--take" || a == "--take-out" || a == "--take-fps" || a == "--take-size" ||
               a == "--crt-bezel" || a == "--crt-curve") {
      // When a valued flag comes last, i passes the size and the list still counts as menu-only.
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

void apply_menu_tv_flags(const Args& args) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  app::CRT_ON.store(!has_flag(args, "--no-crt"));
  app::CRT_FAT.store(has_flag(args, "--crt-fat"));
  const auto bezel = arg_after(args, "--crt-bezel");
  // A value that does not parse stores NaN, the same as an absent flag.
  app::CRT_BEZEL.store(bezel ? parse_f32(*bezel).value_or(nan) : nan);
  const auto curve = arg_after(args, "--crt-curve");
  app::CRT_CURVE.store(curve ? parse_f32(*curve).value_or(nan) : nan);
  const auto frame = arg_after(args, "--static-frame");
  const auto frame_number = frame ? parse_u64(*frame) : std::nullopt;
  // The low 32 bits, read as signed: 4294967295 comes back as -1.
  app::STATIC_FRAME.store(
      frame_number ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*frame_number)) : -1);
  const auto clock = arg_after(args, "--clock");
  // Any number parse_f32 accepts is stored here, with no range check. Without one, MENU_CLOCK
  // keeps its earlier value.
  if (const auto seconds = clock ? parse_f32(*clock) : std::nullopt)
    app::MENU_CLOCK.store(*seconds);
}

}  // namespace skorv_racer
