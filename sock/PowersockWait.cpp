// The one wait every blocking operation of TPowersock is made of.
#include "PowersockSteps.h"

TPowersock::TWait::TWait(TPowersock& sock, TRules rules)
    : FSock(sock), FAlive(sock.AliveFlag()) {
    if (rules.Timed)
        FSock.TimerOn();
    else
        FArmed = false;
    if (rules.WatchPeer)
        FPeer.emplace(sock);
}

TPowersock::TWait::~TWait() {
    FPeer.reset();
    if (!FArmed || !*FAlive)
        return;
    try {
        FSock.TimerOff();
    } catch (...) {
        // Leaving by an exception already: the first failure is the one to report.
    }
}

void TPowersock::TWait::Idle() {
    FSock.PumpWhenIdle();
    if (FPeer)
        FPeer->Report();
}

void TPowersock::TWait::Busy() {
    FSock.Pump();
}

void TPowersock::TWait::Nap() {
    FSock.SleepAndPump();
}

void TPowersock::TWait::Progress() {
    if (FArmed)
        FSock.RestartTimer();
}

void TPowersock::TWait::Off() {
    if (!FArmed)
        return;
    FArmed = false;
    FSock.TimerOff();
}

void TPowersock::TWait::End(TFailureKind stopped) {
    if (FSock.Canceled || FSock.TimedOut) {
        // TimedOut stays, for the caller to tell a time-out from the user's cancel.
        FSock.Canceled = false;
        throw EAbortError(FailureOf(stopped));
    }
    Off();
}
