#pragma once
// Broken invariants end the program with a fixed message; everything else is
// reported to the caller.
#include <string_view>

namespace skorv3d_contract {

[[noreturn]] void fatal(std::string_view message);

}  // namespace skorv3d_contract
