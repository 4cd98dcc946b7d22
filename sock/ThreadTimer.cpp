#include "ThreadTimer.h"

#include "Application.h"
#include "SysUtils.h"

namespace {

const char* const TimerWindowClass = "TmrWindowClass";
// One component has at most one platform timer, always this one on its own window.
constexpr unsigned TimerId = 1;

} // namespace

TThreadTimer::TThreadTimer(TComponent* AOwner) : TComponent(AOwner) {
    FEnabled = true;
    FInterval = 1000;
    // No platform timer yet: OnTimer is still empty.
    FTimerWindow = CreateTimerWindow(this);
}

TThreadTimer::~TThreadTimer() {
    // Stop the timer before its window goes, so no tick reaches a half-destroyed timer.
    FEnabled = false;
    UpdateTimer(); // only kills now; cannot raise
    plat::DestroyWindow(FTimerWindow);
    FTimerWindow = 0;
}

void TThreadTimer::SetEnabled(bool value) {
    // Writing the current value keeps a running countdown as it is.
    if (value == FEnabled)
        return;
    FEnabled = value;
    UpdateTimer();
}

void TThreadTimer::SetInterval(std::uint32_t value) {
    if (value == FInterval)
        return;
    FInterval = value;
    UpdateTimer();
}

void TThreadTimer::SetOnTimer(TNotifyEvent value) {
    // Always re-arms, even with the same handler.
    FOnTimer = std::move(value);
    UpdateTimer();
}

void TThreadTimer::UpdateTimer() {
    plat::KillWindowTimer(FTimerWindow, TimerId);
    if (FInterval != 0 && FEnabled && FOnTimer) {
        if (!plat::SetWindowTimer(FTimerWindow, TimerId, FInterval))
            throw Exception(FailureOf(TFailureKind::NoTimer));
    }
}

void TThreadTimer::Timer() {
    // A copy runs: the handler may destroy this timer, and with it FOnTimer.
    if (FOnTimer) {
        TNotifyEvent running = FOnTimer;
        running(this);
    }
}

plat::WindowHandle CreateTimerWindow(TThreadTimer* timer) {
    return plat::CreateHiddenWindowOfClass(TimerWindowClass, TimerWindowProc, timer);
}

plat::LResult TimerWindowProc(plat::WindowHandle window, unsigned message, plat::WParam wParam,
                              plat::LParam lParam) {
    auto* timer = static_cast<TThreadTimer*>(plat::GetWindowSlot(window));
    if (timer == nullptr)
        return plat::DefaultWindowProc(window, message, wParam, lParam);
    switch (message) {
    case plat::ActivateAppMessage: return 0;
    case plat::TimerMessage:
        // A failing handler is reported, never thrown through the pump; the timer stays armed.
        try {
            timer->Timer();
        } catch (...) {
            Application->HandleException(timer);
        }
        return 0;
    default: return plat::DefaultWindowProc(window, message, wParam, lParam);
    }
}
