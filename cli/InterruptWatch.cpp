#include "InterruptWatch.h"

#include <csignal>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t interruptCount = 0;

extern "C" void OnInterruptSignal(int) {
    // The first request ends the transfer cleanly; a second one does not wait for that.
    if (interruptCount > 0)
        _exit(130);
    interruptCount = 1;
}

void SetInterruptHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

InterruptWatch::InterruptWatch(std::function<void(int)> onTick)
    : onTick_(std::move(onTick)), timer_(std::make_unique<TThreadTimer>(nullptr)) {
    SetInterruptHandler(OnInterruptSignal);
    timer_->SetInterval(TickMs);
    timer_->SetOnTimer([this](TObject*) {
        if (interruptCount == 0)
            return;
        int tick = ticks_++;
        if (onTick_)
            onTick_(tick);
    });
    timer_->SetEnabled(true);
}

InterruptWatch::~InterruptWatch() {
    timer_.reset();
    SetInterruptHandler(SIG_DFL);
}

bool InterruptWatch::Interrupted() {
    return interruptCount != 0;
}
