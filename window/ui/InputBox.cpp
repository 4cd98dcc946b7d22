/*
 * Asks for one line of text in a modal dialog and hands it back through the same reference that
 * supplied the proposal. The caller's string is written only after OK; until then the edit line
 * holds the working text, and the optional browse function works on a copy of it.
 */
#include "InputBox.h"

#include "MessageBox.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

bool InputQuery(const QString& caption, const QString& prompt, QString& value, QWidget* parent,
                const std::function<bool(QString& value)>& browse) {
    QDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setObjectName(QStringLiteral("InputBox"));

    auto* label = new QLabel(prompt, &dialog);
    auto* edit = new QLineEdit(value, &dialog);
    edit->setObjectName(QStringLiteral("InputEdit"));
    // The proposal starts selected, so typing replaces it.
    edit->selectAll();
    // The texts come from Qt's own translations ("OK", "Annulla" in Italian): the platform
    // theme is not asked, as some themes hand out their texts untranslated.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto* ok = buttons->button(QDialogButtonBox::Ok);
    auto* cancel = buttons->button(QDialogButtonBox::Cancel);
    // Without a loaded translation translate() returns its source text, so the button still reads
    // "&OK".
    ok->setText(WithAltLetter(QCoreApplication::translate("QPlatformTheme", "OK")));
    cancel->setText(WithAltLetter(QCoreApplication::translate("QPlatformTheme", "Cancel")));
    // Fixed names, independent of the translated text on the buttons.
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    cancel->setObjectName(QStringLiteral("Cancel"));
    if (browse) {
        // The action role neither accepts nor rejects, so the box stays open after browsing.
        auto* more = buttons->addButton(QStringLiteral("&Sfoglia…"), QDialogButtonBox::ActionRole);
        more->setObjectName(QStringLiteral("Sfoglia"));
        more->setAutoDefault(false);
        QObject::connect(more, &QPushButton::clicked, &dialog, [&dialog, edit, browse] {
            QString text = edit->text();
            // The browse function may open dialogs of its own, and this box may be closed
            // meanwhile; its result is then dropped.
            if (browse(text) && dialog.isVisible())
                edit->setText(text);
            edit->setFocus();
        });
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    // Room for about 40 characters: at an average width of 7 pixels, 280.
    dialog.setMinimumWidth(label->fontMetrics().averageCharWidth() * 40);

    // An empty line confirmed with OK still counts as an answer; only a rejection returns false.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}

} // namespace ui
