/*
 * Tests that a PadSource lists the pads it has opened. A pad plugged in after the source opens is
 * listed only once a poll has opened it, and an unplugged pad drops off the list at the next poll.
 * A source made without the joystick library lists nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gamepad.h"
#include "virtual_pad.h"

namespace gamepad_list_test {

using pad_test::VirtualPad;
using render_gpu::gamepad::ListedPad;
using render_gpu::gamepad::PadSource;

using ListedPads = pad_test::PadTest;

// Labels each listed pad by name and appends " (gone)" when its connected flag is false. A
// disconnected pad that stayed in the list would therefore fail the name comparisons instead of
// passing silently.
std::vector<std::string> names(const std::vector<ListedPad>& pads) {
  std::vector<std::string> out;
  for (const ListedPad& p : pads) out.push_back(p.name + (p.connected ? "" : " (gone)"));
  return out;
}

TEST_F(ListedPads, NoPadListsNothing) {
  PadSource source = PadSource::open();
  EXPECT_TRUE(source.listed_pads().empty());
}

TEST_F(ListedPads, OpenPadsInTheLibrarysOrderByName) {
  VirtualPad first;
  VirtualPad second;
  PadSource source = PadSource::open();
  const std::vector<ListedPad> pads = source.listed_pads();
  ASSERT_EQ(pads.size(), 2u);
  EXPECT_EQ(names(pads), (std::vector<std::string>{"test pad", "test pad"}));

  // A pad plugged in later is listed once a poll has opened it.
  VirtualPad third;
  // The list is not refreshed until a poll, so the third pad is still missing here.
  EXPECT_EQ(source.listed_pads().size(), 2u);
  source.poll();
  EXPECT_EQ(source.listed_pads().size(), 3u);

  // One unplugged: it leaves the list at the next poll.
  second.unplug();
  source.poll();
  // Two plain names and no " (gone)" entry: the unplugged pad is removed, not kept and marked.
  EXPECT_EQ(names(source.listed_pads()), (std::vector<std::string>{"test pad", "test pad"}));
}

TEST(ListedPadsWithoutLibrary, ListsNothing) {
  // The unavailable source reports on stderr. The capture keeps that line out of the output, and
  // the captured text is thrown away.
  testing::internal::CaptureStderr();
  PadSource source = PadSource::unavailable("no joystick support");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(source.listed_pads().empty());
}

}  // namespace gamepad_list_test
