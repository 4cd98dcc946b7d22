// The modal message boxes: an OK box whose caption is the application's title, and the error
// box of the top-level exception handler. Both return once the user has closed them.
#pragma once

#include <QString>

class QWidget;

namespace ui {

// Application->Title, or "Spedora" when the program has set none.
QString ApplicationTitle();
// A button's text with an Alt letter: the first one, unless the text marks one already.
QString WithAltLetter(const QString& text);
void ShowMessage(const QString& text, QWidget* parent = nullptr);
void ShowErrorMessage(const QString& text, QWidget* parent = nullptr);
// A question with "Continua" and "Annulla"; Annulla is the default, so Enter and Esc
// refuse. True only for "Continua".
bool AskToContinue(const QString& text, QWidget* parent = nullptr);
// A local file in the way: "Riprendi", "Sostituisci" or "Annulla"; Annulla is the default, so
// Enter and Esc leave the file alone.
enum class TFileInTheWay { Resume, Replace, Cancel };
TFileInTheWay AskResumeOrReplace(const QString& text, QWidget* parent = nullptr);
// Ends every modal box or dialog that is open, innermost first, as if cancelled.
void CloseModalDialogs();

} // namespace ui
