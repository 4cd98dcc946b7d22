// The application object: the message pump that every wait of the components runs, and the
// handler for exceptions that escape a timer's handler.
//
// ProcessMessages polls the registered sockets without blocking, turns what is ready into
// posted notifications, fires due timers, dispatches every message queued at its start once,
// then lets the GUI toolkit process its own events through a hook. AwaitAndProcessMessages
// first blocks until there is something to do (a socket event, a due timer, a posted message
// or a GUI event) and then pumps: a wait loop whose pass found nothing to do calls it, so
// waiting costs no processor time. EventDescriptor() is one pollable descriptor that becomes
// readable whenever the pump has work; an outer loop (Qt, a test) watches it.
#pragma once

#include "Failure.h"

#include <functional>
#include <string>

class TObject;

class TApplication {
public:
    // Runs inside ProcessMessages (wait false) or, instead of blocking on the descriptor,
    // inside AwaitAndProcessMessages (wait true: block until the toolkit has an event, the
    // descriptor included). Empty: no GUI. Only the main thread runs it; another thread's
    // pump serves that thread's own queue (see EventDescriptor).
    std::function<void(bool wait)> GuiEvents;
    // Reports an exception that escaped a timer's handler: its message and, as data, its
    // failure. Empty: the message goes to standard error.
    std::function<void(TObject* sender, const std::string& message, const TFailure& failure)>
        OnException;
    // The application's title, the caption of its message boxes.
    std::string Title;

    void ProcessMessages();
    void AwaitAndProcessMessages();
    // Polls sockets, timers and the queue once, without the GUI hook: what a GUI's watcher of
    // EventDescriptor() runs.
    void DispatchPlatformEvents();
    // The calling thread's descriptor.
    int EventDescriptor() const;

    // Call from inside a catch block: reports the exception in flight.
    void HandleException(TObject* sender);
};

extern TApplication* const Application;
