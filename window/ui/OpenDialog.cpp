#include "OpenDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

std::function<std::optional<QString>()> TOpenDialog::TestChoice;
std::function<std::optional<QStringList>()> TOpenDialog::TestChoices;

namespace {

// "Text|pattern|Text|pattern..." as the dialog wants it: "Text (patterns)". "*.*" means every
// file, as users of the filter expect, so names without a dot are shown too.
QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            if (pattern.trimmed() == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        result << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                      QLatin1Char(')');
    }
    return result;
}

} // namespace

bool TOpenDialog::Execute(QWidget* parent) {
    std::optional<QStringList> chosen;
    if (TestChoices) {
        chosen = TestChoices();
    } else if (TestChoice) {
        if (const std::optional<QString> one = TestChoice())
            chosen = QStringList{*one};
    } else {
        QFileDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("OpenDialog"));
        // Qt's own dialog speaks the window's language; a desktop's native one follows the
        // desktop's.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::ReadOnly);
        // The list shows each filter's text as written, not the patterns behind it.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setFileMode(AllowMultiSelect ? QFileDialog::ExistingFiles
                                            : QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilters(NameFilters(Filter));
        // The folder of the last choice, else the current one; never a folder remembered from
        // elsewhere that may be gone by now.
        dialog.setDirectory(FileName.isEmpty() ? QDir::currentPath()
                                               : QFileInfo(FileName).absolutePath());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles();
    }
    if (!chosen || chosen->isEmpty() || (!AllowMultiSelect && chosen->size() > 1))
        return false;
    QStringList files;
    for (const QString& path : *chosen) {
        if (!QFileInfo(path).isFile())
            return false;
        files << QFileInfo(path).absoluteFilePath();
    }
    Files = files;
    FileName = files.constFirst();
    return true;
}
