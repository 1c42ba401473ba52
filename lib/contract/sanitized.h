#pragma once
// Whether this build runs under the address sanitizer: its shadow memory and
// the freed memory it keeps poisoned make a program several times slower and
// its resident memory climb with every free, so that long runs are cut short
// and memory figures mean nothing there.
namespace skorv3d_contract {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZED = true;
#else
inline constexpr bool ADDRESS_SANITIZED = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZED = false;
#endif

}  // namespace skorv3d_contract
