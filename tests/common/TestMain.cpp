// One QApplication on Qt's offscreen platform for every test program.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "TestUtil.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    PrepareTestRuntimeDir();
    QApplication app(argc, argv);
    InitTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
