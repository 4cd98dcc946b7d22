// The program's main block: the application, its one window, and the message loop that runs
// until the window closes.
#include "Application.h"
#include "FailureReason.h"
#include "FtpReply.h"
#include "MessageBox.h"
#include "Pictures.h"
#include "QtPump.h"
#include "SpedoraVersion.h"
#include "Translations.h"
#include "Unit1.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

const char HelpText[] =
    "Usage: spedora [OPTIONS]\n"
    "\n"
    "Opens the transfer window \"Spedora (FTP)\": it sends one file to an FTP server\n"
    "(\"&Invia\") or receives one file from it (\"&Ricevi\"), on port 21, in active mode\n"
    "(passive when active cannot connect), with an anonymous login. A receive lands in the\n"
    "current folder under the remote file's own name, as NAME.part until it is whole; a\n"
    "broken-off receive resumes behind the end of that partial file. A local file of the same\n"
    "name is continued only where the server proves it is the remote file's beginning, and\n"
    "otherwise left alone unless the user answers \"Riprendi\" or \"Sostituisci\".\n"
    "The address may be host, host:port, [v6]:port or a URL ftp://[user@]host[:port]/path\n"
    "or ftps://...; a server that refuses the anonymous login gets a dialog for a name and\n"
    "password. The last address is shown again at the next start.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "Qt's own options (such as -platform or -style) are passed on to Qt.\n"
    "\n"
    "The login comes from $SPEDORA_FTP_USER (default: anonymous); an anonymous login's\n"
    "password from $SPEDORA_FTP_ANONYMOUS_PASSWORD (default: visitante), a named user's from\n"
    "$SPEDORA_FTP_PASSWORD, which never goes to an anonymous login. $SPEDORA_FTP_KEEPALIVE\n"
    "(default 60) is the seconds of silence before a TCP keep-alive probe, 0 for none.\n"
    "\n"
    "Exit status: 0 when the window was closed.\n";

// --help and --version are answered before Qt starts, so they need no display. Returns the
// exit status when one of them was given, else -1.
int AnswerInfoOption(int argc, char* argv[]) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HelpText, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("spedora %s\n", SpedoraVersion);
            return 0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const int status = AnswerInfoOption(argc, argv); status >= 0)
        return status;
    QApplication app(argc, argv);
    // The window is a tool window, which Qt does not count as a last window: it says itself
    // when it has closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // The task bar and the window switcher show the installed icon, else the built-in one;
    // the desktop entry's name ties the window to its menu entry.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("spedora"), ui::ApplicationPicture()));
    QGuiApplication::setDesktopFileName(QStringLiteral("spedora"));
    ui::QtPump pump;
    if (!ui::InstallItalianTranslations(app))
        qWarning("Qt's Italian translations are not installed: the dialogs stay in English");
    Application->OnException = [](TObject*, const std::string& message, const TFailure& failure) {
        std::cout << PrintableText(message) << std::endl; // for a report
        ui::ShowErrorMessage(ItalianReason(failure));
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
