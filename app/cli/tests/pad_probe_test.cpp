/*
 * Tests the gamepad probe. pad_state_line formats one snapshot as a fixed text line. probe_pads
 * streams such lines to a FILE* for a given span and reports whether any pad was seen. The
 * --pad-probe flag wraps both in the program's banner and a RESULT line. Fixture tests build a
 * VirtualPad before PadSource::open so the source can find it.
 */
#include "cli/pad_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "harness_temp.h"
#include "render/tests/virtual_pad.h"
#include "run_program.h"

namespace {

using render_gpu::gamepad::PadSnapshot;
using render_gpu::gamepad::PadSource;

TEST(PadStateLine, SignedSticksFixedDecimalsAndTheNoPadMark) {
  PadSnapshot none;
  EXPECT_EQ(skorv_racer::pad_state_line(none),
            "L(+0.00,+0.00) R(+0.00,+0.00) L2 0.00 R2 0.00 cross 0 square 0 [no pad]");
  PadSnapshot s;
  s.left_x = -1.0;
  s.left_y = 0.125;  // rounds to even at two places
  s.right_x = 0.996;
  s.right_y = -0.004;
  s.left_trigger = 0.5;
  s.right_trigger = 1.0;
  s.cross = true;
  s.connected = true;
  EXPECT_EQ(skorv_racer::pad_state_line(s),
            "L(-1.00,+0.12) R(+1.00,-0.00) L2 0.50 R2 1.00 cross 1 square 0");
  s.cross = false;
  s.square = true;
  EXPECT_NE(skorv_racer::pad_state_line(s).find(" cross 0 square 1"), std::string::npos);
}

// Runs the probe for a short span and returns what it printed.
std::string probe_text(PadSource& source, std::chrono::milliseconds span, bool* seen) {
  std::FILE* out = std::tmpfile();
  *seen = skorv_racer::probe_pads(source, span, out);
  // The probe wrote through this same FILE*, so its buffer is flushed and the position rewound to
  // the start before the text is read back.
  std::fflush(out);
  std::rewind(out);
  std::string text;
  char buf[4096];
  // Reads in 4096-byte chunks until fread returns 0 at end of file.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  std::fclose(out);
  return text;
}

const std::string kStreaming =
    "streaming mapped input for 10 s \xE2\x80\x94 move sticks / press buttons...\n";

using PadProbe = pad_test::PadTest;

TEST_F(PadProbe, WithoutPadsOneNoPadLine) {
  PadSource source = PadSource::open();
  bool seen = true;
  const std::string text = probe_text(source, std::chrono::milliseconds(100), &seen);
  EXPECT_FALSE(seen);
  EXPECT_EQ(text, "no pads detected \xE2\x80\x94 pair/plug the DualSense and rerun.\n" +
                      kStreaming +
                      "L(+0.00,+0.00) R(+0.00,+0.00) L2 0.00 R2 0.00 cross 0 square 0 [no pad]\n");
}

TEST_F(PadProbe, AConnectedPadIsListedAndSeen) {
  pad_test::VirtualPad pad;
  // Button A of the virtual pad shows up as cross 1 in the expected state line.
  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  PadSource source = PadSource::open();
  bool seen = false;
  const std::string text = probe_text(source, std::chrono::milliseconds(100), &seen);
  EXPECT_TRUE(seen);
  EXPECT_EQ(text, "pad: test pad\n" + kStreaming +
                      "L(+0.00,+0.00) R(+0.00,+0.00) L2 0.00 R2 0.00 cross 1 square 0\n");
}

// Runs the whole program, so the expected text adds the banner and a SKIP line. A skip still exits
// with status 0 and leaves no settings file in the temp folder.
TEST(PadProbeDoor, WithoutPadsItSkipsAfterTenSeconds) {
  harness_test::TempDir dir;
  // No pad can appear: SDL is given no joystick drivers to find one with.
  const auto r = program_test::run_program(
      {"--pad-probe"},
      {"SDL_JOYSTICK_DISABLE_UDEV=1", "SDL_HIDAPI_JOYSTICK=0", "SDL_JOYSTICK_DEVICE=/nonexistent",
       "SKORV_RACER_ASSETS=" + dir.path.string()},
      dir.path.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "== skorv-racer \xE2\x80\x94 gamepad probe (pad arc) ==\n"
            "no pads detected \xE2\x80\x94 pair/plug the DualSense and rerun.\n" +
                kStreaming +
                "L(+0.00,+0.00) R(+0.00,+0.00) L2 0.00 R2 0.00 cross 0 square 0 [no pad]\n"
                "RESULT: SKIP \xE2\x80\x94 no pad input observed (nothing connected?).\n");
  EXPECT_FALSE(harness_test::holds_settings_file(dir.path));
}

}  // namespace
