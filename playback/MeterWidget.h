#pragma once

#include <QWidget>

// Horizontal level meter of one track strip, fed one value per poll tick
// (every 50 ms): linear amplitude x 1000, 1000 = full scale. Smooths the
// release, holds the peak for 30 ticks and latches a clip (867 or more) for
// 200 ticks or until clicked. Knows nothing of audio. GUI thread only.
class MeterWidget : public QWidget {
    Q_OBJECT

public:
    explicit MeterWidget(QWidget* parent = nullptr);

    // One tick. Repaints only when the peak, the whole part of the level or
    // the clip state changed.
    void setValue(int value);
    void setArmed(bool armed);
    void clearClip();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend struct MeterWidgetTestPeer;

    float level = 0.0f;
    int peakHold = 0;
    int peakHoldTicks = 0;
    int clipTicks = 0;
    bool armed = true;
    bool clipLatched = false;
};
