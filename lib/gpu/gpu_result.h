#pragma once
// The layer reports misuse and failures as error texts through the project's
// Result type; nothing throws across the library boundary.
#include "contract/result.h"

namespace gpu {

template <class T>
using Result = skorv3d_contract::Result<T>;
using skorv3d_contract::Err;

}  // namespace gpu
