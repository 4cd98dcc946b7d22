// TOpenDialog: the open-file dialog. The chosen file must exist (and so must its folder);
// after a confirmed choice FileName holds its full path. With AllowMultiSelect several files
// may be chosen at once: Files holds them all (FileName the first).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

class TOpenDialog {
public:
    // "Display text|pattern" pairs joined by "|"; the pattern "*.*" takes every file.
    QString Filter = QStringLiteral("Tutti i files (*.*)|*.*");
    QString FileName;
    bool AllowMultiSelect = false;
    QStringList Files;

    // Shows the dialog modally; false, FileName unchanged, when the user cancels.
    bool Execute(QWidget* parent);

    // Tests answer in place of the user: the path chosen, or nothing for a cancel.
    static std::function<std::optional<QString>()> TestChoice;
    // The same with several paths; asked first when set.
    static std::function<std::optional<QStringList>()> TestChoices;
};
