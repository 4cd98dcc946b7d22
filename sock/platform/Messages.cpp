/*
 * Offers windows, messages and timers as free functions over the loop that EventLoop::Instance()
 * returns, which holds the class table and the window records. A class has to be registered before
 * a window of it can be made; CreateHiddenWindowOfClass does both and fills the slot. The slot and
 * posting functions look the handle up on each call, so an unknown one gives null, false or no
 * effect.
 */
#include "Messages.h"

#include "EventLoop.h"

#include <ctime>

namespace plat {

using detail::EventLoop;

bool IsWindowClassRegistered(const std::string& className) {
    return EventLoop::Instance().Classes.count(className) != 0;
}

bool RegisterWindowClass(const std::string& className, WindowProc procedure) {
    if (procedure == nullptr)
        return false;
    // An existing entry is left alone, so a second registration returns false and the first
    // procedure stays in force.
    return EventLoop::Instance().Classes.emplace(className, procedure).second;
}

WindowHandle CreateHiddenWindow(const std::string& className) {
    auto& loop = EventLoop::Instance();
    auto it = loop.Classes.find(className);
    return it == loop.Classes.end() ? 0 : loop.CreateWindow(it->second);
}

WindowHandle CreateHiddenWindowOfClass(const std::string& className, WindowProc procedure,
                                       void* slot) {
    // For a name already registered, the procedure given here is ignored and the window uses the
    // registered one.
    if (!IsWindowClassRegistered(className) && !RegisterWindowClass(className, procedure))
        return 0;
    WindowHandle window = CreateHiddenWindow(className);
    if (window != 0 && slot != nullptr)
        SetWindowSlot(window, slot);
    return window;
}

void DestroyWindow(WindowHandle window) {
    EventLoop::Instance().DestroyWindow(window);
}

bool WindowExists(WindowHandle window) {
    return EventLoop::Instance().FindWindow(window) != nullptr;
}

void SetWindowSlot(WindowHandle window, void* value) {
    if (auto* record = EventLoop::Instance().FindWindow(window))
        record->slot = value;
}

void* GetWindowSlot(WindowHandle window) {
    auto* record = EventLoop::Instance().FindWindow(window);
    return record ? record->slot : nullptr;
}

LResult DefaultWindowProc(WindowHandle, unsigned, WParam, LParam) {
    return 0;
}

bool PostMessageTo(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    auto& loop = EventLoop::Instance();
    if (!loop.FindWindow(window))
        return false;
    detail::QueuedMessage m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    loop.Post(std::move(m));
    return true;
}

bool SetWindowTimer(WindowHandle window, unsigned id, unsigned intervalMs) {
    return EventLoop::Instance().SetTimer(window, id, intervalMs);
}

void KillWindowTimer(WindowHandle window, unsigned id) {
    EventLoop::Instance().KillTimer(window, id);
}

void Sleep(unsigned milliseconds) {
    // The nanosecond part must stay below one second, hence the split: 2500 ms becomes 2 s and
    // 500000000 ns.
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // An interrupted sleep writes the remaining time back into ts, so the next round sleeps only
    // the rest.
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace plat
