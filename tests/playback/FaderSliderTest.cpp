/*
 * Tests FaderSlider from two sides: where it looks for its knob image, and how the knob label and
 * the mouse behave on a live widget. The search depends on the executable's folder, so it is
 * observed through a separate program copied into a temporary folder tree and run there. The
 * widget tests show the slider in a parent window, wait until it is exposed, and then compare the
 * label's position with the handle rectangle the style computes. Internal state is read through
 * FaderSliderTestPeer.
 */
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "FaderSlider.h"
#include "TempDir.h"

// Gives the tests the slider's own members. The pixmaps are returned by reference, so they are
// valid only while the slider lives.
struct FaderSliderTestPeer {
    static QLabel* knobLabel(FaderSlider& f) { return f.knobLabel; }
    static const QPixmap& scaledPixmap(FaderSlider& f) { return f.scaledPixmap; }
    static const QPixmap& sourcePixmap(FaderSlider& f) { return f.sourcePixmap; }
    static int handleDrawWidth(FaderSlider& f) { return f.handleDrawWidth; }
    static int handleDrawHeight(FaderSlider& f) { return f.handleDrawHeight; }
};

namespace {

using Peer = FaderSliderTestPeer;
namespace fs = std::filesystem;

// The search runs relative to the executable, so a copy of a small program
// that prints the result is run from a folder laid out like an app bundle.
QString probe(const fs::path& exe)
{
    QProcess process;
    process.start(QString::fromStdString(exe.string()), {});
    // A program that fails to start or runs over ten seconds yields this text, which matches no
    // expected path, so the comparison fails with a readable reason. trimmed() below drops the
    // newline the program prints.
    if (!process.waitForFinished(10000))
        return QStringLiteral("<probe did not finish>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(FaderSlider, ImageSearchFollowsItsOrderAndFallsBackBesideTheExecutable)
{
    TempDir dir;
    // Paths are compared as strings, so links in the temporary folder's path are resolved first.
    const fs::path root = fs::canonical(dir.path());
    // The executable sits four folders deep so that even MacOS/../../.., which is root/a, stays
    // inside the temporary tree.
    const fs::path macos = root / "a" / "b" / "c" / "MacOS";
    fs::create_directories(macos);
    fs::create_directories(root / "a" / "b" / "c" / "Resources");
    fs::create_directories(root / "a" / "assets");
    fs::create_directories(root / "a" / "b" / "assets");
    const fs::path exe = macos / "probe";
    fs::copy_file(QUILLOX_FADER_PROBE, exe);

    const QString macosDir = QString::fromStdString(macos.string());
    // No image exists yet: the search still answers with a path, the one beside the executable.
    EXPECT_EQ(probe(exe), macosDir + QStringLiteral("/fader.png"));

    // Each candidate, added from the last to the first, takes over.
    const fs::path candidates[] = {
        root / "a" / "b" / "assets" / "fader.png",   // MacOS/../../assets
        root / "a" / "assets" / "fader.png",         // MacOS/../../../assets
        root / "a" / "b" / "fader.png",              // MacOS/../../
        root / "a" / "b" / "c" / "Resources" / "fader.png",
        macos / "fader.png",
    };
    // Earlier copies stay in place, so each new candidate has to win against all those added
    // before it. QFile::copy refuses to overwrite, hence the assertion.
    for (const fs::path& candidate : candidates) {
        SCOPED_TRACE(candidate.string());
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLOX_FADER_IMAGE), QString::fromStdString(candidate.string())));
        EXPECT_EQ(probe(exe), QString::fromStdString(candidate.string()));
    }
}

// The build puts fader.png beside this test program.
TEST(FaderSlider, KnobFollowsTheHandleAtItsDrawSize)
{
    ASSERT_TRUE(QFile::exists(FaderSlider::findFaderImagePath()));
    QWidget parent;
    // The parent owns the slider and deletes it, so there is no delete here.
    auto* fader = new FaderSlider(Qt::Vertical, &parent);
    fader->setRange(-600, 60);
    fader->setValue(0);
    fader->setHandleDrawSize(40, 70);
    fader->setFixedWidth(56);
    fader->setFixedHeight(260);
    fader->reloadHandlePixmap();
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    QLabel* knob = Peer::knobLabel(*fader);
    ASSERT_NE(knob, nullptr);
    EXPECT_TRUE(knob->isVisible());
    // Without this attribute the label would take the presses meant for the slider beneath it.
    EXPECT_TRUE(knob->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(knob->size(), QSize(40, 70));
    // The device-independent size is compared because on a high-density screen the pixmap holds
    // more pixels than 40 by 70.
    EXPECT_EQ(Peer::scaledPixmap(*fader).deviceIndependentSize().toSize(), QSize(40, 70));
    EXPECT_EQ(fader->style()->name().toLower(), QStringLiteral("fusion"));

    // Rebuilds the style option from public getters and asks the style for the handle, giving a
    // position that does not come from the knob label. upsideDown is set for a vertical slider
    // because its maximum is at the top.
    auto handleCentre = [&] {
        QStyleOptionSlider option;
        option.initFrom(fader);
        option.subControls = QStyle::SC_None;
        option.activeSubControls = QStyle::SC_None;
        option.orientation = fader->orientation();
        option.maximum = fader->maximum();
        option.minimum = fader->minimum();
        option.tickPosition = fader->tickPosition();
        option.tickInterval = fader->tickInterval();
        option.upsideDown = fader->orientation() == Qt::Vertical;
        option.direction = Qt::LeftToRight;
        option.sliderPosition = fader->sliderPosition();
        option.sliderValue = fader->value();
        option.singleStep = fader->singleStep();
        option.pageStep = fader->pageStep();
        return fader->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, fader).center();
    };
    EXPECT_EQ(knob->geometry().center(), handleCentre());

    const int before = knob->geometry().center().y();
    fader->setValue(60);
    EXPECT_EQ(knob->geometry().center(), handleCentre());
    EXPECT_LT(knob->geometry().center().y(), before);   // louder is higher
    fader->setValue(-600);
    EXPECT_GT(knob->geometry().center().y(), before);
}

TEST(FaderSlider, DrawSizeBelowOneBecomesOneAndWidensAVerticalSlider)
{
    FaderSlider fader(Qt::Vertical, nullptr);
    // The limit of 20 is narrower than the 40 set below, so a draw size that kept it would leave
    // the knob no room. 16777215 is Qt's value for no maximum.
    fader.setMaximumWidth(20);
    fader.setHandleDrawSize(0, -5);
    EXPECT_EQ(Peer::handleDrawWidth(fader), 1);
    EXPECT_EQ(Peer::handleDrawHeight(fader), 1);
    fader.setHandleDrawSize(40, 70);
    EXPECT_EQ(fader.minimumWidth(), 40);
    EXPECT_EQ(fader.maximumWidth(), 16777215);
}

TEST(FaderSlider, RightPressDoesNotMoveTheFaderLeftPressDoes)
{
    QWidget parent;
    auto* fader = new FaderSlider(Qt::Vertical, &parent);
    fader->setRange(-600, 60);
    fader->setValue(0);
    fader->setFixedSize(56, 260);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    // Value 0 lies 60 of 660 steps below the top, so a point 10 pixels above the bottom is far
    // from the handle and a press that counts must lower the value.
    const QPoint nearBottom(28, 250);
    // The event is built by hand so that its accepted flag can be read afterwards. Mouse events
    // start out accepted, so false means that it was ignored.
    QMouseEvent right(QEvent::MouseButtonPress, nearBottom, fader->mapToGlobal(nearBottom), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(fader, &right);
    EXPECT_FALSE(right.isAccepted());
    EXPECT_EQ(fader->value(), 0);

    QTest::mousePress(fader, Qt::LeftButton, Qt::NoModifier, nearBottom);
    QTest::mouseRelease(fader, Qt::LeftButton, Qt::NoModifier, nearBottom);
    EXPECT_LT(fader->value(), 0);
}

} // namespace
