#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

#include "BwfMetadata.h"

class FaderSlider;
class MeterWidget;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QuilloxAudioPlayer;
class WaveformWidget;

// One track strip of the mixer window; the widgets belong to `widget`.
struct TrackStrip {
    QWidget* widget = nullptr;
    QLabel* nameLabel = nullptr;
    FaderSlider* fader = nullptr;
    QLabel* dbLabel = nullptr;
    QPushButton* muteButton = nullptr;
    QPushButton* soloButton = nullptr;
    MeterWidget* meter = nullptr;
};

// The track mixer in which one listed file is auditioned: transport, running
// time and timecode, waveform overview and one strip per channel. Owns the
// player and polls it every 50 ms; the engine never calls back. A tool
// window that deletes itself when closed. GUI thread only.
class FilePlaybackMixerDialog : public QDialog {
    Q_OBJECT

public:
    // Opens the file for playback and reads its waveform; when the player
    // cannot open it, shows a warning box before returning. The caller shows
    // the window.
    FilePlaybackMixerDialog(const QString& filePath, const QList<QString>& trackNames,
                            const BwfMetadata& metadata, QWidget* parent);
    ~FilePlaybackMixerDialog() override;

    // "MM:SS", minutes not limited; 00:00 for negative or non-finite values.
    [[nodiscard]] static QString formatTime(double seconds);
    // Fader value (tenths of a dB) as "-12.5 dB", "-∞ dB" at -590 and below.
    [[nodiscard]] static QString sliderToDbText(int value);
    // Fader value as a linear gain; 0 at -590 and below.
    [[nodiscard]] static float sliderToLinear(int value);

    // The path the window was opened with.
    QString filePath;

private slots:
    void onPlayPause();
    void onStop();
    void onWaveformSeek(double position);
    void onUiTick();

private:
    friend struct FilePlaybackMixerDialogTestPeer;

    void setupUi(const QList<QString>& trackNames);
    // The format line: channels, rate, depth, kind, duration and frame rate.
    [[nodiscard]] QString infoText() const;
    // Strip `track` (0-based) in `area`, its controls wired to that track.
    TrackStrip buildStrip(int track, const QString& name, QWidget* area);
    void updateTimecodeDisplay(double seconds);
    void applyFader(int track, int value);
    void updateTransportUi();

    double frameRate = 0.0;
    bool dropFrame = false;
    uint64_t timeReference = 0;
    uint32_t timecodeRate = 0;
    QuilloxAudioPlayer* player = nullptr;
    QLabel* fileNameLabel = nullptr;
    QLabel* infoLabel = nullptr;
    QPushButton* playButton = nullptr;
    QPushButton* stopButton = nullptr;
    WaveformWidget* waveform = nullptr;
    QLabel* timeLabel = nullptr;
    QLabel* timecodeLabel = nullptr;
    QLabel* frameRateLabel = nullptr;
    QScrollArea* stripArea = nullptr;
    QTimer* uiTimer = nullptr;
    std::vector<TrackStrip> strips;
};
