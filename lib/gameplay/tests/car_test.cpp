#include "gameplay/car.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using skorv3d_gameplay::car::CarState;
using skorv3d_gameplay::car::GEAR_TABLE;
using skorv3d_gameplay::car::GroundVehicleTuning;
using skorv3d_gameplay::car::input_flag;
using skorv3d_gameplay::car::InputFlags;
using skorv3d_gameplay::car::wrap_heading;

constexpr double kDt = 1.0 / 60.0;

// Compares every field bit for bit, so that a stray -0.0 or a last-bit
// difference shows up with the field's name.
void expect_bit_identical(const CarState& got, const CarState& want) {
  const auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
#define SKORV_EXPECT_FIELD(f) \
  EXPECT_TRUE(same(got.f, want.f)) << #f " is " << got.f << ", expected " << want.f
  SKORV_EXPECT_FIELD(x);
  SKORV_EXPECT_FIELD(y);
  SKORV_EXPECT_FIELD(z);
  SKORV_EXPECT_FIELD(heading);
  SKORV_EXPECT_FIELD(speed);
  SKORV_EXPECT_FIELD(lateral);
  SKORV_EXPECT_FIELD(vy);
  SKORV_EXPECT_FIELD(nitro_time);
  SKORV_EXPECT_FIELD(shift_timer);
  SKORV_EXPECT_FIELD(gear_kick);
#undef SKORV_EXPECT_FIELD
  EXPECT_EQ(got.nitro_charges, want.nitro_charges);
  EXPECT_EQ(int{got.gear}, int{want.gear});
  EXPECT_EQ(got.grounded, want.grounded);
}

// Input schedules by step number (1 = the first step).
std::uint64_t throttle(int) {
  return InputFlags{.throttle = true}.pack();
}
std::uint64_t brake(int) {
  return InputFlags{.brake = true}.pack();
}
std::uint64_t no_pedal(int) {
  return 0;
}
std::uint64_t both_pedals(int) {
  return InputFlags{.throttle = true, .brake = true}.pack();
}
std::uint64_t nitro_taps(int step) {
  return InputFlags{.throttle = true, .nitro = step <= 4}.pack();
}
std::uint64_t drift_left(int) {
  return InputFlags{.left = true, .handbrake = true}.pack();
}
std::uint64_t nitro_right(int) {
  return InputFlags{.throttle = true, .right = true}.pack();
}
std::uint64_t throttle_left(int) {
  return InputFlags{.throttle = true, .left = true}.pack();
}
std::uint64_t brake_left(int) {
  return InputFlags{.brake = true, .left = true}.pack();
}
std::uint64_t air_nitro(int step) {
  return InputFlags{.nitro = step == 2}.pack();
}

struct Checkpoint {
  int step;
  CarState want;
};

struct CarRun {
  const char* name;
  CarState start;
  std::uint64_t (*input)(int step);
  int steps;
  std::vector<Checkpoint> checkpoints;
};

// Whole runs at 60 Hz with the default tuning. The expected states were worked
// out independently in double precision from the car rules, in their order of
// operations (tests/car_reference.py); every field must match to the last bit.
// Field order: x, y, z, heading, speed, lateral, vy, nitro_time, shift_timer,
// gear_kick, nitro_charges, gear, grounded.
const CarRun kRuns[] = {
    // Holding the throttle from rest.
    {"throttle from rest",
     {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true},
     throttle,
     600,
     {{1,
       {0.0, 0.0, 0.0067888888888888894, 0.0, 0.4073333333333334, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1,
        true}},
      {2,
       {0.0, 0.0, 0.02036666666666667, 0.0, 0.8146666666666668, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1,
        true}},
      {39,
       {0.0, 0.0, 5.295333333333336, 0.0, 15.886000000000013, 0.0, 0.0, 0.0, 0.15, 0.0495, 3, 2,
        true}},
      {40,
       {0.0, 0.0, 5.560100000000003, 0.0, 15.886000000000013, 0.0, 0.0, 0.0, 0.13333333333333333,
        0.044550000000000006, 3, 2, true}},
      {49,
       {0.0, 0.0, 7.943000000000002, 0.0, 15.886000000000013, 0.0, 0.0, 0.0, 0.0,
        0.017259582784950007, 3, 2, true}},
      {78,
       {0.0, 0.0, 18.006483333333346, 0.0, 25.42700000000003, 0.0, 0.0, 0.0, 0.15, 0.0495, 3, 3,
        true}},
      {79,
       {0.0, 0.0, 18.43026666666668, 0.0, 25.42700000000003, 0.0, 0.0, 0.0, 0.13333333333333333,
        0.044550000000000006, 3, 3, true}},
      {88,
       {0.0, 0.0, 22.244316666666673, 0.0, 25.42700000000003, 0.0, 0.0, 0.0, 0.0,
        0.017259582784950007, 3, 3, true}},
      {128,
       {0.0, 0.0, 42.83553888888891, 0.0, 36.080333333333364, 0.0, 0.0, 0.0, 0.15, 0.0495, 3, 4,
        true}},
      {129,
       {0.0, 0.0, 43.4368777777778, 0.0, 36.080333333333364, 0.0, 0.0, 0.0, 0.13333333333333333,
        0.044550000000000006, 3, 4, true}},
      {138,
       {0.0, 0.0, 48.84892777777781, 0.0, 36.080333333333364, 0.0, 0.0, 0.0, 0.0,
        0.017259582784950007, 3, 4, true}},
      {194,
       {0.0, 0.0, 88.19147888888902, 0.0, 48.012066666666875, 0.0, 0.0, 0.0, 0.15, 0.0495, 3, 5,
        true}},
      {195,
       {0.0, 0.0, 88.99168000000014, 0.0, 48.012066666666875, 0.0, 0.0, 0.0, 0.13333333333333333,
        0.044550000000000006, 3, 5, true}},
      {204,
       {0.0, 0.0, 96.19349000000024, 0.0, 48.012066666666875, 0.0, 0.0, 0.0, 0.0,
        0.017259582784950007, 3, 5, true}},
      {274, {0.0, 0.0, 159.3437833333338, 0.0, 60.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 5, true}},
      {600, {0.0, 0.0, 485.3437833333338, 0.0, 60.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 5, true}}}},
    // Braking from speed 30 in third gear, on into reverse.
    {"brake into reverse",
     {0.0, 0.0, 0.0, 0.0, 30.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 3, true},
     brake,
     150,
     {{1,
       {0.0, 0.0, 0.4888888888888889, 0.0, 29.333333333333332, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 3,
        true}},
      {11,
       {0.0, 0.0, 4.766666666666665, 0.0, 22.666666666666654, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 2, true}},
      {25,
       {0.0, 0.0, 8.888888888888882, 0.0, 13.333333333333313, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true}},
      {45, {0.0, 0.0, 10.999999999999986, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true}},
      {46,
       {0.0, 0.0, 10.994777777777763, 0.0, -0.31333333333333335, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1,
        true}},
      {93, {0.0, 0.0, 4.859333333333322, 0.0, -15.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true}},
      {150, {0.0, 0.0, -9.390666666666679, 0.0, -15.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true}}}},
    // Three nitro taps in a row and one more with no charge left, throttle held.
    {"nitro taps",
     {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true},
     nitro_taps,
     1300,
     {{1,
       {0.0, 0.0, 0.009138888888888889, 0.0, 0.5483333333333333, 0.0, 0.0, 2.4833333333333334, 0.0,
        0.0, 2, 1, true}},
      {2,
       {0.0, 0.0, 0.027416666666666666, 0.0, 1.0966666666666667, 0.0, 0.0, 4.966666666666667, 0.0,
        0.0, 1, 1, true}},
      {3, {0.0, 0.0, 0.05483333333333333, 0.0, 1.645, 0.0, 0.0, 7.45, 0.0, 0.0, 0, 1, true}},
      {4,
       {0.0, 0.0, 0.09138888888888888, 0.0, 2.1933333333333334, 0.0, 0.0, 7.433333333333334, 0.0,
        0.0, 0, 1, true}},
      {5,
       {0.0, 0.0, 0.13708333333333333, 0.0, 2.7416666666666667, 0.0, 0.0, 7.416666666666667, 0.0,
        0.0, 0, 1, true}},
      {29,
       {0.0, 0.0, 3.9754166666666686, 0.0, 15.901666666666676, 0.0, 0.0, 7.016666666666668, 0.15,
        0.0495, 0, 2, true}},
      {46,
       {0.0, 0.0, 9.879138888888887, 0.0, 25.223333333333322, 0.0, 0.0, 6.733333333333336, 0.15,
        0.05775520494133496, 0, 3, true}},
      {66,
       {0.0, 0.0, 20.20608333333332, 0.0, 36.18999999999996, 0.0, 0.0, 6.400000000000004, 0.15,
        0.05652168460196023, 0, 4, true}},
      {88,
       {0.0, 0.0, 35.78788888888886, 0.0, 48.253333333333266, 0.0, 0.0, 6.0333333333333385, 0.15,
        0.055066091033841, 0, 5, true}},
      {183,
       {0.0, 0.0, 153.85658333333313, 0.0, 100.0, 0.0, 0.0, 4.450000000000011, 0.0, 0.0, 0, 5,
        true}},
      {451, {0.0, 0.0, 600.5232500000001, 0.0, 100.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 5, true}},
      {452,
       {0.0, 0.0, 602.1674722222223, 0.0, 98.65333333333334, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 5, true}},
      {1098, {0.0, 0.0, 1275.6103684970637, 0.0, 60.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 5, true}},
      {1300, {0.0, 0.0, 1477.6103684970637, 0.0, 60.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 5, true}}}},
    // Coasting from speed 40 in fourth gear with no pedal.
    {"coasting",
     {0.0, 0.0, 0.0, 0.0, 40.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 4, true},
     no_pedal,
     400,
     {{1,
       {0.0, 0.0, 0.648888888888889, 0.0, 38.93333333333334, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 4, true}},
      {7,
       {0.0, 0.0, 4.194570727644228, 0.0, 33.10481524222869, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 3, true}},
      {21,
       {0.0, 0.0, 10.539177221270613, 0.0, 22.675325115719584, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 2,
        true}},
      {40,
       {0.0, 0.0, 16.079314137535263, 0.0, 13.568250732818804, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1,
        true}},
      {393, {0.0, 0.0, 24.332724150687213, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true}},
      {400, {0.0, 0.0, 24.332724150687213, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true}}}},
    // Both pedals at once coast exactly like no pedal.
    {"both pedals coast",
     {0.0, 0.0, 0.0, 0.0, 40.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 4, true},
     both_pedals,
     400,
     {{1,
       {0.0, 0.0, 0.648888888888889, 0.0, 38.93333333333334, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 4, true}},
      {7,
       {0.0, 0.0, 4.194570727644228, 0.0, 33.10481524222869, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 3, true}},
      {21,
       {0.0, 0.0, 10.539177221270613, 0.0, 22.675325115719584, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 2,
        true}},
      {40,
       {0.0, 0.0, 16.079314137535263, 0.0, 13.568250732818804, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1,
        true}},
      {393, {0.0, 0.0, 24.332724150687213, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true}},
      {400, {0.0, 0.0, 24.332724150687213, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true}}}},
    // Drifting left (handbrake) from speed 40 until the speed falls below the drift speed.
    {"drift left",
     {0.0, 0.0, 0.0, 1.5707963267948966, 40.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 4, true},
     drift_left,
     240,
     {{1,
       {0.6452453570050607, 0.0, 0.005644539047223742, 1.595886697165267, 38.694039561463065,
        -1.3098305323396435, 0.0, 0.0, 0.0, 0.0, 3, 4, true}},
      {2,
       {1.2698940782739143, 0.0, 0.016926746074750518, 1.6201578917583388, 37.39987177113066,
        -2.5253750106859942, 0.0, 0.0, 0.0, 0.0, 3, 4, true}},
      {5,
       {3.028174542119931, 0.0, 0.08431050828396625, 1.6881421411637543, 33.62412084120274,
        -5.655994304479099, 0.0, 0.0, 0.0, 0.0, 3, 3, true}},
      {15,
       {7.849592499553184, 0.0, 0.6507535999497849, 1.8669552451438454, 22.81205913908626,
        -11.888575634034558, 0.0, 0.0, 0.0, 0.0, 3, 2, true}},
      {19,
       {9.413380489897728, 0.0, 0.9633114434637386, 1.9169200848242907, 19.639993368703475,
        -10.318139555039961, 0.0, 0.0, 0.0, 0.0, 3, 2, true}},
      {20,
       {9.759931576118127, 0.0, 0.9816962778255609, 1.9254162004741595, 19.11626021220472,
        -8.25451164403197, 0.0, 0.0, 0.0, 0.0, 3, 2, true}},
      {33,
       {13.123106583765907, 0.0, 0.10876067742345245, 2.0172946303801527, 13.45252138238324,
        -0.45379657671127727, 0.0, 0.0, 0.0, 0.0, 3, 1, true}},
      {240,
       {20.045732472808883, 0.0, -4.1640849323316464, 2.2347133400738244, 0.04999818208843423, 0.0,
        0.0, 0.0, 0.0, 0.0, 3, 1, true}}}},
    // Steering right with the throttle while nitro burns: a slide with no drift push.
    {"nitro slide right",
     {0.0, 0.0, 0.0, -0.4, 50.0, 0.0, 0.0, 1.0, 0.0, 0.0, 2, 4, true},
     nitro_right,
     90,
     {{1,
       {-0.32850567182403395, 0.0, 0.775774312704029, -0.422465925925926, 50.53557754735576,
        1.1071315975436662, 0.0, 0.9833333333333333, 0.15, 0.0495, 2, 5, true}},
      {2,
       {-0.6616107410551951, 0.0, 1.559477361096294, -0.445169886317343, 51.04561122663587,
        2.2098898714002253, 0.0, 0.9666666666666666, 0.13333333333333333, 0.044550000000000006, 2,
        5, true}},
      {60,
       {-37.919211401090905, 0.0, 43.78122307138723, -1.826534850021197, 47.45694974216886,
        37.57418043571974, 0.0, 0.0, 0.0, 0.0, 2, 5, true}},
      {90,
       {-59.088811217498275, 0.0, 32.19896560746575, -2.4949097354723375, 52.62694974216889,
        0.04651458240471093, 0.0, 0.0, 0.0, 0.0, 2, 5, true}}}},
    // Ordinary steering left with the throttle, across the heading seam at pi.
    {"steer across pi",
     {0.0, 0.0, 0.0, 3.1, 30.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 3, true},
     throttle_left,
     60,
     {{1,
       {0.014193515981278331, 0.0, -0.504239166197496, 3.1134517037037037, 30.266333333333332, 0.0,
        0.0, 0.0, 0.0, 0.0, 3, 3, true}},
      {4,
       {0.015369530146180529, 0.0, -2.0440917050082112, -3.128668270142549, 31.065333333333328, 0.0,
        0.0, 0.0, 0.0, 0.0, 3, 3, true}},
      {60,
       {-15.230507094431646, 0.0, -31.437651551047495, -2.213986699772178, 41.878466666666775, 0.0,
        0.0, 0.0, 0.0, 0.0010036401997270414, 3, 4, true}}}},
    // Reversing with left held turns the heading the other way.
    {"reverse left",
     {0.0, 0.0, 0.0, 0.0, -10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true},
     brake_left,
     60,
     {{1,
       {0.0007878849776635589, 0.0, -0.1718870831700822, -0.004583703703703534, -10.313333333333333,
        0.0, 0.0, 0.0, 0.0, 0.0, 3, 1, true}},
      {30,
       {0.6499111347469267, 0.0, -6.836118288678154, -0.18337777777778008, -15.0, 0.0, 0.0, 0.0,
        0.0, 0.0, 3, 1, true}},
      {60,
       {2.767375283542536, 0.0, -14.017991515096783, -0.3833777777777847, -15.0, 0.0, 0.0, 0.0, 0.0,
        0.0, 3, 1, true}}}},
    // A crooked jump: flight, a nitro tap in the air, then the landing loss.
    {"crooked jump",
     {0.0, 0.5, 0.0, 0.3, 30.0, 8.0, 6.0, 0.0, 0.0, 0.05, 3, 3, false},
     air_nitro,
     40,
     {{1,
       {0.27513830188075056, 0.5916666666666667, 0.43826555034129105, 0.3, 30.0, 8.0, 5.5, 0.0, 0.0,
        0.045000000000000005, 3, 3, false}},
      {2,
       {0.5502766037615011, 0.675, 0.8765311006825821, 0.3, 30.0, 8.0, 5.0, 2.4833333333333334, 0.0,
        0.04050000000000001, 2, 3, false}},
      {28,
       {7.7038724526610185, 0.0, 12.271435409556142, 0.3, 27.29454216911651, 8.0, 0.0,
        2.0500000000000016, 0.0, 0.0026167381651368057, 2, 3, true}},
      {29,
       {7.936624895546796, 0.0, 12.662915356942005, 0.3, 26.566687711273406, 6.4, 0.0,
        2.033333333333335, 0.0, 0.002355064348623125, 2, 3, true}},
      {40,
       {9.53756791141126, 0.0, 16.518567103618476, 0.3, 19.73399322273281, 0.5497558138880003, 0.0,
        1.8500000000000023, 0.0, 0.0, 2, 2, true}}}},
    // A straight jump ignores throttle and steering in the air and lands with no loss.
    {"straight jump",
     {0.0, 0.0, 0.0, 0.0, 30.0, 0.0, 9.0, 0.0, 0.0, 0.0, 3, 3, false},
     throttle_left,
     40,
     {{1, {0.0, 0.14166666666666666, 0.5, 0.0, 30.0, 0.0, 8.5, 0.0, 0.0, 0.0, 3, 3, false}},
      {36, {0.0, 0.0, 18.0, 0.0, 30.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 3, true}},
      {37,
       {0.006785357832441259, 0.0, 18.504393250889166, 0.013451703703703704, 30.266333333333332,
        0.0, 0.0, 0.0, 0.0, 0.0, 3, 3, true}}}},
    // A gear of 0 accelerates like gear 1, then shifts up to 1.
    {"gear zero",
     {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 0, true},
     throttle,
     2,
     {{1,
       {0.0, 0.0, 0.0067888888888888894, 0.0, 0.4073333333333334, 0.0, 0.0, 0.0, 0.15, 0.0495, 3, 1,
        true}},
      {2,
       {0.0, 0.0, 0.013577777777777779, 0.0, 0.4073333333333334, 0.0, 0.0, 0.0, 0.13333333333333333,
        0.044550000000000006, 3, 1, true}}}},
};

TEST(CarStep, WholeRunsMatchWorkedValues) {
  const GroundVehicleTuning tuning;
  for (const CarRun& run : kRuns) {
    SCOPED_TRACE(run.name);
    CarState car = run.start;
    std::size_t next = 0;
    for (int step = 1; step <= run.steps; ++step) {
      car.step_with(tuning, run.input(step), 0.0, kDt);
      if (next < run.checkpoints.size() && run.checkpoints[next].step == step) {
        SCOPED_TRACE(testing::Message() << "after step " << step);
        expect_bit_identical(car, run.checkpoints[next].want);
        ++next;
      }
    }
    EXPECT_EQ(next, run.checkpoints.size()) << "checkpoints out of order";
  }
}

TEST(CarStep, UpshiftPausesAccelerationForTheShiftTime) {
  // The throttle run crosses 15.6 on step 39; the shift pause then holds the
  // speed for ten steps (0.15 s counted down in steps of 1/60 leaves a sliver
  // after nine) and acceleration resumes on step 50.
  const GroundVehicleTuning tuning;
  CarState car;
  for (int step = 1; step <= 38; ++step) car.step_with(tuning, throttle(step), 0.0, kDt);
  EXPECT_EQ(int{car.gear}, 1);
  EXPECT_LT(car.speed, 15.6);
  car.step_with(tuning, throttle(39), 0.0, kDt);
  EXPECT_EQ(int{car.gear}, 2);
  EXPECT_EQ(car.shift_timer, 0.15);
  const double held = car.speed;
  for (int step = 40; step <= 49; ++step) {
    car.step_with(tuning, throttle(step), 0.0, kDt);
    EXPECT_EQ(car.speed, held) << "step " << step;
  }
  car.step_with(tuning, throttle(50), 0.0, kDt);
  EXPECT_GT(car.speed, held);
}

TEST(CarStep, GearboxShiftsWithHysteresis) {
  // Throttle during a shift pause keeps the speed exactly, so each case sees
  // the gearbox at the speed it names. Gear k is left downward only below the
  // speed at which it begins minus 2; shifts may skip gears either way, and
  // reversing shifts by the absolute speed (the reverse cap is raised here so
  // that fast reversing can be shown).
  GroundVehicleTuning tuning;
  tuning.reverse_max_speed = 30.0;
  struct Case {
    int gear;
    double speed;
    int gear_after;
    double shift_timer_after;
  };
  const Case cases[] = {
      {2, 13.61, 2, 0.1 - kDt}, {2, 13.59, 1, 0.0}, {2, 15.0, 2, 0.1 - kDt},
      {5, 46.0, 5, 0.1 - kDt},  {5, 45.99, 4, 0.0}, {5, 10.0, 1, 0.0},
      {3, -24.0, 3, 0.1 - kDt}, {3, -23.1, 2, 0.0}, {1, 50.0, 5, 0.15},
      {1, 15.61, 2, 0.15},      {4, 48.0, 5, 0.15}, {1, 15.59, 1, 0.1 - kDt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gear " << c.gear << " at " << c.speed);
    CarState car;
    car.speed = c.speed;
    car.gear = static_cast<std::uint8_t>(c.gear);
    car.shift_timer = 0.1;
    car.step_with(tuning, throttle(1), 0.0, kDt);
    EXPECT_EQ(car.speed, c.speed);
    EXPECT_EQ(int{car.gear}, c.gear_after);
    EXPECT_EQ(car.shift_timer, c.shift_timer_after);
  }
}

TEST(CarStep, CarAtRestWithFullChargesIsLeftBitIdentical) {
  // Negative zeros would be turned into positive ones by the full step (its
  // snap writes +0.0 and it sets y to the ground height), so they show that
  // the shortcut really left the record alone.
  CarState car;
  car.x = 12.25;
  car.z = -7.5;
  car.heading = 7.0;  // not wrapped: a parked car is never touched
  car.speed = -0.0;
  car.lateral = -0.0;
  car.y = -0.0;
  const GroundVehicleTuning tuning;
  const std::uint64_t idle_inputs[] = {
      0, InputFlags{.restart = true}.pack(),  // the car never reads restart
      0xFEFEFEFEFEFEull,                      // only bit 0 of a byte counts
      0xFF00000000000000ull,                  // byte 7 is not an input
  };
  for (std::uint64_t input : idle_inputs) {
    SCOPED_TRACE(input);
    CarState after = car;
    after.step_with(tuning, input, 0.0, kDt);
    EXPECT_EQ(std::memcmp(&after, &car, sizeof car), 0);
    expect_bit_identical(after, car);
  }
}

TEST(CarStep, CarAtRestWithFewerChargesRunsTheFullStep) {
  // A cop's car (2 charges against the tuning's 3) never takes the shortcut:
  // the visible result is the same, but the full step normalises the zeros.
  CarState car;
  car.nitro_charges = 2;
  car.speed = -0.0;
  car.lateral = -0.0;
  car.y = -0.0;
  car.heading = 1.25;
  const CarState before = car;
  car.step_with(GroundVehicleTuning{}, 0, 0.0, kDt);
  EXPECT_TRUE(car.eq(before));
  EXPECT_FALSE(std::signbit(car.speed));
  EXPECT_FALSE(std::signbit(car.lateral));
  EXPECT_FALSE(std::signbit(car.y));
  EXPECT_EQ(car.heading, 1.25);
}

TEST(CarStep, AnyLeftoverStateDefeatsTheShortcut) {
  // Each of these cars differs from a parked one in one field; with no input
  // the full step must run and change it (or, for the ground height, put the
  // car on the ground).
  const GroundVehicleTuning tuning;
  struct Case {
    const char* name;
    void (*tweak)(CarState&);
    bool (*changed)(const CarState&);
  };
  const Case cases[] = {
      {"speed", [](CarState& c) { c.speed = 0.5; }, [](const CarState& c) { return c.z != 0.0; }},
      {"lateral", [](CarState& c) { c.lateral = 0.5; },
       [](const CarState& c) { return c.lateral != 0.5; }},
      {"nitro time", [](CarState& c) { c.nitro_time = 1.0; },
       [](const CarState& c) { return c.nitro_time == 1.0 - kDt; }},
      {"gear", [](CarState& c) { c.gear = 3; }, [](const CarState& c) { return c.gear == 1; }},
      {"shift timer", [](CarState& c) { c.shift_timer = 0.1; },
       [](const CarState& c) { return c.shift_timer == 0.1 - kDt; }},
      {"gear kick", [](CarState& c) { c.gear_kick = 0.05; },
       [](const CarState& c) { return c.gear_kick == 0.05 * (1.0 - kDt * 6.0); }},
      {"height", [](CarState& c) { c.y = 0.25; }, [](const CarState& c) { return c.y == 0.0; }},
      {"airborne", [](CarState& c) { c.grounded = false; },
       [](const CarState& c) { return c.grounded; }},
      {"vertical speed", [](CarState& c) { c.vy = 2.0; },
       // On the ground the step leaves vy alone but still runs.
       [](const CarState& c) { return c.vy == 2.0 && c.grounded; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CarState car;
    c.tweak(car);
    car.step_with(tuning, 0, 0.0, kDt);
    EXPECT_TRUE(c.changed(car));
  }
}

TEST(CarStep, NitroTapNeedsACharge) {
  const GroundVehicleTuning tuning;
  struct Case {
    const char* name;
    std::uint32_t charges;
    bool grounded;
    double nitro_after;
    std::uint32_t charges_after;
  };
  const Case cases[] = {
      {"no charge on the ground", 0, true, 0.0, 0},
      {"no charge in the air", 0, false, 0.0, 0},
      {"a charge on the ground", 1, true, 2.5 - kDt, 0},
      {"a charge in the air", 3, false, 2.5 - kDt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CarState car;
    car.nitro_charges = c.charges;
    car.grounded = c.grounded;
    car.y = c.grounded ? 0.0 : 3.0;
    car.step_with(tuning, InputFlags{.nitro = true}.pack(), 0.0, kDt);
    EXPECT_EQ(car.nitro_time, c.nitro_after);
    EXPECT_EQ(car.nitro_charges, c.charges_after);
  }
}

TEST(CarStep, SteeringAtStandstillTurnsNothing) {
  // Zero yaw leaves the heading exactly as it was, even unwrapped.
  for (std::uint64_t input : {InputFlags{.left = true}.pack(), InputFlags{.right = true}.pack(),
                              InputFlags{.left = true, .handbrake = true}.pack()}) {
    CarState car;
    car.heading = 4.0;
    car.step_with(GroundVehicleTuning{}, input, 0.0, kDt);
    EXPECT_EQ(car.heading, 4.0);
    EXPECT_EQ(car.speed, 0.0);
    EXPECT_EQ(car.x, 0.0);
    EXPECT_EQ(car.z, 0.0);
  }
}

TEST(CarStep, DriftNeedsTheDriftSpeed) {
  // The drift test uses the speed after the pedals: coasting from 20.5 ends
  // the pedal phase at 19.95, from 20.6 at 20.05. Below 20 the handbrake
  // changes nothing at all; at 20 and above the car turns 1.45 times faster.
  const GroundVehicleTuning tuning;
  struct Case {
    double speed;
    bool drifts;
  };
  for (const Case& c : {Case{20.5, false}, Case{20.6, true}, Case{35.0, true}}) {
    SCOPED_TRACE(c.speed);
    CarState plain;
    plain.speed = c.speed;
    plain.gear = 3;
    plain.heading = 0.5;
    CarState drift = plain;
    plain.step_with(tuning, InputFlags{.left = true}.pack(), 0.0, kDt);
    drift.step_with(tuning, InputFlags{.left = true, .handbrake = true}.pack(), 0.0, kDt);
    if (!c.drifts) {
      expect_bit_identical(drift, plain);
      continue;
    }
    EXPECT_EQ(plain.lateral, 0.0);
    // The velocity stays behind as the car turns left, and the drift push
    // adds to that: the sideways speed grows to the right (negative).
    EXPECT_LT(drift.lateral, 0.0);
    EXPECT_NEAR((drift.heading - 0.5) / (plain.heading - 0.5), 1.45, 1e-9);
  }
}

TEST(CarStep, LandingLossIsCappedAtHalf) {
  struct Case {
    const char* name;
    double landing_loss;
    double speed;
    double lateral;
    double speed_after;
  };
  const Case cases[] = {
      {"straight landing loses nothing", 0.35, 30.0, 0.0, 30.0},
      // Almost all sideways: the default loses at most 35%.
      {"sideways landing, default loss", 0.35, 1e-9, 40.0, 1e-9 - 1e-9 * 0.35},
      {"a huge loss factor is capped", 10.0, 20.0, 5.0, 10.0},
      {"standing landing", 10.0, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroundVehicleTuning tuning;
    tuning.landing_loss = c.landing_loss;
    CarState car;
    car.grounded = false;
    car.y = 0.001;
    car.speed = c.speed;
    car.lateral = c.lateral;
    car.step_with(tuning, 0, 0.0, kDt);
    EXPECT_TRUE(car.grounded);
    EXPECT_EQ(car.y, 0.0);
    EXPECT_EQ(car.vy, 0.0);
    EXPECT_EQ(car.speed, c.speed_after);
    EXPECT_EQ(car.lateral, c.lateral);  // landing keeps the sideways speed
  }
}

TEST(CarStep, HeadingAfterAnyTurnIsWrapped) {
  const GroundVehicleTuning tuning;
  const double pi = std::numbers::pi;
  for (double h0 : {-pi, -pi + 1e-12, -3.0, -0.01, 0.0, 1.0, 3.14, pi, 5.0, -9.0, 100.0}) {
    for (std::uint64_t input : {InputFlags{.throttle = true, .left = true}.pack(),
                                InputFlags{.throttle = true, .right = true}.pack(),
                                InputFlags{.left = true, .handbrake = true}.pack()}) {
      CarState car;
      car.heading = h0;
      car.speed = 40.0;
      car.gear = 4;
      car.step_with(tuning, input, 0.0, 0.1);
      EXPECT_GT(car.heading, -pi) << h0;
      EXPECT_LE(car.heading, pi) << h0;
    }
  }
}

TEST(WrapHeading, FoldsIntoTheHalfOpenRange) {
  const double pi = std::numbers::pi;
  const double tau = 2.0 * pi;
  struct Case {
    double in;
    double out;
  };
  const Case cases[] = {
      {0.0, 0.0},  {1.0, 1.0},       {pi, pi},         {-pi, pi},
      {tau, 0.0},  {-0.5, -0.5},     {3.5, 3.5 - tau}, {-3.5, -3.5 + tau},
      {-tau, 0.0}, {7.0, 7.0 - tau}, {3 * pi, pi},     {-3 * pi, pi},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(wrap_heading(c.in), c.out, 1e-15) << c.in;
    EXPECT_GT(wrap_heading(c.in), -pi) << c.in;
    EXPECT_LE(wrap_heading(c.in), pi) << c.in;
  }
}

TEST(CarStep, BrokenStepLengthsCountAsZero) {
  // A negative or NaN step moves nothing in time: it behaves like dt = 0 and
  // never writes NaN into the car.
  const GroundVehicleTuning tuning;
  for (double dt : {-0.5, -kDt, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(dt);
    CarState a;
    a.speed = 30.0;
    a.gear = 3;
    a.nitro_time = 1.0;
    a.heading = 0.2;
    CarState b = a;
    const std::uint64_t input = InputFlags{.throttle = true, .left = true}.pack();
    a.step_with(tuning, input, 0.0, dt);
    b.step_with(tuning, input, 0.0, 0.0);
    expect_bit_identical(a, b);
    EXPECT_EQ(a.nitro_time, 1.0);
    EXPECT_EQ(a.x, 0.0);
  }
}

TEST(GroundVehicleTuning, DefaultsAndGearTable) {
  const GroundVehicleTuning t;
  const std::array<double, 4> fractions{0.26, 0.42, 0.6, 0.8};
  const std::array<double, 5> accel{1.3, 1.05, 0.85, 0.68, 0.55};
  EXPECT_EQ(t.shift_up_fractions, fractions);
  EXPECT_EQ(t.gear_accel, accel);
  const std::array<double, 9> table{1.3, 1.05, 0.85, 0.68, 0.55, 0.26, 0.42, 0.6, 0.8};
  EXPECT_EQ(GEAR_TABLE, table);
  const double scalars[] = {t.accel,
                            t.over_top_decay,
                            t.over_top_drag,
                            t.nitro_accel_factor,
                            t.nitro_top_speed,
                            t.brake_decel,
                            t.nitro_seconds,
                            t.coast_drag,
                            t.slide_grip,
                            t.gravity,
                            t.grip,
                            t.drift_push,
                            t.drift_min_speed,
                            t.drift_speed_decay,
                            t.drift_steer_factor,
                            t.landing_loss,
                            t.reverse_max_speed,
                            t.top_speed,
                            t.steer_rate};
  const double want[] = {18.8, 0.9, 0.028, 1.75, 100,  40,   2.5,  1.6, 1.5, 30,
                         12,   22,  20,    0.35, 1.45, 0.35, 15.0, 60,  1.6};
  ASSERT_EQ(std::size(scalars), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(scalars[i], want[i]) << i;
  EXPECT_EQ(t.downshift_margin, 2.0);
  EXPECT_EQ(t.kick_decay, 6.0);
  EXPECT_EQ(t.kick_per_upshift, 0.055);
  EXPECT_EQ(t.shift_time, 0.15);
  EXPECT_EQ(t.nitro_charges, 3u);
  // 32 doubles then the charges, nothing in between.
  EXPECT_EQ(offsetof(GroundVehicleTuning, nitro_charges), 32 * sizeof(double));
}

TEST(InputFlags, OneFlagPerByteBitZero) {
  struct Case {
    InputFlags flags;
    std::uint64_t packed;
  };
  const Case cases[] = {
      {InputFlags{}, 0},
      {InputFlags{.throttle = true}, 0x1},
      {InputFlags{.brake = true}, 0x100},
      {InputFlags{.left = true}, 0x10000},
      {InputFlags{.right = true}, 0x1000000},
      {InputFlags{.nitro = true}, 0x100000000},
      {InputFlags{.handbrake = true}, 0x10000000000},
      {InputFlags{.restart = true}, 0x1000000000000},
      {InputFlags{true, true, true, true, true, true, true}, 0x01010101010101},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.flags.pack(), c.packed);
    EXPECT_EQ(InputFlags::unpack(c.packed), c.flags);
  }
  // Only bit 0 of each byte is a flag.
  EXPECT_EQ(InputFlags::unpack(0xFEFEFEFEFEFEFEFEull), InputFlags{});
  EXPECT_TRUE(input_flag(0x0300, 1));
  EXPECT_FALSE(input_flag(0x0200, 1));
}

}  // namespace
