#pragma once

namespace zyn::test {

// The checkout the tests were built from, without a trailing separator: for cases that read
// committed files (the language files, golden files, scripts). It is compiled into one small file
// of the test main, so that no other test file carries the checkout's path on its command line:
// a clone in another folder then finds every other test file in the compiler cache.
const char* sourceDir();

} // namespace zyn::test
