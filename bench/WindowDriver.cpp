// Runs the real transfer window through one transfer as a person would: type the host, then
// either press "&Ricevi" and replace the proposed name in the input box, or choose the file in
// the open-file dialog, type the remote name and press "&Invia"; finally close the outcome
// box. Meant for QT_QPA_PLATFORM=offscreen and for measuring; the exit status is 0 only after
// "Trasferimento avvenuto!".
//
//   spedora-window-bench HOST PORT active|passive receive REMOTE_NAME
//   spedora-window-bench HOST PORT active|passive send LOCAL_PATH REMOTE_NAME
//
// The window receives REMOTE_NAME into the same name below the current folder.
#include "Application.h"
#include "QtPump.h"
#include "Unit1.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <optional>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* TransferDone = "Trasferimento avvenuto!";
// Often enough to answer a box at once, rarely enough to cost nothing measurable.
constexpr int AnswerIntervalMs = 20;

} // namespace

int main(int argc, char* argv[]) {
    const bool send = argc == 7 && std::string(argv[4]) == "send";
    if (!send && !(argc == 6 && std::string(argv[4]) == "receive")) {
        std::fprintf(stderr,
                     "usage: %s HOST PORT active|passive receive REMOTE_NAME\n"
                     "       %s HOST PORT active|passive send LOCAL_PATH REMOTE_NAME\n",
                     argv[0], argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::QtPump pump;

    Form1 = new TForm1;
    // The port and the data mode are stored settings of the window, not typed by a user.
    Form1->NMFTP1->Port = std::atoi(argv[2]);
    Form1->NMFTP1->Passive = std::string(argv[3]) == "passive";
    Form1->show();
    Form1->HostTxt->setText(QString::fromLocal8Bit(argv[1]));
    const QString remoteName = QString::fromLocal8Bit(argv[send ? 6 : 5]);
    if (send) {
        const QString localPath = QString::fromLocal8Bit(argv[5]);
        TOpenDialog::TestChoice = [localPath]() -> std::optional<QString> { return localPath; };
        Form1->Button1->click();
        Form1->FName->setText(remoteName);
    }

    int outcome = 1;
    QTimer answer;
    answer.setInterval(AnswerIntervalMs);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The box's first line is the outcome; what and where follow it.
            if (box->text().section(QLatin1Char('\n'), 0, 0) == QLatin1String(TransferDone))
                outcome = 0;
            else
                std::fprintf(stderr, "%s\n", box->text().toLocal8Bit().constData());
            box->accept();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            if (auto* edit = dialog->findChild<QLineEdit*>()) {
                edit->setText(remoteName);
                dialog->accept();
            }
        }
    });
    answer.start();

    // The whole transfer runs inside the click, as it does for a person.
    QTimer::singleShot(0, [&] {
        (send ? Form1->BitBtn1 : Form1->BitBtn3)->click();
        QCoreApplication::exit(outcome);
    });
    const int result = QApplication::exec();
    delete Form1;
    Form1 = nullptr;
    return result;
}
