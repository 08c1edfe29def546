#pragma once

// Whether this test was built under AddressSanitizer or ThreadSanitizer, and which (gcc defines
// __SANITIZE_*__, clang answers __has_feature), and how much slower a program runs there: the
// sanitizers check every memory access, and a whole program's start (Qt, the window, the fleet)
// takes several times as long, a minute or more under ThreadSanitizer on a loaded machine.
// A hang guard (a limit past which a test calls a child or a wait stuck) is scaled by
// kSanitizerSlowdown; a bound a test judges the program against is never scaled.

// gcc 12 has no __has_feature; clang has no __SANITIZE_*__.
#if defined(__has_feature)
#define ZYN_TEST_HAS_FEATURE(name) __has_feature(name)
#else
#define ZYN_TEST_HAS_FEATURE(name) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || ZYN_TEST_HAS_FEATURE(address_sanitizer)
#define ZYN_TEST_UNDER_ADDRESS_SANITIZER 1
#else
#define ZYN_TEST_UNDER_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__) || ZYN_TEST_HAS_FEATURE(thread_sanitizer)
#define ZYN_TEST_UNDER_THREAD_SANITIZER 1
#else
#define ZYN_TEST_UNDER_THREAD_SANITIZER 0
#endif

// For code that must not even be compiled under a sanitizer (one that wraps the same calls).
#define ZYN_TEST_UNDER_SANITIZER (ZYN_TEST_UNDER_ADDRESS_SANITIZER || ZYN_TEST_UNDER_THREAD_SANITIZER)

namespace zyn::test {

inline constexpr bool kUnderAddressSanitizer = ZYN_TEST_UNDER_ADDRESS_SANITIZER;
inline constexpr bool kUnderThreadSanitizer = ZYN_TEST_UNDER_THREAD_SANITIZER;
inline constexpr bool kUnderSanitizer = kUnderAddressSanitizer || kUnderThreadSanitizer;

inline constexpr int kSanitizerSlowdown = kUnderSanitizer ? 4 : 1;

} // namespace zyn::test
