// The modal input box: caption, prompt, one edit line, OK and Cancel.
#pragma once

#include <QString>

class QWidget;

namespace ui {

// Shows the box with `value` as the proposed text. True and the confirmed text in `value` when
// the user presses OK; false and `value` unchanged when the box is cancelled.
bool InputQuery(const QString& caption, const QString& prompt, QString& value,
                QWidget* parent = nullptr);

} // namespace ui
