// Ctrl+C (and SIGTERM, SIGHUP) for a program whose waits all run inside the components' pump. The
// signal handler only sets a flag (nothing else is safe there); a timer of the components, ticking
// inside that same pump, notices the flag and hands each tick after it to the owner, who cancels
// what is waiting. A second Ctrl+C ends the process at once. Each thread that pumps (the
// logins of a parallel job) has a watch of its own.
#pragma once

#include "ThreadTimer.h"

#include <functional>
#include <memory>

class InterruptWatch {
public:
    // `onTick(n)` runs on the n-th tick (from 0) after the interrupt was noticed.
    explicit InterruptWatch(std::function<void(int tick)> onTick);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    static bool Interrupted();
    // 128 + the signal that interrupted: 130 for Ctrl+C, 143 for SIGTERM, 129 for SIGHUP.
    static int ExitStatus();
    static constexpr unsigned TickMs = 100;

private:
    std::function<void(int)> onTick_;
    std::unique_ptr<TThreadTimer> timer_;
    int ticks_ = 0;
};
