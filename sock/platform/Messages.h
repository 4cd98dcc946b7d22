// Hidden windows and the message queue, one of each thread that pumps.
//
// A window is a handle with a registered class (its window procedure) and one pointer slot.
// Messages are posted to a window and dispatched by the pump (Application.h) on the thread
// that made the window. A destroyed window's queued messages are dropped, never delivered. Timers
// post the timer message to their window, at most one pending per timer.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

using WindowHandle = std::uintptr_t; // 0: no window
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using WindowProc = LResult (*)(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

constexpr unsigned ActivateAppMessage = 28;
constexpr unsigned TimerMessage = 275;
constexpr unsigned FirstUserMessage = 1024;

// A class is registered once; registering a name again fails.
bool IsWindowClassRegistered(const std::string& className);
bool RegisterWindowClass(const std::string& className, WindowProc procedure);

// A hidden window of a registered class, or 0 when the class is unknown.
WindowHandle CreateHiddenWindow(const std::string& className);
// Registers the class on first use, creates a hidden window of it and stores `slot` in it
// (unless null); 0 when the class cannot be registered.
WindowHandle CreateHiddenWindowOfClass(const std::string& className, WindowProc procedure,
                                       void* slot);
// Removes the window, its timers and its queued messages. Unknown handles are ignored.
void DestroyWindow(WindowHandle window);
bool WindowExists(WindowHandle window);

void SetWindowSlot(WindowHandle window, void* value);
void* GetWindowSlot(WindowHandle window);

LResult DefaultWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

// Queues a message for the window; false when the window does not exist.
bool PostMessageTo(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

// Sets (or resets, from the full interval) timer `id` on the window: it posts TimerMessage
// with wParam = id every intervalMs while the pump runs. False when refused (no such window,
// interval 0).
bool SetWindowTimer(WindowHandle window, unsigned id, unsigned intervalMs);
void KillWindowTimer(WindowHandle window, unsigned id);

void Sleep(unsigned milliseconds);

} // namespace plat
