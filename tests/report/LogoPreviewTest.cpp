#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ConfigManager.h"
#include "SoundReportDialog.h"
#include "SoundReportDialogTestPeer.h"
#include "Theme.h"
#include "WindowTestSupport.h"

using windowtest::ModalHandler;

namespace {

// The darkest pixel of a widget's rendering, as grey level 0..255.
int darkestGrey(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

} // namespace

// The preview box is light; under the dark theme (light text everywhere) its
// "No logo" must still be readable.
TEST(LogoPreviewTest, NoLogoTextIsDarkOnTheLightPreviewBox)
{
    ConfigManager::getInstance().setString("soundreport.companyLogoPath", "");
    const QPalette oldPalette = QApplication::palette();
    QApplication::setPalette(buildDarkPalette());
    // The report window opens over the main window, whose style sheet
    // cascades to it.
    QWidget mainWindow;
    mainWindow.setStyleSheet(buildAppStyleSheet());
    SoundReportDialog dialog(&mainWindow);

    QString text;
    int textGrey = 255;
    int boxGrey = 0;
    ModalHandler look([&](QWidget* modal) {
        if (modal->windowTitle() != "Sound Report Configuration")
            return false;
        for (QLabel* label : modal->findChildren<QLabel*>()) {
            if (label->size() != QSize(150, 75))
                continue;
            text = label->text();
            textGrey = darkestGrey(label);
            boxGrey = qGray(label->grab().toImage().pixel(75, 10));   // above the text
        }
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->text() == "Cancel")
                b->click();
        return true;
    });
    ASSERT_TRUE(SoundReportDialogTestPeer::invoke(dialog, "onConfigure"));
    QApplication::setPalette(oldPalette);
    ASSERT_TRUE(look.handled);
    EXPECT_EQ(text, "No logo");
    EXPECT_GT(boxGrey, 230) << "the box stays light";
    EXPECT_LT(textGrey, 100) << "the text has the dark theme colour, not the light one";
}
