// The one wait: progress keeps it going past its time-out, the time-out or a cancel ends it
// with the kind it was given and the timer off, and a handler that destroys the component ends
// it without the wait touching the component again.
#include "Application.h"
#include "Psock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A timer that runs `tick` every `ms` while it lives.
std::unique_ptr<TThreadTimer> Every(std::uint32_t ms, std::function<void()> tick) {
    auto timer = std::make_unique<TThreadTimer>(nullptr);
    timer->SetInterval(ms);
    timer->SetOnTimer([tick = std::move(tick)](TObject*) { tick(); });
    return timer;
}

TEST(WaitTest, ProgressKeepsItGoingAndItsAbsenceEndsItByTheTimeOut) {
    TPowersock sock(nullptr);
    sock.TimeOut = 1000; // fifty ticks of progress: a busy machine does not make it fall
    TPowersock::TWait wait(sock);
    bool moved = false;
    auto progress = Every(20, [&] { moved = true; });
    // Over two time-outs long, with progress all along: still going.
    const auto start = Clock::now();
    while (wait.Going() && Clock::now() - start < 2500ms) {
        wait.Idle(); // the ticks wake it
        if (moved) {
            moved = false;
            wait.Progress();
        }
    }
    EXPECT_TRUE(wait.Going());
    // No more progress: the time-out ends it, told as the kind the wait was given.
    progress.reset();
    const auto quiet = Clock::now();
    while (wait.Going() && Clock::now() - quiet < 5s)
        wait.Idle();
    EXPECT_TRUE(sock.TimedOut);
    EXPECT_GE(Clock::now() - quiet, 1000ms);
    try {
        wait.End(TFailureKind::SendAborted);
        FAIL() << "a wait that timed out ended as if it had not";
    } catch (const EAbortError& e) {
        EXPECT_EQ(e.Failure.Kind, TFailureKind::SendAborted);
    }
    EXPECT_FALSE(sock.Canceled); // the time-out's cancel is cleared, TimedOut stays
    EXPECT_TRUE(sock.TimedOut);
    EXPECT_FALSE(sock.Timer->Enabled());
}

TEST(WaitTest, ACancelFromAHandlerEndsIt) {
    TPowersock sock(nullptr);
    sock.TimeOut = 0; // no time-out: only the cancel ends it
    auto cancel = Every(50, [&] { sock.Cancel(); });
    {
        TPowersock::TWait wait(sock);
        while (wait.Going())
            wait.Idle();
        EXPECT_THROW(wait.End(TFailureKind::ReadLineAborted), EAbortError);
    }
    EXPECT_FALSE(sock.Canceled);
    EXPECT_FALSE(sock.TimedOut);
    EXPECT_FALSE(sock.Timer->Enabled());
}

TEST(WaitTest, AHandlerThatDestroysTheComponentEndsItUntouched) {
    auto* sock = new TPowersock(nullptr);
    sock->TimeOut = 5000;
    auto destroy = Every(50, [&] {
        delete sock;
        sock = nullptr;
    });
    bool destroyed = false;
    try {
        TPowersock::TWait wait(*sock);
        for (;;)
            wait.Idle();
    } catch (const EDestroyedError&) {
        destroyed = true; // the wait's end touched nothing of it (the sanitizers tell)
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(sock, nullptr);
}

TEST(WaitTest, AnEndWithoutAStopTurnsTheTimerOff) {
    TPowersock sock(nullptr);
    sock.TimeOut = 1000;
    {
        TPowersock::TWait wait(sock);
        EXPECT_TRUE(sock.Timer->Enabled());
        wait.End(TFailureKind::SendAborted);
        EXPECT_FALSE(sock.Timer->Enabled());
        sock.TimerOn(); // what the caller does next is its own
    }
    EXPECT_TRUE(sock.Timer->Enabled()) << "a wait that was ended turned off a later timer";
    sock.TimerOff();
    {
        TPowersock::TWait untimed(sock, {.Timed = false});
        EXPECT_FALSE(sock.Timer->Enabled());
    }
}

} // namespace
