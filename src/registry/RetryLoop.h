#pragma once

// The retry loop of the device operations that try again until a device answers at all.
//
// Threading: runs on the caller's thread, which it blocks for up to the total plus one attempt.

#include "common/TickTimer.h"

#include <chrono>
#include <thread>

namespace zyn {

// The pause after an attempt that got no answer.
inline constexpr int kRetryPauseMs = 300;

// Calls `attempt` (with the try's number, from 1) until it gives a status other than -1, pausing
// kRetryPauseMs after each -1 and stopping once `totalMs` has passed; gives the last status.
template <class Attempt>
int retryUntilAnswered(int totalMs, Attempt attempt)
{
    const TickTimer timer(totalMs);
    for (int tries = 1;; ++tries) {
        const int status = attempt(tries);
        if (status != -1)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
        if (timer.isExpired())
            return -1;
    }
}

} // namespace zyn
