#include <QApplication>
#include <QNetworkProxyFactory>

#include <gtest/gtest.h>

#include "TempDir.h"

#include <cstdlib>

// The telemetry tests need one application object with the identity start-up
// gives it, and a platform settings store of their own: HOME points at a fresh
// folder and XDG_CONFIG_HOME is dropped before Qt can look at either, so no
// test reads or writes the user's real flags. Requests go straight to the
// loopback server, never through a proxy the environment may name.
int main(int argc, char** argv)
{
    static TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("QUILLOX_NO_TELEMETRY");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillox"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.0"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarsel Sound"));
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
