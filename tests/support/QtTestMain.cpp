#include <QApplication>

#include <gtest/gtest.h>

#include "ConfigManager.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Widget tests need one application object for the whole run; the platform
// is offscreen (QT_QPA_PLATFORM=offscreen from CTest).
int main(int argc, char** argv)
{
    // The settings store reads HOME once, when it is first used: point it at a
    // fresh folder before anything can touch it, so no test reads or writes
    // the real settings file.
    std::string home = (std::filesystem::temp_directory_path() / "quillox-home-XXXXXX").string();
    if (!::mkdtemp(home.data())) {
        std::fprintf(stderr, "cannot create a temporary HOME\n");
        return 1;
    }
    ::setenv("HOME", home.c_str(), 1);

    // No sound card in tests: the player renders to the paced null output.
    if (qgetenv("QUILLOX_NULL_OUTPUT").isEmpty())
        qputenv("QUILLOX_NULL_OUTPUT", "1");
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    // Nothing left unsaved, so the store's save at exit does not bring the
    // folder back after it is removed.
    (void)ConfigManager::getInstance().saveConfig("");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return result;
}
