#include "Application.h"

#include "EventLoop.h"
#include "SysUtils.h"

#include <iostream>
#include <unistd.h>

namespace {
TApplication TheApplication;

// The toolkit's events belong to the main thread; another thread pumps only its own loop.
bool OnGuiThread() {
    return ::gettid() == ::getpid();
}
} // namespace

TApplication* const Application = &TheApplication;

using plat::detail::EventLoop;

void TApplication::DispatchPlatformEvents() {
    auto& loop = EventLoop::Instance();
    loop.Poll(0);
    loop.FireDueTimers();
    loop.DispatchQueued();
}

void TApplication::ProcessMessages() {
    DispatchPlatformEvents();
    if (OnGuiThread() && GuiEvents)
        GuiEvents(false);
}

void TApplication::AwaitAndProcessMessages() {
    auto& loop = EventLoop::Instance();
    if (!loop.HasWork()) {
        if (OnGuiThread() && GuiEvents)
            GuiEvents(true); // the toolkit sleeps, and wakes through EventDescriptor() too
        else
            loop.Poll(-1); // the timer descriptor bounds the sleep by the next due timer
    }
    ProcessMessages();
}

int TApplication::EventDescriptor() const {
    return EventLoop::Instance().Descriptor();
}

void TApplication::HandleException(TObject* sender) {
    TFailure failure = DetailFailure(TFailureKind::Internal, "Unknown exception");
    try {
        throw;
    } catch (const std::exception& e) {
        failure = FailureIn(e);
    } catch (...) {
    }
    const std::string message = EnglishText(failure);
    if (OnException)
        OnException(sender, message, failure);
    else
        std::cerr << message << std::endl;
}
