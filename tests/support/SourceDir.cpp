/*
 * Gives tests the checkout path through a function call.
 */
#include "SourceDir.h"

namespace zyn::test {

const char* sourceDir()
{
    // ZYN_SOURCE_DIR must come from this file's compile command, already quoted.
    return ZYN_SOURCE_DIR;
}

} // namespace zyn::test
