/*
 * Shows a modal form with user name and password, and copies both to the caller only after OK. The
 * user name serves as proposal and as result, while the password field starts empty each time. The
 * answer is true only for a confirmed form with a user name in it.
 */
#include "LoginDialog.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

bool AskLogin(const QString& server, const QString& note, QString& user, QString& password,
              QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("LoginDialog"));
    dialog.setWindowTitle(server);
    auto* layout = new QVBoxLayout(&dialog);
    auto* why = new QLabel(note, &dialog);
    why->setObjectName(QStringLiteral("LoginNote"));
    why->setWordWrap(true);
    layout->addWidget(why);

    auto* fields = new QFormLayout;
    auto* userEdit = new QLineEdit(user, &dialog);
    userEdit->setObjectName(QStringLiteral("LoginUser"));
    auto* passwordEdit = new QLineEdit(&dialog);
    passwordEdit->setObjectName(QStringLiteral("LoginPassword"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    // The row's label becomes the field's buddy, so Alt+N moves the focus to the user name and
    // Alt+P to the password.
    fields->addRow(QStringLiteral("&Nome utente:"), userEdit);
    fields->addRow(QStringLiteral("&Password:"), passwordEdit);
    layout->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("&OK"), &dialog);
    ok->setObjectName(QStringLiteral("OK"));
    // Enter in either field confirms the form.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Annulla"), &dialog);
    cancel->setObjectName(QStringLiteral("Annulla"));
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // A wrapping label can shrink to a narrow column, so the dialog asks for about 44 characters:
    // at 7 pixels each, 308.
    dialog.setMinimumWidth(why->fontMetrics().averageCharWidth() * 44);
    (user.isEmpty() ? userEdit : passwordEdit)->setFocus();

    const bool accepted = dialog.exec() == QDialog::Accepted;
    // After a cancel both of the caller's strings keep what they held.
    if (accepted) {
        user = userEdit->text();
        password = passwordEdit->text();
    }
    passwordEdit->clear(); // the secret leaves no copy behind in the widget
    // OK with an empty name also answers false, though the strings were overwritten by then.
    return accepted && !user.isEmpty();
}

} // namespace ui
