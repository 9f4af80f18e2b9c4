#pragma once

#include <QPixmap>
#include <QSlider>
#include <QString>

class QLabel;

// Vertical channel fader whose knob is the bitmap "fader.png", shipped beside
// the application and laid over the slider's handle position as a child
// label. Without the image the slider works as a plain QSlider and shows only
// what its style sheet draws. GUI thread only.
class FaderSlider : public QSlider {
    Q_OBJECT

public:
    FaderSlider(Qt::Orientation orientation, QWidget* parent);

    // First existing candidate of the knob image, searched beside the
    // executable, in the bundle's Resources folder and in nearby assets
    // folders; the executable's folder + "/fader.png" when none exists.
    [[nodiscard]] static QString findFaderImagePath();

    // Loads the image again (keeping the last one when it does not load) and
    // shows or hides the knob accordingly.
    void reloadHandlePixmap();
    // Knob size in logical pixels, each at least 1.
    void setHandleDrawSize(int width, int height);
    void updateScaledCache();
    void syncKnobGeometry();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    friend struct FaderSliderTestPeer;

    QLabel* knobLabel = nullptr;
    QPixmap sourcePixmap;
    QPixmap scaledPixmap;   // at the slider's device pixel ratio
    int handleDrawWidth = 40;
    int handleDrawHeight = 70;
};
