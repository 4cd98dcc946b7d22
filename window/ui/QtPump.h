// Glue between the components' message pump and Qt's event loop, both ways: a socket notifier
// on the platform's event descriptor dispatches socket, timer and posted messages while Qt's
// own loop, a message box or a dialog runs; and the pump's GUI hook lets every wait of the
// components process Qt's events, so the window stays live. One instance, for the life of the
// QApplication.
#pragma once

class QSocketNotifier;

namespace ui {

class QtPump {
public:
    QtPump();
    ~QtPump();
    QtPump(const QtPump&) = delete;
    QtPump& operator=(const QtPump&) = delete;

private:
    QSocketNotifier* FNotifier;
};

} // namespace ui
