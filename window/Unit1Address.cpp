// The window's server address and login: the host box read as people write addresses (port,
// URL, user and password), the address remembered for the next start, and a named login
// asked for when the server refuses the anonymous one.
#include "Unit1.h"

#include "FailureReason.h"
#include "FtpReply.h"
#include "LoginDialog.h"
#include "Settings.h"
#include "WindowSettings.h"

#include <QFile>
#include <QLineEdit>

#include <cstdlib>
#include <optional>

#include <iostream>

namespace {

std::string Bytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// 530 (not logged in) and 332 (an account is needed) ask for another login.
bool LoginRefused(const TFailure& failure) {
    return failure.Kind == TFailureKind::ServerReply &&
           (failure.Reply.rfind("530", 0) == 0 || failure.Reply.rfind("332", 0) == 0);
}

// Settings are a convenience: one that cannot be written costs the user nothing now.
template <typename Write> void Remember(Write&& write) {
    try {
        write();
    } catch (const Exception&) {
    }
}

} // namespace

bool TForm1::ReadAddress(TFtpAddress& address) {
    try {
        address = ParseFtpAddress(HostTxt->text().trimmed().toStdString());
    } catch (const EAddressError& e) {
        ShowFailure(e.Failure);
        return false;
    }
    FAddress = address;
    return true;
}

TVerifyMode WindowVerify() {
    std::string problem;
    const TVerifyMode mode = VerifySetting(problem);
    if (!problem.empty()) // the strictest reading holds
        std::cout << problem << "; using require" << std::endl;
    return mode;
}

void TForm1::ConfigureClient(const TFtpAddress& address) {
    NMFTP1->Host = address.Host;
    std::string problem;
    NMFTP1->KeepAliveSeconds = KeepAliveSetting(problem);
    if (!problem.empty())
        std::cout << problem << "; " << DefaultKeepAliveSeconds << " s it is" << std::endl;
    NMFTP1->Security = address.Implicit ? TFtpSecurity::FsImplicit : WindowSecurity();
    // A port in the address holds for its command; without one, the client's own port.
    if (!FPortFromAddress)
        FBasePort = NMFTP1->Port;
    FPortFromAddress = address.Port != 0;
    NMFTP1->Port = address.Port != 0 ? address.Port : FBasePort;
    if (address.Port == 0 && NMFTP1->Security == TFtpSecurity::FsImplicit && NMFTP1->Port == 21)
        NMFTP1->Port = 990; // implicit TLS has a port of its own
    NMFTP1->UserID = address.User.empty() ? AnonymousUser() : address.User;
    NMFTP1->Password = address.HasPassword               ? address.Password
                       : IsAnonymousUser(NMFTP1->UserID) ? AnonymousPassword()
                                                         : NamedUserPassword();
    // Behind a NAT active mode cannot work: passive mode then gets its turn.
    NMFTP1->DataModeFallback = true;
    NMFTP1->Verify = WindowVerify();

    const std::string shown = address.WithoutPassword();
    Remember([&] { TWindowSettings().SetLastAddress(shown); });
    if (address.HasPassword) // typed once, never shown again
        HostTxt->setText(QString::fromUtf8(shown.c_str()));
}

void TForm1::ConnectWithLogin() {
    TFailure failure;
    if (!LogIn(failure)) {
        SetTransferBusy(false);
        if (!FOutcomeShown) { // one failure, one box
            FOutcomeShown = true;
            ShowFailure(failure);
        }
    }
}

bool TForm1::LogIn(TFailure& failure) {
    const QString server =
        QString::fromUtf8(FAddress.Host.c_str()) + QLatin1Char(':') + QString::number(NMFTP1->Port);
    for (int refusals = 0;; ++refusals) {
        try {
            NMFTP1->Connect();
            return true;
        } catch (const Exception& e) {
            // A server may echo the password back in its refusal: it is shown nowhere.
            failure = e.Failure;
            failure.Reply = MaskedSecret(failure.Reply, NMFTP1->Password);
            failure.Detail = MaskedSecret(failure.Detail, NMFTP1->Password);
        }
        if (!FClosing) // no terminal controls
            std::cout << PrintableText(MaskedSecret(EnglishText(failure), NMFTP1->Password))
                      << std::endl;
        QString user, password;
        bool retry = false;
        if (!FClosing && LoginRefused(failure)) {
            user = QString::fromUtf8((IsAnonymousUser(NMFTP1->UserID)
                                          ? TWindowSettings().UserFor(NMFTP1->Host, NMFTP1->Port)
                                          : NMFTP1->UserID)
                                         .c_str());
            const QString note =
                refusals == 0 ? QStringLiteral("Il server chiede un nome utente e una password.")
                              : QStringLiteral("Accesso rifiutato: %1. Riprovare.")
                                    .arg(ItalianServerReply(failure.Reply));
            retry = ui::AskLogin(server, note, user, password, this) && !FClosing;
        }
        if (!retry)
            return false;
        NMFTP1->UserID = Bytes(user);
        NMFTP1->Password = Bytes(password);
        password.fill(QLatin1Char(' '));
        Remember([&] { TWindowSettings().SetUserFor(NMFTP1->Host, NMFTP1->Port, NMFTP1->UserID); });
    }
}

QString TForm1::ProposedReceiveName() const {
    try {
        const TFtpAddress address = ParseFtpAddress(HostTxt->text().trimmed().toStdString());
        if (!address.Path.empty() && !address.PathIsFolder())
            return QFile::decodeName(QByteArray::fromStdString(address.Path));
    } catch (const EAddressError&) {
        // Told when the command connects.
    }
    return QStringLiteral("file.zip");
}

std::string TForm1::RemoteNameToSend() const {
    const std::string name = Bytes(FName->text());
    return FAddress.PathIsFolder() ? FAddress.Path + name : name;
}
