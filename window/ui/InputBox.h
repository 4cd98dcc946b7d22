// The modal input box: caption, prompt, one edit line, OK and Cancel.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ui {

// Shows the box with `value` as the proposed text. True and the confirmed text in `value` when
// the user presses OK; false and `value` unchanged when the box is cancelled.
// With `browse`, a button "&Sfoglia…" runs it on the edit line's text, which takes what it
// returns when it answers true.
bool InputQuery(const QString& caption, const QString& prompt, QString& value,
                QWidget* parent = nullptr,
                const std::function<bool(QString& value)>& browse = nullptr);

} // namespace ui
