// The window's encryption: the mode from SPEDORA_FTP_TLS, and the question about a
// certificate that does not verify, with the certificates trusted always.
#include "Unit1.h"

#include "CertificateDialog.h"
#include "MessageBox.h"
#include "Settings.h"
#include "TrustStore.h"

#include <cstdlib>
#include <iostream>

TFtpSecurity WindowSecurity() {
    std::string problem;
    const TFtpSecurity mode = TlsSetting(problem);
    if (!problem.empty()) // the strictest reading holds
        std::cout << problem << "; using require" << std::endl;
    return mode;
}

void TForm1::NMFTP1PlainText(TPlainTextRisk Risk, bool& Proceed) {
    // A named login's password must not go out readable behind the user's back; the
    // anonymous one has nothing to hide.
    if (Risk != TPlainTextRisk::Login)
        return;
    if (FClosing) {
        Proceed = false;
        return;
    }
    Proceed = ui::AskToContinue(
        QStringLiteral("Il server %1 non offre la cifratura: nome utente e password "
                       "viaggerebbero in chiaro, leggibili da chiunque sia sulla rete.\n\n"
                       "Continuare senza cifratura?")
            .arg(QString::fromStdString(NMFTP1->Host)),
        this);
}

void TForm1::NMFTP1CertificateUntrusted(const plat::TlsCertificateInfo& Certificate,
                                        const std::string& Reason, bool& Accept) {
    const TTrustStore store;
    const std::string stored = store.Fingerprint(NMFTP1->Host, NMFTP1->Port);
    if (!stored.empty() && stored == Certificate.sha256) {
        Accept = true;
        return;
    }
    QString warning;
    if (!stored.empty())
        warning = QStringLiteral("Attenzione: il server presenta un certificato diverso da quello "
                                 "accettato in precedenza (impronta %1). Potrebbe trattarsi di "
                                 "un'intercettazione.")
                      .arg(QString::fromStdString(stored));
    const QString server =
        QString::fromStdString(NMFTP1->Host) + QStringLiteral(":") + QString::number(NMFTP1->Port);
    switch (ui::AskAboutCertificate(server, Certificate, QString::fromStdString(Reason), warning,
                                    this)) {
    case ui::TCertificateChoice::AcceptAlways:
        store.Trust(NMFTP1->Host, NMFTP1->Port, Certificate.sha256);
        Accept = true;
        break;
    case ui::TCertificateChoice::AcceptOnce: Accept = true; break;
    case ui::TCertificateChoice::Cancel: Accept = false; break;
    }
}
