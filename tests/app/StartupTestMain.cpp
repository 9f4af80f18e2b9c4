#include "QuilloxApplication.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Start-up tests need the application object itself, not a plain
// QApplication, so they run in an executable of their own. HOME points at a
// fresh folder before anything can reach the settings store; static, so it
// outlives the store, which may save once more at exit.
int main(int argc, char** argv)
{
    static TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME"); // the platform settings store lives under HOME too
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QuilloxApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
