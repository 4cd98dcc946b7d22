// One QApplication and one pump glue for every test, as in the program.
#include "QtPump.h"
#include "Translations.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::QtPump pump;
    ui::InstallItalianTranslations(app); // a test checks that it took
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
