// TThreadTimer: a periodic timer on the program's one thread. It owns a hidden window, sets
// platform timer 1 on it while Enabled, Interval != 0 and OnTimer is assigned, and fires
// OnTimer on each timer message that the pump dispatches. A write re-arms the timer only when
// it changes something (OnTimer always re-arms), so enabling a running timer keeps its
// countdown. No thread is created.
#pragma once

#include "Component.h"
#include "Messages.h"

#include <cstdint>
#include <functional>

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TThreadTimer : public TComponent {
public:
    explicit TThreadTimer(TComponent* AOwner);
    ~TThreadTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    std::uint32_t Interval() const { return FInterval; }
    void SetInterval(std::uint32_t value);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent value);

    plat::WindowHandle TimerWindow() const { return FTimerWindow; }

    // Kills platform timer 1 and sets it again when the timer should run; "No Timer" when the
    // platform refuses.
    void UpdateTimer();
    // Fires OnTimer.
    virtual void Timer();

private:
    std::uint32_t FInterval = 1000;
    plat::WindowHandle FTimerWindow = 0;
    TNotifyEvent FOnTimer;
    bool FEnabled = true;
};

plat::WindowHandle CreateTimerWindow(TThreadTimer* timer);
plat::LResult TimerWindowProc(plat::WindowHandle window, unsigned message, plat::WParam wParam,
                              plat::LParam lParam);
