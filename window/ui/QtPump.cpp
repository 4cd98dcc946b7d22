#include "QtPump.h"

#include "Application.h"
#include "FailureReason.h"
#include "MessageBox.h"
#include "SysUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <chrono>

namespace ui {

namespace {
// A transfer pumps once per 64 KiB block, thousands of times a second; the window needs Qt's
// events far less often to stay live, and repainting the gauge per block costs more than the
// transfer itself.
constexpr auto GuiSlice = std::chrono::milliseconds(10);
} // namespace

QtPump::QtPump()
    : FNotifier(new QSocketNotifier(Application->EventDescriptor(), QSocketNotifier::Read)) {
    // The platform's dispatch may be re-entered (a handler that waits pumps again), so the
    // notifier stays enabled while it runs; nothing may escape into Qt's event loop.
    QObject::connect(FNotifier, &QSocketNotifier::activated, [] {
        try {
            Application->DispatchPlatformEvents();
        } catch (const std::exception& e) {
            ShowErrorMessage(ItalianReason(FailureIn(e)));
        }
    });
    Application->GuiEvents = [](bool wait) {
        static std::chrono::steady_clock::time_point last;
        const auto now = std::chrono::steady_clock::now();
        if (!wait && now - last < GuiSlice)
            return;
        last = now;
        QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents
                                             : QEventLoop::AllEvents);
    };
}

QtPump::~QtPump() {
    Application->GuiEvents = nullptr;
    delete FNotifier;
}

} // namespace ui
