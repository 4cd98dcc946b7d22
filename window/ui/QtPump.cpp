#include "QtPump.h"

#include "Application.h"
#include "MessageBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

namespace ui {

QtPump::QtPump()
    : FNotifier(new QSocketNotifier(Application->EventDescriptor(), QSocketNotifier::Read)) {
    // The platform's dispatch may be re-entered (a handler that waits pumps again), so the
    // notifier stays enabled while it runs; nothing may escape into Qt's event loop.
    QObject::connect(FNotifier, &QSocketNotifier::activated, [] {
        try {
            Application->DispatchPlatformEvents();
        } catch (const std::exception &e) {
            ShowErrorMessage(QString::fromLocal8Bit(e.what()));
        }
    });
    Application->GuiEvents = [](bool wait) {
        QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents
                                             : QEventLoop::AllEvents);
    };
}

QtPump::~QtPump() {
    Application->GuiEvents = nullptr;
    delete FNotifier;
}

} // namespace ui
