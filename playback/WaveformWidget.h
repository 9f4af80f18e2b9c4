#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Overview of one WAV file's first channel as at most 1000 min/max bars, with
// a centre line, a playhead and a border; a left click asks for a seek.
// Reads the file itself with a reader of its own, synchronously, on the GUI
// thread. GUI thread only.
class WaveformWidget : public QWidget {
    Q_OBJECT

public:
    explicit WaveformWidget(QWidget* parent = nullptr);

    // Reads the whole file (path in UTF-8) and builds its bars while reading;
    // memory does not grow with the file's length. False, and the view empty,
    // when the file cannot be read or holds no frames.
    bool loadFile(const std::string& path);
    // Bars from one sample per frame, normalised so the loudest reaches full
    // height.
    void generatePeaks(const std::vector<float>& samples);
    // Fraction 0..1 of the file; changes of 0.001 or less are dropped.
    void setPlaybackPosition(double position);
    void clear();

signals:
    // Fraction 0..1 of the file where the user clicked.
    void seekRequested(double position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct WaveformWidgetTestPeer;

    std::vector<std::pair<float, float>> peaks;
    double playbackPosition = 0.0;
    double duration = 0.0;
    int64_t totalFrames = 0;
};
