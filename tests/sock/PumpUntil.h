// Pumps the platform's message queue until a condition holds. The deadline is a watchdog that
// turns a stuck wait into a failure, not a measure of speed.
#pragma once

#include "Application.h"
#include "Messages.h"

#include <chrono>

template <typename Condition>
bool PumpUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Application->ProcessMessages();
        plat::Sleep(1);
    }
    return true;
}

// Pumps for a while with nothing to wait for: what must not happen gets its chance.
inline void PumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        Application->ProcessMessages();
        plat::Sleep(1);
    }
}
