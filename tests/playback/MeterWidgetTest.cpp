#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "MeterWidget.h"
#include "WidgetTestPeers.h"

namespace {

using Peer = MeterWidgetTestPeer;

// Feeds `values` one tick each and returns the state after every tick.
struct Tick {
    float level;
    int peak;
    bool clip;
};
std::vector<Tick> run(MeterWidget& meter, const std::vector<int>& values)
{
    std::vector<Tick> out;
    for (int v : values) {
        meter.setValue(v);
        out.push_back({Peer::level(meter), Peer::peakHold(meter), Peer::clipLatched(meter)});
    }
    return out;
}

TEST(MeterWidget, StartsEmptyArmedWithItsMinimumSizeAndToolTip)
{
    MeterWidget meter;
    EXPECT_EQ(Peer::level(meter), 0.0f);
    EXPECT_EQ(Peer::peakHold(meter), 0);
    EXPECT_FALSE(Peer::clipLatched(meter));
    EXPECT_EQ(meter.minimumWidth(), 100);
    EXPECT_EQ(meter.minimumHeight(), 12);
    EXPECT_EQ(meter.toolTip(), QStringLiteral("Clip indicator \u2014 clears after 10s, on new take, or click"));
}

TEST(MeterWidget, LevelRisesAtOnceAndFallsByTwelvePercentOfTheDistance)
{
    MeterWidget meter;
    std::vector<int> values{1000};
    values.resize(70, 0);
    const auto ticks = run(meter, values);
    EXPECT_FLOAT_EQ(ticks[0].level, 1000.0f);
    EXPECT_FLOAT_EQ(ticks[1].level, 880.0f);
    EXPECT_FLOAT_EQ(ticks[2].level, 774.4f);
    // Single precision, as the meter computes it, until it snaps to 0.
    float expected = 1000.0f;
    for (size_t i = 1; i < ticks.size(); ++i) {
        SCOPED_TRACE(i);
        expected = expected * 0.88f;
        if (expected < 0.5f)
            expected = 0.0f;
        EXPECT_FLOAT_EQ(ticks[i].level, expected);
    }
    EXPECT_EQ(ticks.back().level, 0.0f);

    // A fall towards a non-zero value snaps within half a step of it.
    MeterWidget other;
    run(other, {300, 298});
    EXPECT_FLOAT_EQ(Peer::level(other), 299.76f);
    run(other, std::vector<int>(12, 298));
    EXPECT_EQ(Peer::level(other), 298.0f);
}

TEST(MeterWidget, PeakHoldsThirtyTicksThenFallsTwelvePerTick)
{
    MeterWidget meter;
    std::vector<int> values{500};
    values.resize(1 + 30 + 45, 0);
    const auto ticks = run(meter, values);
    for (int i = 0; i <= 30; ++i)
        EXPECT_EQ(ticks[static_cast<size_t>(i)].peak, 500) << i;
    EXPECT_EQ(ticks[31].peak, 488);
    EXPECT_EQ(ticks[32].peak, 476);
    EXPECT_EQ(ticks[31 + 40].peak, 500 - 12 * 41);   // 8
    EXPECT_EQ(ticks[31 + 41].peak, 0);               // meets the value, never below

    // A higher value during the hold raises the peak and restarts the hold;
    // a lower non-zero value stops the fall where it stands.
    MeterWidget other;
    std::vector<int> more{500, 0, 0, 600};
    more.resize(4 + 30, 0);
    more.push_back(550);
    more.push_back(550);
    const auto t2 = run(other, more);
    EXPECT_EQ(t2[3].peak, 600);
    EXPECT_EQ(t2[33].peak, 600);    // 30 ticks of hold after the 600
    EXPECT_EQ(t2[34].peak, 588);
    EXPECT_EQ(t2[35].peak, 576);
}

TEST(MeterWidget, ClipLatchesFrom867AndClearsOnThe200thTickBelow)
{
    {
        MeterWidget meter;
        EXPECT_FALSE(run(meter, {866}).back().clip);
        EXPECT_TRUE(run(meter, {867}).back().clip);
        EXPECT_EQ(Peer::clipTicks(meter), 200);
        std::vector<int> below(199, 0);
        EXPECT_TRUE(run(meter, below).back().clip);
        EXPECT_FALSE(run(meter, {0}).back().clip);   // the 200th
        EXPECT_EQ(Peer::clipTicks(meter), 0);
    }
    {
        // A new clip restarts the count.
        MeterWidget meter;
        run(meter, {900});
        run(meter, std::vector<int>(150, 100));
        run(meter, {2000});          // above range: the clip test sees it unclamped
        EXPECT_EQ(Peer::peakHold(meter), 1000);
        EXPECT_TRUE(run(meter, std::vector<int>(199, 0)).back().clip);
        EXPECT_FALSE(run(meter, {0}).back().clip);
    }
    {
        // Negative values clamp to 0 for level and peak.
        MeterWidget meter;
        run(meter, {-50});
        EXPECT_EQ(Peer::level(meter), 0.0f);
        EXPECT_EQ(Peer::peakHold(meter), 0);
        EXPECT_FALSE(Peer::clipLatched(meter));
    }
}

TEST(MeterWidget, LeftClickClearsALatchedClipOtherPressesPassOn)
{
    MeterWidget meter;
    meter.resize(74, 12);
    meter.setValue(900);
    ASSERT_TRUE(Peer::clipLatched(meter));

    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&meter, &right);
    EXPECT_TRUE(Peer::clipLatched(meter));
    EXPECT_FALSE(right.isAccepted());

    QMouseEvent left(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&meter, &left);
    EXPECT_FALSE(Peer::clipLatched(meter));
    EXPECT_EQ(Peer::clipTicks(meter), 0);
    EXPECT_TRUE(left.isAccepted());

    // Unlatched: the left press goes on to QWidget, which ignores it.
    QMouseEvent again(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&meter, &again);
    EXPECT_FALSE(again.isAccepted());

    meter.setValue(900);
    meter.clearClip();
    EXPECT_FALSE(Peer::clipLatched(meter));
    EXPECT_EQ(Peer::clipTicks(meter), 0);
}

QImage paint(MeterWidget& meter)
{
    return meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(MeterWidget, PaintsTheBarToItsLevelThePeakLineAndTheClipOutline)
{
    MeterWidget meter;
    meter.setFixedSize(74, 12);
    meter.setValue(500);
    QImage img = paint(meter);
    ASSERT_EQ(img.width(), 74);
    const QColor background(24, 24, 30);
    // Bar x 1..36 (36 px = trunc(0.5 * 72)), the 2-px peak line at x 37,
    // then the plain background.
    EXPECT_NE(QColor(img.pixel(1, 6)), background);
    EXPECT_NE(QColor(img.pixel(35, 6)), background);
    EXPECT_EQ(QColor(img.pixel(40, 6)), background);
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(18, 18, 22));
    const QColor peak = img.pixel(37, 6);
    EXPECT_GT(peak.red(), 200);   // yellow for a peak of 0.5
    EXPECT_GT(peak.green(), 200);

    // Clipped: red block at the right end and an outline round the meter.
    meter.setValue(950);
    img = paint(meter);
    EXPECT_EQ(QColor(img.pixel(71, 6)), QColor(255, 30, 30));
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(255, 80, 80));
    EXPECT_EQ(QColor(img.pixel(73, 11)), QColor(255, 80, 80));

    // Not armed: a grey bar only, even while latched.
    meter.setArmed(false);
    img = paint(meter);
    const QColor grey = img.pixel(10, 6);
    EXPECT_LT(grey.red(), 60);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_NE(QColor(img.pixel(71, 6)), QColor(255, 30, 30));
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(18, 18, 22));
}

TEST(MeterWidget, APeakBelowThreePixelsDrawsNoLine)
{
    MeterWidget meter;
    meter.setFixedSize(74, 12);
    meter.setValue(40);                 // x = trunc(72 * 0.04) = 2
    run(meter, std::vector<int>(3, 0));  // level falls, peak holds
    const QImage img = paint(meter);
    for (int x = 2; x < 6; ++x)
        EXPECT_EQ(QColor(img.pixel(x, 6)), QColor(24, 24, 30)) << x;
}

} // namespace
