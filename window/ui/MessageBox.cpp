/*
 * Builds the program's modal boxes on the stack and translates the pressed button into a plain
 * answer. The questions share one pattern: the cancel button is default, escape button and first
 * focus, and the result is found by comparing the clicked button with the others. A box that ends
 * in some other way therefore counts as a refusal, which is what CloseModalDialogs relies on.
 */
#include "MessageBox.h"

#include "Application.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

QString ApplicationTitle() {
    if (!Application->Title.empty())
        return QString::fromStdString(Application->Title);
    // The program's own name, as people read it, not the file's ("spedora").
    return QStringLiteral("Spedora");
}

// "Annulla" becomes "&Annulla", while "&OK" stays as it is. An empty text stays empty, as a lone
// mark would have no letter to stand before.
QString WithAltLetter(const QString& text) {
    if (text.contains(QLatin1Char('&')) || text.isEmpty())
        return text;
    return QLatin1Char('&') + text;
}

namespace {
// A question's button, found by tests and scripts under its plain name.
QPushButton* AddButton(QMessageBox& box, const char* text, QMessageBox::ButtonRole role) {
    // The box owns the button; the pointer is good only as long as the box.
    QPushButton* button = box.addButton(QString::fromUtf8(text), role);
    button->setObjectName(QString::fromUtf8(text).remove(QLatin1Char('&')));
    return button;
}
} // namespace

static void ShowBox(QMessageBox::Icon icon, const QString& text, QWidget* parent) {
    QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

void ShowMessage(const QString& text, QWidget* parent) {
    ShowBox(QMessageBox::NoIcon, text, parent);
}

void ShowErrorMessage(const QString& text, QWidget* parent) {
    ShowBox(QMessageBox::Critical, text, parent);
}

bool AskToContinue(const QString& text, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("PlainTextQuestion"));
    QPushButton* proceed = AddButton(box, "&Continua", QMessageBox::AcceptRole);
    QPushButton* cancel = AddButton(box, "&Annulla", QMessageBox::RejectRole);
    // An auto-default button would take over Enter once it has the focus.
    proceed->setAutoDefault(false);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    cancel->setFocus();
    box.exec();
    return box.clickedButton() == proceed;
}

TFileInTheWay AskResumeOrReplace(const QString& text, QWidget* parent) {
    QMessageBox box(QMessageBox::Question, ApplicationTitle(), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("LocalFileQuestion"));
    QPushButton* resume = AddButton(box, "&Riprendi", QMessageBox::AcceptRole);
    QPushButton* replace = AddButton(box, "&Sostituisci", QMessageBox::DestructiveRole);
    QPushButton* cancel = AddButton(box, "&Annulla", QMessageBox::RejectRole);
    resume->setAutoDefault(false);
    replace->setAutoDefault(false);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    cancel->setFocus();
    box.exec();
    // Only these two buttons lead to a change; the rest, including a box closed without a click,
    // falls through to Cancel.
    if (box.clickedButton() == resume)
        return TFileInTheWay::Resume;
    if (box.clickedButton() == replace)
        return TFileInTheWay::Replace;
    return TFileInTheWay::Cancel;
}

void CloseModalDialogs() {
    // Each reject hides its dialog and so takes it off the modal stack; the bound guards
    // against a modal widget that is no dialog and would never leave.
    for (int i = 0; i < 16; ++i) {
        // Asked anew each round, since a rejection brings up the dialog beneath. With a question
        // over an input box, two rounds reject and the third finds nothing.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // This only tells the dialog to end. Its exec() returns to the waiting caller once control
        // is back there, after this function has finished.
        dialog->reject();
    }
}

} // namespace ui
