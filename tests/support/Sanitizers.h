#pragma once

// Whether this test was built under AddressSanitizer or ThreadSanitizer, and which (gcc defines
// __SANITIZE_*__, clang answers __has_feature), and how much slower a program runs there: the
// sanitizers check every memory access, and a whole program's start (Qt, the window, the fleet)
// takes several times as long, a minute or more under ThreadSanitizer on a loaded machine.
// A hang guard (a limit past which a test calls a child or a wait stuck) is scaled by
// kSanitizerSlowdown; a bound a test judges the program against is never scaled.

namespace zyn::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

inline constexpr int kSanitizerSlowdown = kUnderSanitizer ? 4 : 1;

} // namespace zyn::test
