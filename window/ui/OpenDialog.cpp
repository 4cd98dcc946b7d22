#include "OpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>

std::function<std::optional<QString>()> TOpenDialog::TestChoice;

bool TOpenDialog::Execute(QWidget* parent) {
    std::optional<QString> chosen;
    if (TestChoice) {
        chosen = TestChoice();
    } else {
        // The filter's display text carries its pattern in brackets, as the dialog wants it.
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilter(Filter.section(QLatin1Char('|'), 0, 0));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen || !QFileInfo(*chosen).isFile())
        return false;
    FileName = QFileInfo(*chosen).absoluteFilePath();
    return true;
}
