#include "contract/math.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>

namespace {

using skorv3d_contract::math::Mat4;
using skorv3d_contract::math::Trs;

// Builds a matrix from its rows as written on paper.
Mat4 from_rows(const std::array<std::array<double, 4>, 4>& rows) {
  Mat4 out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out.m[4 * c + r] = rows[r][c];
  }
  return out;
}

struct TrsCase {
  const char* name;
  Trs trs;
  std::array<std::array<double, 4>, 4> rows;
  double tolerance;
};

const double kS = std::sin(std::numbers::pi / 4);
const double kC = std::cos(std::numbers::pi / 4);

const TrsCase kTrsCases[] = {
    {"identity", Trs{}, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, 0.0},
    {"translation only",
     Trs{{0, 0, 0, 1}, {3.5, -2, 7}, {1, 1, 1}},
     {{{1, 0, 0, 3.5}, {0, 1, 0, -2}, {0, 0, 1, 7}, {0, 0, 0, 1}}},
     0.0},
    // A quarter turn about y takes +x to -z and +z to +x.
    {"quarter turn about y",
     Trs{{0, kS, 0, kC}, {0, 0, 0}, {1, 1, 1}},
     {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}},
     1e-15},
    // A half turn about z flips x and y.
    {"half turn about z",
     Trs{{0, 0, 1, 0}, {0, 0, 0}, {1, 1, 1}},
     {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
     0.0},
    // Scale multiplies the rotation columns only; the translation keeps its
    // values.
    {"scale with translation",
     Trs{{0, 0, 0, 1}, {1, 2, 3}, {2, 3, 4}},
     {{{2, 0, 0, 1}, {0, 3, 0, 2}, {0, 0, 4, 3}, {0, 0, 0, 1}}},
     0.0},
    // A quaternion of length sqrt(2) is used as it stands: the matrix is not a
    // rotation any more.
    {"unnormalised quaternion",
     Trs{{0, 1, 0, 1}, {0, 0, 0}, {1, 1, 1}},
     {{{-1, 0, 2, 0}, {0, 1, 0, 0}, {-2, 0, -1, 0}, {0, 0, 0, 1}}},
     0.0},
    // Every term of the formula at work: q = (0.1, 0.2, 0.3, 0.4), worked out
    // by hand from the column formulas.
    {"general quaternion and scale",
     Trs{{0.1, 0.2, 0.3, 0.4}, {-1, 0.5, 9}, {2, -1, 0.5}},
     {{{2 * (1 - 2 * (0.04 + 0.09)), -1 * (2 * (0.02 - 0.12)), 0.5 * (2 * (0.03 + 0.08)), -1},
       {2 * (2 * (0.02 + 0.12)), -1 * (1 - 2 * (0.01 + 0.09)), 0.5 * (2 * (0.06 - 0.04)), 0.5},
       {2 * (2 * (0.03 - 0.08)), -1 * (2 * (0.06 + 0.04)), 0.5 * (1 - 2 * (0.01 + 0.04)), 9},
       {0, 0, 0, 1}}},
     1e-15},
};

TEST(TrsToMat4, MatchesTheColumnFormulas) {
  for (const TrsCase& c : kTrsCases) {
    SCOPED_TRACE(c.name);
    const Mat4 got = c.trs.to_mat4();
    const Mat4 want = from_rows(c.rows);
    for (int i = 0; i < 16; ++i) {
      if (c.tolerance == 0.0) {
        EXPECT_EQ(got.m[i], want.m[i]) << "entry " << i;
      } else {
        EXPECT_NEAR(got.m[i], want.m[i], c.tolerance) << "entry " << i;
      }
    }
  }
}

TEST(TrsToMat4, ColumnMajorLayout) {
  const Mat4 m = Trs{{0, 0, 0, 1}, {4, 5, 6}, {1, 1, 1}}.to_mat4();
  EXPECT_EQ(m.m[12], 4.0);
  EXPECT_EQ(m.m[13], 5.0);
  EXPECT_EQ(m.m[14], 6.0);
  EXPECT_EQ(m.m[15], 1.0);
  EXPECT_EQ(m.at(0, 3), 4.0);
  EXPECT_EQ(m.at(2, 3), 6.0);
  EXPECT_EQ(m.m[3], 0.0);
}

TEST(TrsToMat4, QuarterTurnMapsXAxisToMinusZ) {
  const Mat4 m = Trs{{0, kS, 0, kC}, {0, 0, 0}, {1, 1, 1}}.to_mat4();
  const auto p = m.transform_point({1, 0, 0});
  EXPECT_NEAR(p[0], 0.0, 1e-15);
  EXPECT_EQ(p[1], 0.0);
  EXPECT_NEAR(p[2], -1.0, 1e-15);
}

TEST(TrsToMat4, ScaleMultipliesRotationColumnsExactly) {
  const Trs unit{{0.1, 0.2, 0.3, 0.4}, {1, 2, 3}, {1, 1, 1}};
  Trs scaled = unit;
  scaled.scale = {2, 3, 4};
  const Mat4 a = unit.to_mat4();
  const Mat4 b = scaled.to_mat4();
  const double factor[4] = {2, 3, 4, 1};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(b.at(r, c), factor[c] * a.at(r, c)) << "row " << r << " column " << c;
    }
  }
}

TEST(Mat4Mul, IdentityOnEitherSideReturnsTheOther) {
  Mat4 a;
  for (int i = 0; i < 16; ++i) a.m[i] = 0.37 * (i + 1) - 2.5;
  EXPECT_EQ(Mat4::identity().mul(a), a);
  EXPECT_EQ(a.mul(Mat4::identity()), a);
}

TEST(Mat4Mul, ProductEntriesAndOrder) {
  const Mat4 a = from_rows({{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}});
  const Mat4 b = from_rows({{{2, 0, 1, 0}, {0, 1, 0, 3}, {1, 0, 0, 1}, {0, 2, 1, 0}}});
  // Rows of a times columns of b, worked out by hand.
  const Mat4 want =
      from_rows({{{5, 10, 5, 9}, {17, 22, 13, 25}, {29, 34, 21, 41}, {41, 46, 29, 57}}});
  EXPECT_EQ(a.mul(b), want);
}

TEST(Mat4Mul, AppliesTheRightFactorFirst) {
  // Turn a quarter about y, then move by (10, 0, 0): the x axis tip lands at
  // (10, 0, -1). The other order would put it at (0, 0, -11).
  const Mat4 move = Trs{{0, 0, 0, 1}, {10, 0, 0}, {1, 1, 1}}.to_mat4();
  const Mat4 turn = Trs{{0, kS, 0, kC}, {0, 0, 0}, {1, 1, 1}}.to_mat4();
  const auto p = move.mul(turn).transform_point({1, 0, 0});
  EXPECT_NEAR(p[0], 10.0, 1e-15);
  EXPECT_NEAR(p[2], -1.0, 1e-15);
  const auto q = turn.mul(move).transform_point({1, 0, 0});
  EXPECT_NEAR(q[0], 0.0, 1e-14);
  EXPECT_NEAR(q[2], -11.0, 1e-14);
}

TEST(Mat4Mul, ComposesTrsLikeSingleTrs) {
  // A translation after a scale is the Trs with both.
  const Mat4 t = Trs{{0, 0, 0, 1}, {1, 2, 3}, {1, 1, 1}}.to_mat4();
  const Mat4 s = Trs{{0, 0, 0, 1}, {0, 0, 0}, {2, 3, 4}}.to_mat4();
  EXPECT_EQ(t.mul(s), (Trs{{0, 0, 0, 1}, {1, 2, 3}, {2, 3, 4}}.to_mat4()));
}

// The products are exact on small whole numbers, in either precision, and the
// cross product follows the right hand.
TEST(VectorProducts, DotAndCrossInTheVectorsPrecision) {
  using skorv3d_contract::math::cross;
  using skorv3d_contract::math::dot;
  EXPECT_EQ(dot(std::array{1.0, 2.0, 3.0}, std::array{4.0, -5.0, 6.0}), 12.0);
  EXPECT_EQ(cross(std::array{1.0, 0.0, 0.0}, std::array{0.0, 1.0, 0.0}),
            (std::array{0.0, 0.0, 1.0}));
  EXPECT_EQ(cross(std::array{2.0f, 3.0f, 4.0f}, std::array{5.0f, 6.0f, 7.0f}),
            (std::array{-3.0f, 6.0f, -3.0f}));
  static_assert(
      std::is_same_v<decltype(dot(std::array{1.0f, 0.0f, 0.0f}, std::array{1.0f, 0.0f, 0.0f})),
                     float>);
}

// Each entry is rounded to the nearest f32 in its own place: a third, a
// whole number past f32's last exact integer, a signed zero and a far
// translation all come out as a plain float cast gives them.
TEST(Narrowed, RoundsEveryEntryInPlace) {
  Mat4 m;
  const std::array<double, 16> entries = {1.0 / 3.0, -0.0, 16777217.0, 1e-300, 2.5,  -7.0,
                                          1e30,      0.1,  -1.0 / 7.0, 4.0,    9.75, 0.0,
                                          999000.1,  -3.0, -999000.7,  1.0};
  m.m = entries;
  const std::array<float, 16> got = skorv3d_contract::math::narrowed(m);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]),
              std::bit_cast<std::uint32_t>(static_cast<float>(entries[i])))
        << i;
  }
}

// With an origin only the translation moves, by the origin taken off in
// double before the narrowing: a prop a million units out keeps the place a
// float cast of its distance from the origin gives it.
TEST(Narrowed, AnOriginIsTakenOffTheTranslationInDouble) {
  Mat4 m = Trs{{0.0, 0.6, 0.0, 0.8}, {999000.1, 0.25, -999000.7}, {1.0, 2.0, 1.0}}.to_mat4();
  const std::array<double, 3> origin = {999424.0, 0.0, -999424.0};
  const std::array<float, 16> plain = skorv3d_contract::math::narrowed(m);
  const std::array<float, 16> got = skorv3d_contract::math::narrowed(m, origin);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(got[i], plain[i]) << i;
  EXPECT_EQ(got[12], static_cast<float>(999000.1 - 999424.0));
  EXPECT_EQ(got[13], 0.25f);
  EXPECT_EQ(got[14], static_cast<float>(-999000.7 + 999424.0));
  EXPECT_EQ(got[15], 1.0f);
  // Narrowed first, the place would be off by f32's step out there.
  EXPECT_NE(got[12], plain[12] - 999424.0f);
  EXPECT_EQ(skorv3d_contract::math::narrowed(m, {0.0, 0.0, 0.0}), plain);
}

}  // namespace
