// The platform's dialogs speak the window's language, and the all-files filter of the open-file
// dialog shows every file, names without a dot included.
#include "WindowFixture.h"

#include "OpenDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QDir>
#include <QTest>

namespace {

QString Plain(QString text) {
    return text.remove(QLatin1Char('&'));
}

TEST_F(WindowTest, TheInputBoxSpeaksItalian) {
    TypeHost(QStringLiteral("127.0.0.1"));
    QString ok, cancel;
    OnTick = [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box && box->objectName() == QLatin1String("InputBox") && ok.isEmpty()) {
            ok = Plain(box->findChild<QPushButton*>(QStringLiteral("OK"))->text());
            cancel = Plain(box->findChild<QPushButton*>(QStringLiteral("Cancel"))->text());
        }
    };
    InputAnswer.reset(); // the robot cancels it
    Click(form->BitBtn3);
    EXPECT_EQ(ok.toStdString(), "OK");
    EXPECT_EQ(cancel.toStdString(), "Annulla");
    ASSERT_EQ(InputProposals.size(), 1u);
    EXPECT_EQ(InputProposals[0].toStdString(), "file.zip");
}

TEST_F(WindowTest, TheFileDialogSpeaksItalianAndListsFilesWithoutADot) {
    cwd.write("LEGGIMI", "no dot in this name");
    cwd.write("dati.bin", "a dot");
    TOpenDialog::TestChoice = nullptr; // the real dialog
    QString title, filterText;
    QStringList listed;
    OnTick = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        filterText = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
        // What the dialog lists is its folder through its filter's patterns; read here, so the
        // test waits for no background listing that a busy machine may hold up.
        const QString filter = dialog->nameFilters().value(0); // with its patterns
        const qsizetype open = filter.lastIndexOf(u'('); // the patterns' own parentheses
        const QString patterns = filter.mid(open + 1, filter.lastIndexOf(u')') - open - 1);
        listed = dialog->directory().entryList(patterns.split(u' ', Qt::SkipEmptyParts), QDir::Files);
        if (listed.contains(QStringLiteral("dati.bin"))) {
            dialog->selectFile(QStringLiteral("LEGGIMI"));
            static_cast<QDialog*>(dialog)->accept(); // through the dialog, as OK does
        }
    };
    Click(form->Button1);
    EXPECT_EQ(title.toStdString(), "Apri");
    EXPECT_EQ(filterText.toStdString(), "Tutti i files (*.*)");
    EXPECT_TRUE(listed.contains(QStringLiteral("LEGGIMI"))) << listed.join(u',').toStdString();
    EXPECT_EQ(form->FName->text().toStdString(), "LEGGIMI");
}

} // namespace
