// The modal question about a server certificate that does not verify: what it is (subject,
// issuer, validity, SHA-256 fingerprint), why it is not trusted, and three answers.
#pragma once

#include "TlsSession.h"

#include <QString>

class QWidget;

namespace ui {

enum class TCertificateChoice { AcceptAlways, AcceptOnce, Cancel };

// `warning`, when not empty, stands above the rest (a stored certificate was replaced).
// Closing the dialog any other way is Cancel.
TCertificateChoice AskAboutCertificate(const QString& server,
                                       const plat::TlsCertificateInfo& certificate,
                                       const QString& reason, const QString& warning,
                                       QWidget* parent = nullptr);

} // namespace ui
