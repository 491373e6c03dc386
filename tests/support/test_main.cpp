// The main of every test program: a Qt application object (a widget one for GUI suites, under the
// offscreen platform; the program's own for suites that define VELMORA_TEST_APPLICATION) and a temporary data folder, so no test touches the user's files.
#include "support/test_env.h"

#include <gtest/gtest.h>

#if defined(VELMORA_TEST_APPLICATION)
// The program's own application object: an error that escapes an event handler is handled, not fatal.
#include "ui/application_errors.h"
using TTestApplication = TVelmoraApplication;
#elif defined(VELMORA_TEST_GUI)
#include <QApplication>
using TTestApplication = QApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
#ifdef VELMORA_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    testing::InitGoogleTest(&argc, argv);
    TTestApplication app(argc, argv);
    TTestEnv env;
    return RUN_ALL_TESTS();
}
