#include "cli/pad_probe.h"

#include <thread>
#include <vector>

#include "cli/result_line.h"

namespace skorv_racer {
namespace {

using render_gpu::gamepad::ListedPad;
using render_gpu::gamepad::PadSnapshot;
using render_gpu::gamepad::PadSource;

constexpr std::chrono::milliseconds PROBE_SPAN{10000};
constexpr std::chrono::milliseconds POLL_PERIOD{16};

void put(std::FILE* out, const std::string& text) {
  if (out == stdout) {
    put_out(text);
    return;
  }
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

}  // namespace

std::string pad_state_line(const PadSnapshot& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "L(%+.2f,%+.2f) R(%+.2f,%+.2f) L2 %.2f R2 %.2f cross %d square %d%s", s.left_x,
                s.left_y, s.right_x, s.right_y, s.left_trigger, s.right_trigger, s.cross ? 1 : 0,
                s.square ? 1 : 0, s.connected ? "" : " [no pad]");
  return buf;
}

bool probe_pads(PadSource& source, std::chrono::milliseconds span, std::FILE* out) {
  std::vector<ListedPad> connected;
  for (ListedPad& pad : source.listed_pads()) {
    if (pad.connected) connected.push_back(std::move(pad));
  }
  if (connected.empty()) {
    put(out, "no pads detected \xE2\x80\x94 pair/plug the DualSense and rerun.\n");
  } else {
    for (const ListedPad& pad : connected) put(out, "pad: " + pad.name + "\n");
  }
  put(out, "streaming mapped input for 10 s \xE2\x80\x94 move sticks / press buttons...\n");

  // The pads are read at least once, however late this thread gets the CPU:
  // a probe that never looked would report "nothing connected" by chance.
  const auto start = std::chrono::steady_clock::now();
  std::string last;
  bool seen = false;
  do {
    const PadSnapshot s = source.poll();
    const std::string line = pad_state_line(s);
    if (line != last) {
      put(out, line + "\n");
      last = line;
      seen = seen || s.connected;
    }
    std::this_thread::sleep_for(POLL_PERIOD);
  } while (std::chrono::steady_clock::now() - start < span);
  return seen;
}

int run_pad_probe(const Args&) {
  // A probe nobody can read shows nothing for its ten seconds: it ends at
  // once, and the door's check of its output fails it.
  if (!put_out("== skorv-racer \xE2\x80\x94 gamepad probe (pad arc) ==\n")) return 0;
  bool seen = false;
  {
    PadSource source = PadSource::open();
    seen = probe_pads(source, PROBE_SPAN, stdout);
  }
  if (seen) return result_pass("pad seen and mapped.");
  return result_skip("no pad input observed (nothing connected?).");
}

}  // namespace skorv_racer
