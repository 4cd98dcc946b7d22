#include "InterruptWatch.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// Read by the watches of every thread; lock-free, so the handler may write them.
std::atomic<int> interruptCount = 0;
std::atomic<int> interruptSignal = 0;
static_assert(std::atomic<int>::is_always_lock_free);
// The handler stays installed while any thread's watch lives.
std::atomic<int> watches = 0;

extern "C" void OnInterruptSignal(int signal) {
    // The first request ends the transfer cleanly; a second one does not wait for that.
    if (interruptCount > 0)
        _exit(128 + signal);
    interruptSignal = signal;
    interruptCount = 1;
}

// Ctrl+C, a service manager's stop and a closed terminal all end a transfer the same way.
void SetInterruptHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace

InterruptWatch::InterruptWatch(std::function<void(int)> onTick)
    : onTick_(std::move(onTick)), timer_(std::make_unique<TThreadTimer>(nullptr)) {
    if (watches++ == 0)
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
    if (--watches == 0)
        SetInterruptHandler(SIG_DFL);
}

bool InterruptWatch::Interrupted() {
    return interruptCount != 0;
}

int InterruptWatch::ExitStatus() {
    const int signal = interruptSignal;
    return 128 + (signal != 0 ? signal : SIGINT);
}
