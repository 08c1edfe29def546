#pragma once

// Included once by a fuzz target whose code logs at info level for each input (the package check,
// the framed link, the login): the run keeps errors only, so its output stays small and its speed
// is the code's own. Defines the target's libFuzzer initializer.

#include "platform/Logger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GetLogInstance()->setLevel(3);
    return 0;
}
