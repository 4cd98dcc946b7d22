// TThreadTimer against the real pump: ticks, re-arming rules, stopping, failing handlers.
#include "ThreadTimer.h"
#include "PumpUntil.h"

#include "Application.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct TickCounter {
    int ticks = 0;
    TObject* lastSender = nullptr;
    TNotifyEvent Handler() {
        return [this](TObject* sender) {
            ++ticks;
            lastSender = sender;
        };
    }
};

std::unique_ptr<TThreadTimer> MakeTimer(std::uint32_t interval, TickCounter& counter) {
    auto timer = std::make_unique<TThreadTimer>(nullptr);
    timer->SetInterval(interval);
    timer->SetOnTimer(counter.Handler());
    return timer;
}

TEST(ThreadTimer, FiresRepeatedlyOnThePumpWithItselfAsSender) {
    TickCounter counter;
    auto timer = MakeTimer(10, counter);
    EXPECT_NE(timer->TimerWindow(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return counter.ticks >= 3; }));
    EXPECT_EQ(counter.lastSender, timer.get());
}

TEST(ThreadTimer, TicksOnlyWhilePumped) {
    TickCounter counter;
    auto timer = MakeTimer(5, counter);
    plat::Sleep(40); // no pump: nothing may run
    EXPECT_EQ(counter.ticks, 0);
    ASSERT_TRUE(PumpUntil([&] { return counter.ticks >= 1; }));
}

// Writing a property's current value must not restart the countdown: a timer rewritten far
// more often than its interval still ticks.
TEST(ThreadTimer, WritingCurrentValuesKeepsTheCountdown) {
    TickCounter counter;
    auto timer = MakeTimer(150, counter);
    ASSERT_TRUE(PumpUntil([&] {
        timer->SetEnabled(true);
        timer->SetInterval(150);
        return counter.ticks >= 2;
    }));
}

// Writing OnTimer always re-arms: rewritten every few milliseconds, it never reaches its tick.
TEST(ThreadTimer, WritingOnTimerRestartsTheCountdown) {
    TickCounter counter;
    auto timer = MakeTimer(500, counter);
    const TNotifyEvent handler = counter.Handler();
    const auto end = std::chrono::steady_clock::now() + 800ms;
    while (std::chrono::steady_clock::now() < end) {
        timer->SetOnTimer(handler);
        Application->ProcessMessages();
        plat::Sleep(5);
    }
    EXPECT_EQ(counter.ticks, 0);
    ASSERT_TRUE(PumpUntil([&] { return counter.ticks >= 1; }));
}

// A changed interval restarts the timer with the new period.
TEST(ThreadTimer, ChangingTheIntervalReArms) {
    TickCounter counter;
    auto timer = MakeTimer(60000, counter);
    PumpFor(30ms);
    EXPECT_EQ(counter.ticks, 0);
    timer->SetInterval(10);
    ASSERT_TRUE(PumpUntil([&] { return counter.ticks >= 2; }));
}

struct StoppedCase {
    const char* name;
    std::uint32_t interval;
    bool enabled;
    bool handler;
};
void PrintTo(const StoppedCase& c, std::ostream* out) {
    *out << c.name;
}

class ThreadTimerStopped : public ::testing::TestWithParam<StoppedCase> {};

// Each broken condition keeps the timer silent while a reference timer ticks beside it.
TEST_P(ThreadTimerStopped, NeverTicks) {
    const StoppedCase& c = GetParam();
    TickCounter counter;
    TThreadTimer timer(nullptr);
    timer.SetEnabled(c.enabled);
    timer.SetInterval(c.interval);
    if (c.handler)
        timer.SetOnTimer(counter.Handler());
    TickCounter reference;
    auto referenceTimer = MakeTimer(10, reference);
    ASSERT_TRUE(PumpUntil([&] { return reference.ticks >= 5; }));
    EXPECT_EQ(counter.ticks, 0);
}

INSTANTIATE_TEST_SUITE_P(Conditions, ThreadTimerStopped,
                         ::testing::Values(StoppedCase{"IntervalZero", 0, true, true},
                                           StoppedCase{"Disabled", 10, false, true},
                                           StoppedCase{"NoHandler", 10, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadTimer, DisablingStopsAndEnablingResumes) {
    TickCounter counter;
    auto timer = MakeTimer(10, counter);
    ASSERT_TRUE(PumpUntil([&] { return counter.ticks >= 1; }));
    timer->SetEnabled(false);
    const int before = counter.ticks;
    TickCounter reference;
    auto referenceTimer = MakeTimer(10, reference);
    ASSERT_TRUE(PumpUntil([&] { return reference.ticks >= 5; }));
    EXPECT_EQ(counter.ticks, before);
    timer->SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return counter.ticks > before; }));
}

// Destroying a running timer, also through its owner, stops it: no tick reaches freed memory.
TEST(ThreadTimer, DestructionStopsTheTimer) {
    TickCounter counter;
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* owned = new TThreadTimer(owner.get());
    owned->SetInterval(5);
    owned->SetOnTimer(counter.Handler());
    auto timer = MakeTimer(5, counter);
    ASSERT_TRUE(PumpUntil([&] { return counter.ticks >= 2; }));
    plat::Sleep(20); // both are due again when destroyed
    timer.reset();
    owner.reset();
    const int before = counter.ticks;
    TickCounter reference;
    auto referenceTimer = MakeTimer(5, reference);
    ASSERT_TRUE(PumpUntil([&] { return reference.ticks >= 5; }));
    EXPECT_EQ(counter.ticks, before);
}

// A failing handler is reported through the application and the timer keeps running.
TEST(ThreadTimer, HandlerExceptionReachesTheApplicationAndTicksGoOn) {
    struct Report {
        TObject* sender;
        std::string message;
    };
    std::vector<Report> reports;
    const auto savedHandler = Application->OnException;
    Application->OnException = [&](TObject* sender, const std::string& message, const TFailure&) {
        reports.push_back({sender, message});
    };
    int ticks = 0;
    TThreadTimer timer(nullptr);
    timer.SetInterval(10);
    timer.SetOnTimer([&](TObject*) {
        ++ticks;
        throw Exception("handler failed");
    });
    const bool ticked = PumpUntil([&] { return ticks >= 2; });
    Application->OnException = savedHandler;
    ASSERT_TRUE(ticked);
    ASSERT_GE(reports.size(), 1u);
    EXPECT_EQ(reports[0].sender, &timer);
    EXPECT_EQ(reports[0].message, "handler failed");
}

TEST(ThreadTimer, HandlerMayDestroyItsTimer) {
    auto* timer = new TThreadTimer(nullptr);
    timer->SetInterval(5);
    timer->SetOnTimer([&](TObject*) {
        delete timer;
        timer = nullptr;
    });
    ASSERT_TRUE(PumpUntil([&] { return timer == nullptr; }));
    PumpFor(20ms);
}

TEST(ThreadTimer, WindowProcIgnoresActivationAndDefaultsWithoutTimer) {
    TickCounter counter;
    auto timer = MakeTimer(60000, counter);
    EXPECT_EQ(TimerWindowProc(timer->TimerWindow(), plat::ActivateAppMessage, 1, 0), 0);
    // A timer message delivered by hand runs the handler like a tick.
    EXPECT_EQ(TimerWindowProc(timer->TimerWindow(), plat::TimerMessage, 1, 0), 0);
    EXPECT_EQ(counter.ticks, 1);
    // A window without a timer in its slot answers like any window.
    const plat::WindowHandle bare = CreateTimerWindow(nullptr);
    ASSERT_NE(bare, 0u);
    EXPECT_EQ(TimerWindowProc(bare, plat::TimerMessage, 1, 0),
              plat::DefaultWindowProc(bare, plat::TimerMessage, 1, 0));
    plat::DestroyWindow(bare);
}

} // namespace
