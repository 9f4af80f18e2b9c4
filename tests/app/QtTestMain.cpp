#include <QApplication>

#include <gtest/gtest.h>

// Widget tests need one application object for the whole run; the platform
// is offscreen (QT_QPA_PLATFORM=offscreen from CTest).
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
