// The program's main block: the application, its one window, and the message loop that runs
// until the window closes.
#include "Application.h"
#include "MessageBox.h"
#include "QtPump.h"
#include "Translations.h"
#include "Unit1.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The window is a tool window, which Qt does not count as a last window: it says itself
    // when it has closed.
    QApplication::setQuitOnLastWindowClosed(false);
    ui::QtPump pump;
    if (!ui::InstallItalianTranslations(app))
        qWarning("Qt's Italian translations are not installed: the dialogs stay in English");
    Application->OnException = [](TObject*, const std::string& message) {
        ui::ShowErrorMessage(QString::fromLocal8Bit(message.c_str()));
    };

    Form1 = new TForm1;
    Form1->OnClosed = [] { QCoreApplication::quit(); };
    Form1->show();

    // SPEDORA_SCREENSHOT=path: save a picture of the window once shown, then quit.
    if (const char* shot = std::getenv("SPEDORA_SCREENSHOT"); shot && *shot) {
        const QString path = QString::fromLocal8Bit(shot);
        QTimer::singleShot(500, Form1, [path] {
            const bool saved = Form1->grab().save(path);
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }

    const int result = QApplication::exec();
    delete Form1;
    Form1 = nullptr;
    ReceiveFileName.clear();
    return result;
}
