/*
 * Puts the certificate question together as one rich-text label over three buttons, runs it
 * modally and returns the button's meaning. Text from outside is escaped on its way into the
 * label. The buttons share one local variable for the answer, which starts as Cancel, so a dialog
 * that ends without a button trusts nothing. Storing an accepted certificate is left to the
 * caller.
 */
#include "CertificateDialog.h"

#include "MessageBox.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {

// Reads the bytes as UTF-8 and escapes them, because the label interprets HTML: a subject holding
// "<b>" is shown with those characters and does not turn bold.
QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toHtmlEscaped();
}

} // namespace

TCertificateChoice AskAboutCertificate(const QString& server,
                                       const plat::TlsCertificateInfo& certificate,
                                       const QString& reason, const QString& warning,
                                       QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("CertificateDialog"));
    dialog.setWindowTitle(ApplicationTitle());
    auto* layout = new QVBoxLayout(&dialog);

    QString html;
    if (!warning.isEmpty())
        html += QStringLiteral("<p><b>%1</b></p>").arg(warning.toHtmlEscaped());
    // The reason is the TLS library's own words, in English.
    html += QStringLiteral("<p>Il certificato del server %1 non è attendibile (secondo la libreria "
                           "TLS: %2).</p>")
                .arg(server.toHtmlEscaped(), reason.toHtmlEscaped());
    // All five values go in with one arg call, so a "%2" inside the subject stays as it is and
    // does not draw in the issuer.
    html +=
        QStringLiteral("<table>"
                       "<tr><td>Soggetto:</td><td>%1</td></tr>"
                       "<tr><td>Emittente:</td><td>%2</td></tr>"
                       "<tr><td>Valido dal:</td><td>%3</td></tr>"
                       "<tr><td>Valido fino al:</td><td>%4</td></tr>"
                       "<tr><td>Impronta SHA-256:</td><td><tt>%5</tt></td></tr>"
                       "</table>")
            .arg(Text(certificate.subject), Text(certificate.issuer), Text(certificate.notBefore),
                 Text(certificate.notAfter), Text(certificate.sha256));
    html += QStringLiteral("<p>Continuare solo se l'impronta è quella attesa.</p>");
    auto* label = new QLabel(html, &dialog);
    label->setObjectName(QStringLiteral("CertificateText"));
    label->setTextFormat(Qt::RichText);
    // Lets the user copy the fingerprint to compare it with the expected one.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);

    auto* buttons = new QHBoxLayout;
    // The click handlers hold a reference to this local; that works because exec() returns before
    // it goes out of scope.
    TCertificateChoice choice = TCertificateChoice::Cancel;
    auto addButton = [&](const char* text, TCertificateChoice answer) {
        auto* button = new QPushButton(QString::fromUtf8(text), &dialog);
        // The name is the text without its Alt mark: "Accetta &sempre" is found as "Accetta
        // sempre".
        button->setObjectName(QString::fromUtf8(text).remove(QLatin1Char('&')));
        // Enter presses the default ("Annulla") wherever the focus is: trusting takes a
        // click or the button's own key.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &choice, answer] {
            // Each button closes the dialog with accept(), "Annulla" included; only the stored
            // answer tells them apart.
            choice = answer;
            dialog.accept();
        });
        buttons->addWidget(button);
        return button;
    };
    addButton("Accetta &sempre", TCertificateChoice::AcceptAlways);
    addButton("Accetta &questa volta", TCertificateChoice::AcceptOnce);
    QPushButton* cancel = addButton("&Annulla", TCertificateChoice::Cancel);
    cancel->setDefault(true);
    layout->addLayout(buttons);
    // Space presses the focused button, so the focus starts on the refusal too.
    cancel->setFocus();

    // Esc, the window's close button and CloseModalDialogs end in a rejection, whatever the
    // variable holds.
    if (dialog.exec() != QDialog::Accepted)
        return TCertificateChoice::Cancel;
    return choice;
}

} // namespace ui
