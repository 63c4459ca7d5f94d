// One QApplication on Qt's offscreen platform for every test program.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "TestHome.h"
#include "TestUtil.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    PrepareTestHome();
    PrepareTestRuntimeDir();
    QApplication app(argc, argv);
    // Tests open and close many windows in one process: a test's last window closing must not post
    // a quit that ends the next test's dialog loop.
    QApplication::setQuitOnLastWindowClosed(false);
    InitTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
