/*
 * Draws a level bar, a held peak line and a clip mark from values on a scale of 0 to 1000.
 * setValue is both the input and the clock: release, hold times and peak fall advance one step per
 * call, so it has to be called at a steady rate even when the value stays the same. The painting
 * only reads the state that setValue, setArmed and the two ways of clearing a clip leave behind.
 */
#include "MeterWidget.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {

constexpr float kRelease = 0.88f;      // share of the distance kept per tick
constexpr int kPeakHoldTicks = 30;     // 1.5 s at 50 ms
constexpr int kPeakFallPerTick = 12;
constexpr int kClipThreshold = 867;    // about -1.24 dBFS
constexpr int kClipHoldTicks = 200;    // 10 s at 50 ms

} // namespace

MeterWidget::MeterWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(12);
    setMinimumWidth(100);
    setToolTip(QStringLiteral("Clip indicator \u2014 clears after 10s, on new take, or click"));
}

void MeterWidget::setValue(int value)
{
    const int c = std::clamp(value, 0, 1000);
    const int oldPeak = peakHold;
    const int oldLevel = static_cast<int>(level);
    const bool oldClip = clipLatched;

    // Rises at once and falls gradually: from 1000 with an input of 0, the next calls give 880 and
    // then 774.4.
    if (static_cast<float>(c) >= level) {
        level = static_cast<float>(c);
    } else {
        level = static_cast<float>(c) + (level - static_cast<float>(c)) * kRelease;
        // Ends the fall within half a unit of the input, which the multiplication alone would only
        // creep towards.
        if (level < static_cast<float>(c) + 0.5f)
            level = static_cast<float>(c);
    }

    // A value equal to the peak renews the hold. After 30 lower values the mark drops by 12 per
    // call, but not below the input: from 800 with an input of 795 it goes to 795, not 788.
    if (c >= peakHold) {
        peakHold = c;
        peakHoldTicks = kPeakHoldTicks;
    } else if (peakHoldTicks > 0) {
        --peakHoldTicks;
    } else {
        peakHold = std::max(c, peakHold - kPeakFallPerTick);
    }

    // The clip test sees the value as passed in, before clamping.
    if (value >= kClipThreshold) {
        // Every value at or above the threshold restarts the full hold, so the mark goes out 200
        // calls after the last one.
        clipLatched = true;
        clipTicks = kClipHoldTicks;
    } else if (clipLatched && clipTicks > 0) {
        if (--clipTicks == 0)
            clipLatched = false;
    }

    // The level is compared as a whole number, so movement within one unit causes no repaint.
    if (peakHold != oldPeak || static_cast<int>(level) != oldLevel || clipLatched != oldClip)
        update();
}

void MeterWidget::setArmed(bool on)
{
    if (armed == on)
        return;
    armed = on;
    update();
}

void MeterWidget::clearClip()
{
    if (!clipLatched && clipTicks == 0)
        return;
    clipLatched = false;
    clipTicks = 0;
    update();
}

void MeterWidget::mousePressEvent(QMouseEvent* event)
{
    // Only a left click that clears a clip is consumed; other presses go on to the base class.
    if (event->button() == Qt::LeftButton && clipLatched) {
        clipLatched = false;
        clipTicks = 0;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MeterWidget::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);

    painter.fillRect(0, 0, w, h, QColor(18, 18, 22));
    painter.fillRect(1, 1, w - 2, h - 2, QColor(24, 24, 30));

    // The gradient spans the whole meter, so a colour marks a level, not the
    // tip of the bar.
    const int fill = std::min(w - 2, static_cast<int>((level / 1000.0f) * static_cast<float>(w - 2)));
    // At a width of 74 the inside measures 72 px, so a level of 500 fills 36 of them.
    if (fill > 0) {
        const QRect bar(1, 1, fill, h - 2);
        QLinearGradient colours(1, 0, w - 1, 0);
        if (armed) {
            colours.setColorAt(0.0, QColor(0, 190, 80));
            colours.setColorAt(0.28, QColor(0, 210, 60));
            colours.setColorAt(0.40, QColor(80, 220, 0));
            colours.setColorAt(0.55, QColor(230, 210, 0));
            colours.setColorAt(0.70, QColor(255, 160, 0));
            colours.setColorAt(0.82, QColor(255, 60, 20));
            colours.setColorAt(1.0, QColor(255, 20, 20));
        } else {
            colours.setColorAt(0.0, QColor(42, 42, 48));
            colours.setColorAt(0.5, QColor(38, 38, 44));
            colours.setColorAt(1.0, QColor(32, 32, 38));
        }
        painter.fillRect(bar, colours);
        if (armed) {
            QLinearGradient gloss(0, 1, 0, h - 1);
            gloss.setColorAt(0.0, QColor(255, 255, 255, 55));
            gloss.setColorAt(0.4, QColor(255, 255, 255, 0));
            gloss.setColorAt(1.0, QColor(0, 0, 0, 25));
            painter.fillRect(bar, gloss);
        }
    }

    // An unarmed meter stops at its grey bar, though peak and clip go on being tracked and appear
    // once it is armed.
    if (!armed)
        return;

    if (peakHold > 0) {
        const float p = static_cast<float>(peakHold) / 1000.0f;
        const int x = static_cast<int>(static_cast<float>(w - 2) * p);
        // A peak too close to the left edge gets no line: at a width of 74, a peak of 41 gives 2
        // and is left out, while 42 gives 3 and is drawn.
        if (x >= 3) {
            QColor colour = p < 0.4f ? QColor(100, 255, 120, 220)
                            : p < 0.7f ? QColor(255, 240, 60, 220)
                                       : QColor(255, 80, 60, 240);
            painter.setPen(QPen(colour, 2, Qt::SolidLine));
            painter.drawLine(x + 1, 1, x + 1, h - 2);
        }
    }

    // Painted last, so the red block covers the right end of the bar and a peak line there.
    if (clipLatched) {
        painter.setPen(Qt::NoPen);
        painter.fillRect(w - 5, 1, 4, h - 2, QColor(255, 30, 30));
        painter.setPen(QPen(QColor(255, 80, 80), 1));
        painter.setBrush(Qt::NoBrush);
        // An outline reaches one pixel beyond the size it is given, hence w - 1 and h - 1 to stay
        // inside the widget.
        painter.drawRect(0, 0, w - 1, h - 1);
    }
}
