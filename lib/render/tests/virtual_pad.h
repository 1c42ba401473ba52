#pragma once
// Pads for tests: SDL virtual joysticks laid out as standard game
// controllers, so SDL maps them the way it maps a real pad. No display is
// needed; only the game-controller subsystem runs.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "render/gamepad.h"

namespace pad_test {

// What a virtual pad's motors were last told.
struct MotorLog {
  int calls = 0;
  Uint16 low = 0;
  Uint16 high = 0;
};

class VirtualPad {
 public:
  explicit VirtualPad(bool has_rumble = true) : has_rumble_(has_rumble) { plug(); }
  ~VirtualPad() { unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  // Attaches the pad (again) with everything released; a pad plugged in
  // again comes back under a new instance id, as a real one does.
  void plug() {
    if (joystick_ != nullptr) return;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    desc.userdata = &motors;
    if (has_rumble_) desc.Rumble = &VirtualPad::on_rumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(index);
    ASSERT_NE(joystick_, nullptr) << SDL_GetError();
    id_ = SDL_JoystickInstanceID(joystick_);
    set_trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.0);
    set_trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.0);
  }

  void unplug() {
    if (joystick_ == nullptr) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
  }

  render_gpu::gamepad::ControllerId id() const { return id_; }

  // A stick axis, -1..1 in SDL's sense (y grows downward).
  void set_stick(SDL_GameControllerAxis axis, double v) {
    const double raw = v < 0.0 ? v * 32768.0 : v * 32767.0;
    SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(std::lround(raw)));
  }

  // A trigger, 0..1. SDL reads a virtual pad's trigger over the axis' full
  // range, released at its low end.
  void set_trigger(SDL_GameControllerAxis axis, double t) {
    const long raw = -32768 + std::lround(t * 65535.0);
    SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(raw));
  }

  void set_button(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
  }

  MotorLog motors;

 private:
  static int SDLCALL on_rumble(void* userdata, Uint16 low, Uint16 high) {
    auto* log = static_cast<MotorLog*>(userdata);
    ++log->calls;
    log->low = low;
    log->high = high;
    return 0;
  }

  bool has_rumble_;
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID id_ = -1;
};

// A monotonic clock the test moves by hand.
struct FakeClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1));

  render_gpu::gamepad::MonotonicClock source() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::milliseconds by) { *now += by; }
};

// Holds the game-controller subsystem for the test's own pads. Pads of the
// machine itself would mix into every poll, so the tests stand aside when
// any is plugged in.
class PadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    started_ = true;
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a joystick is plugged into this machine";
  }
  void TearDown() override {
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

 private:
  bool started_ = false;
};

}  // namespace pad_test
