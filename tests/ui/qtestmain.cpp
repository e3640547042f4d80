// The tests' main: a QApplication on Qt's offscreen platform, then the tests.

#include <gtest/gtest.h>

#include <QApplication>

#include "cleanup/errortext.h"
#include "ui/resources.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef VYCISTI_TEST_SCALE_FACTOR
    qputenv("QT_SCALE_FACTOR", VYCISTI_TEST_SCALE_FACTOR);
#endif
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromStdString(vycisti::applicationTitle()));
    vycisti::initResources();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
