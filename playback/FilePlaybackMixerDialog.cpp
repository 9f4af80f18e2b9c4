/*
 * Builds the playback window for one sound file and keeps it in step with the player it owns. The
 * player is opened before the widgets are built, because the number of strips and the duration
 * come from it. Buttons, faders and waveform clicks act on the player directly, while position,
 * play state and track peaks are polled by a timer. One time in seconds feeds the clock label, the
 * timecode and, as a share of the duration, the waveform.
 */
#include "FilePlaybackMixerDialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "FaderSlider.h"
#include "MeterWidget.h"
#include "QuilloxAudioPlayer.h"
#include "Theme.h"
#include "Timecode.h"
#include "WaveformWidget.h"

namespace {

// Fader units are tenths of a dB, so the range is -60.0 to +6.0 dB.
constexpr int kFaderMin = -600;
constexpr int kFaderMax = 60;
// The lowest 1 dB of travel counts as silence, so a fader at the bottom gives a gain of exactly 0
// instead of about 0.001.
constexpr int kSilentAtOrBelow = -590;
constexpr int kTickMs = 50;

// The grey of secondary texts (format line, dB read-outs); the theme has no
// name for it.
const QLatin1String kGreyText("#999999");

const char* const kFileNameStyle = "font-size: 15px; font-weight: 700; color: %1;";
const char* const kGreyTextStyle = "color: %1;";
const char* const kTimecodeStyle =
    "font-size: 28px; font-family: 'Courier New', 'Monaco', 'Menlo', monospace; font-weight: bold; "
    "padding: 0px; letter-spacing: 1px; background-color: transparent; color: %1;";
const char* const kFrameRateStyle =
    "font-size: 14px; color: %1; font-weight: bold; padding: 4px 10px; background-color: #4a2020; "
    "border: 1px solid %2; border-radius: 4px;";
const char* const kStripNameStyle = "font-size: %1px; font-weight: bold; color: %2;";
const char* const kDbLabelStyle = "font-size: %1px; color: %2;";
const char* const kStripButtonStyle =
    "QPushButton {  background-color: #3a3a3a;  color: #ccc;  border: 1px solid #555;  border-radius: 3px;  "
    "font-size: 10px;  font-weight: bold;}"
    "QPushButton:checked {  background-color: #c0392b;  color: #fff;  border: 1px solid #e74c3c;}"
    "QPushButton:hover { border: 1px solid #888; }";
// The slider's own handle is transparent; the knob image of FaderSlider lies
// over it.
const char* const kFaderStyle =
    "QSlider {    background: transparent;    padding: 0px;    margin: 0px;}"
    "QSlider::groove:vertical {    background: qlineargradient(x1:0, y1:0, x2:1, y2:0,         stop:0 #0a0a0a, "
    "stop:0.45 #222, stop:0.5 #333, stop:0.55 #222, stop:1 #0a0a0a);    width: 6px;    border-radius: 3px;    "
    "border: 1px solid %1;    margin: %2px 0px;}"
    "QSlider::handle:vertical {    width: %3px;    height: %4px;    margin: -%5px -%6px;    "
    "background: transparent;    border: none;}";

// The engine and Timecode hand back UTF-8 texts.
QString utf8ToQString(const std::string& s)
{
    // Passing the size keeps a text with an embedded zero byte whole.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The slider's handle is as large as the knob of setHandleDrawSize(40, 70).
QString faderStyleSheet()
{
    // Each arg fills the lowest place still open: border colour, groove margin 30, handle 40 x 70,
    // then handle margins -30 and -17. The 6 px groove widened by 17 px on either side gives the
    // 40 px handle width, so a new knob width needs a new last number too.
    return QString::fromLatin1(kFaderStyle).arg(Theme::kBorder).arg(30).arg(40).arg(70).arg(30).arg(17);
}

} // namespace

// A timecode sample rate of 0 in the metadata means none was given; the time reference is then
// read at the file's own sample rate.
FilePlaybackMixerDialog::FilePlaybackMixerDialog(const QString& path, const QList<QString>& trackNames,
                                                 const BwfMetadata& metadata, QWidget* parent)
    : QDialog(parent)
    , filePath(path)
    , frameRate(metadata.frameRate)
    , dropFrame(metadata.dropFrame)
    , timeReference(metadata.timeReference)
    , timecodeRate(metadata.tcSampleRate != 0 ? metadata.tcSampleRate : metadata.sampleRate)
{
    setWindowTitle(QStringLiteral("Playback Mixer"));
    setWindowFlag(Qt::Tool, true);
    setModal(false);
    // Closing destroys the object, so it must be created with new, and a plain pointer to it is
    // dangling once the window is closed.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setMinimumSize(520, 460);
    resize(720, 560);
    setStyleSheet(buildAppStyleSheet());

    // The player has no parent and is deleted by hand. One that fails to open is dropped at once,
    // so from here on a non-null pointer means an open file, and the slots test just that.
    player = new QuilloxAudioPlayer;
    if (!player->open(filePath.toStdString())) {
        delete player;
        player = nullptr;
    }
    setupUi(trackNames);
}

FilePlaybackMixerDialog::~FilePlaybackMixerDialog()
{
    // The player goes first; the timer and the child widgets are deleted later, by the base class
    // destructors. Clearing the pointer makes a widget signal that arrives in between do nothing.
    if (player) {
        player->close();
        delete player;
        player = nullptr;
    }
}

// Runs once, from the constructor, after the player was opened or dropped. The widgets belong to
// their Qt parents, so the pointers kept in the members need no delete.
void FilePlaybackMixerDialog::setupUi(const QList<QString>& trackNames)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    // The file name and the track names come from the file system and the
    // file: shown as they stand, never taken for markup.
    fileNameLabel = new QLabel(this);
    fileNameLabel->setTextFormat(Qt::PlainText);
    fileNameLabel->setText(QFileInfo(filePath).fileName());
    fileNameLabel->setStyleSheet(QString::fromLatin1(kFileNameStyle).arg(Theme::kTextPrimary));
    layout->addWidget(fileNameLabel);

    infoLabel = new QLabel(infoText(), this);
    infoLabel->setStyleSheet(QString::fromLatin1(kGreyTextStyle).arg(kGreyText));
    layout->addWidget(infoLabel);

    auto* transport = new QHBoxLayout;
    playButton = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral(" Play"), this);
    // Both buttons stay disabled until the end of the setup, and for good when the file did not
    // open.
    playButton->setEnabled(false);
    stopButton = new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), QStringLiteral(" Stop"), this);
    stopButton->setEnabled(false);
    timeLabel = new QLabel(QStringLiteral("00:00 / 00:00"), this);
    timeLabel->setMinimumWidth(110);
    timeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    transport->addWidget(playButton);
    transport->addWidget(stopButton);
    transport->addStretch();
    transport->addWidget(timeLabel);
    layout->addLayout(transport);

    auto* timecodeRow = new QHBoxLayout;
    timecodeLabel = new QLabel(QStringLiteral("--:--:--:--"), this);
    timecodeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    timecodeLabel->setStyleSheet(QString::fromLatin1(kTimecodeStyle).arg(QStringLiteral("#B8E0FF")));
    frameRateLabel = new QLabel(this);
    frameRateLabel->setStyleSheet(QString::fromLatin1(kFrameRateStyle).arg(Theme::kDanger, Theme::kDangerBorder));
    // A frame rate of 0 or below counts as unknown: dashes stand here and in the timecode, and the
    // format line leaves the rate out.
    frameRateLabel->setText(frameRate > 0.0 ? utf8ToQString(Timecode::formatFrameRate(frameRate, dropFrame))
                                            : QStringLiteral("--"));
    timecodeRow->addWidget(timecodeLabel);
    timecodeRow->addStretch();
    timecodeRow->addWidget(frameRateLabel);
    layout->addLayout(timecodeRow);
    // Needs nothing but the metadata, so it is filled in even when the player could not open the
    // file.
    updateTimecodeDisplay(0.0);

    // The view reads the file with a reader of its own, whether or not the
    // player opened it.
    waveform = new WaveformWidget(this);
    waveform->setMinimumHeight(90);
    waveform->setMaximumHeight(130);
    waveform->loadFile(filePath.toStdString());
    connect(waveform, &WaveformWidget::seekRequested, this, &FilePlaybackMixerDialog::onWaveformSeek);
    layout->addWidget(waveform);

    stripArea = new QScrollArea(this);
    // The content follows the height of the area, which matters because the vertical bar is off;
    // strips that do not fit the width are reached by scrolling sideways.
    stripArea->setWidgetResizable(true);
    stripArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stripArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripArea->setMinimumHeight(280);
    // Created without a parent because setWidget passes it to the scroll area, which then owns it.
    // Its layout has to be in place before that call, or the content may not show.
    auto* stripContent = new QWidget;
    auto* stripRow = new QHBoxLayout(stripContent);
    stripRow->setContentsMargins(6, 6, 6, 6);
    stripRow->setSpacing(8);
    stripArea->setWidget(stripContent);
    layout->addWidget(stripArea, 1);

    // The player's channel count comes first; the name list decides only without a player or when
    // it reports no channels, and at least one strip is built. With 4 channels and 2 names, the
    // last two strips become "Track 3" and "Track 4".
    int count = player && player->channels() > 0 ? player->channels() : static_cast<int>(trackNames.size());
    count = std::max(count, 1);
    strips.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        QString name = i < trackNames.size() ? trackNames[i].trimmed() : QString();
        if (name.isEmpty())
            name = QStringLiteral("Track %1").arg(i + 1);
        strips.push_back(buildStrip(i, name, stripContent));
        stripRow->addWidget(strips.back().widget);
    }
    // Takes up the spare width, so a few fixed-width strips stay together at the left.
    stripRow->addStretch();

    connect(playButton, &QAbstractButton::clicked, this, &FilePlaybackMixerDialog::onPlayPause);
    connect(stopButton, &QAbstractButton::clicked, this, &FilePlaybackMixerDialog::onStop);

    if (player) {
        playButton->setEnabled(true);
        stopButton->setEnabled(true);
        timeLabel->setText(QStringLiteral("00:00 / %1").arg(formatTime(player->durationSeconds())));
        waveform->setPlaybackPosition(0.0);
        updateTimecodeDisplay(0.0);
    } else {
        // The box runs an event loop of its own and returns only when dismissed. By then the
        // widgets above must be complete, since events can reach them; the timer starts
        // afterwards.
        QMessageBox::warning(this, QStringLiteral("Playback"), QStringLiteral("Could not open this WAV for playback."),
                             QMessageBox::Ok);
    }

    // Runs while paused or stopped as well, so the meters can fall back and the button returns to
    // Play when the file ends by itself.
    uiTimer = new QTimer(this);
    uiTimer->setInterval(kTickMs);
    connect(uiTimer, &QTimer::timeout, this, &FilePlaybackMixerDialog::onUiTick);
    uiTimer->start();
}

QString FilePlaybackMixerDialog::infoText() const
{
    if (!player)
        return QStringLiteral("Could not open this file for playback.");
    // Format code 3 is the WAV tag for IEEE float; every other code is shown as PCM.
    QString info = QStringLiteral("%1 ch \u00b7 %2 Hz \u00b7 %3-bit %4 \u00b7 %5")
                       .arg(player->channels())
                       .arg(player->sampleRate())
                       .arg(player->bitDepth())
                       .arg(player->formatCode() == 3 ? QStringLiteral("IEEE float") : QStringLiteral("PCM"))
                       .arg(formatTime(player->durationSeconds()));
    if (frameRate > 0.0)
        info += QStringLiteral(" \u00b7 %1").arg(utf8ToQString(Timecode::formatFrameRate(frameRate, dropFrame)));
    return info;
}

// The returned struct only points to the widgets. The caller adds it to the strip list and puts
// its widget into the row.
TrackStrip FilePlaybackMixerDialog::buildStrip(int track, const QString& name, QWidget* area)
{
    TrackStrip strip;
    strip.widget = new QWidget(area);
    strip.widget->setFixedWidth(78);
    auto* column = new QVBoxLayout(strip.widget);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(4);

    strip.nameLabel = new QLabel(strip.widget);
    strip.nameLabel->setTextFormat(Qt::PlainText);
    strip.nameLabel->setText(name);
    strip.nameLabel->setAlignment(Qt::AlignCenter);
    strip.nameLabel->setWordWrap(true);
    strip.nameLabel->setStyleSheet(QString::fromLatin1(kStripNameStyle).arg(11).arg(Theme::kTextPrimary));
    strip.nameLabel->setToolTip(name);
    column->addWidget(strip.nameLabel);

    // 74 px: the strip less its margins, narrower than a meter's own minimum.
    strip.meter = new MeterWidget(strip.widget);
    strip.meter->setFixedHeight(12);
    strip.meter->setFixedWidth(74);
    // An unarmed meter paints a grey bar without peak line or clip mark, so the playback meters
    // are armed once and stay so.
    strip.meter->setArmed(true);
    column->addWidget(strip.meter);

    strip.fader = new FaderSlider(Qt::Vertical, strip.widget);
    // Range and value are set before valueChanged is connected: applyFader could not find this
    // strip yet, as it joins the list only after this method returns.
    strip.fader->setRange(kFaderMin, kFaderMax);
    strip.fader->setValue(0);
    strip.fader->setHandleDrawSize(40, 70);
    // Has to follow setHandleDrawSize, which sets the minimum width to 40 and would undo the fixed
    // width. At 56 px the knob has 8 px free on either side.
    strip.fader->setFixedWidth(56);
    strip.fader->setAttribute(Qt::WA_TranslucentBackground, true);
    strip.fader->setStyleSheet(faderStyleSheet());
    strip.fader->setMinimumHeight(180);
    strip.fader->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The style sheet changes the handle rectangle, so the image is loaded and placed again once
    // it is set.
    strip.fader->reloadHandlePixmap();
    column->addWidget(strip.fader, 1, Qt::AlignHCenter);

    strip.dbLabel = new QLabel(QStringLiteral("0.0 dB"), strip.widget);
    strip.dbLabel->setAlignment(Qt::AlignCenter);
    strip.dbLabel->setStyleSheet(QString::fromLatin1(kDbLabelStyle).arg(10).arg(kGreyText));
    column->addWidget(strip.dbLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    strip.muteButton = new QPushButton(QStringLiteral("M"), strip.widget);
    strip.soloButton = new QPushButton(QStringLiteral("S"), strip.widget);
    for (QPushButton* b : {strip.muteButton, strip.soloButton}) {
        b->setCheckable(true);
        b->setFixedSize(28, 22);
        b->setStyleSheet(QString::fromLatin1(kStripButtonStyle));
    }
    buttons->addStretch();
    buttons->addWidget(strip.muteButton);
    buttons->addWidget(strip.soloButton);
    buttons->addStretch();
    column->addLayout(buttons);

    // Nothing goes to the player here: fader 0 is its starting gain of 1.0.
    connect(strip.fader, &QAbstractSlider::valueChanged, this, [this, track](int v) { applyFader(track, v); });
    // The handlers keep the track number, not a reference to the local strip, which is gone after
    // the return. The number must therefore equal the strip's index in the list and the player's
    // channel.
    connect(strip.muteButton, &QAbstractButton::toggled, this, [this, track](bool on) {
        if (player)
            player->setTrackMuted(track, on);
    });
    connect(strip.soloButton, &QAbstractButton::toggled, this, [this, track](bool on) {
        if (player)
            player->setTrackSolo(track, on);
    });
    return strip;
}

QString FilePlaybackMixerDialog::formatTime(double seconds)
{
    qint64 total = 0;
    // Adding 0.5 before the cut rounds to the nearest second: 59.4 gives 00:59, 59.6 gives 01:00
    // and 3725 gives 62:05.
    if (std::isfinite(seconds) && !std::signbit(seconds)) {
        // Far beyond any file; keeps the conversion in range.
        total = static_cast<qint64>(std::min(seconds + 0.5, 9.0e15));
    }
    const qint64 minutes = total / 60;
    const qint64 rest = total - minutes * 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

QString FilePlaybackMixerDialog::sliderToDbText(int value)
{
    if (value <= kSilentAtOrBelow)
        return QStringLiteral("-\u221e dB");
    return QStringLiteral("%1 dB").arg(QString::number(value / 10.0, 'f', 1));
}

float FilePlaybackMixerDialog::sliderToLinear(int value)
{
    if (value <= kSilentAtOrBelow)
        return 0.0f;
    // Tenths of a dB become dB, then an amplitude factor: 60 gives about 2.0, 0 gives 1.0 and -200
    // gives 0.1.
    return std::pow(10.0f, (static_cast<float>(value) / 10.0f) / 20.0f);
}

void FilePlaybackMixerDialog::applyFader(int track, int value)
{
    if (track < 0 || static_cast<size_t>(track) >= strips.size())
        return;
    // The read-out follows the fader even when there is no player to take the gain.
    strips[static_cast<size_t>(track)].dbLabel->setText(sliderToDbText(value));
    if (player)
        player->setTrackGain(track, sliderToLinear(value));
}

void FilePlaybackMixerDialog::onPlayPause()
{
    if (!player)
        return;
    // A playing file pauses and a paused one resumes. In any other state play is called, and only
    // a finished file is sent back to the start first.
    if (player->isPlaying()) {
        player->pause();
    } else if (player->isPaused()) {
        player->resume();
    } else {
        // A file played to its end starts again from the top.
        if (player->isFinished())
            player->seekSeconds(0.0);
        player->play();
    }
    // Shows the new state at once instead of at the next tick, up to 50 ms later.
    updateTransportUi();
}

void FilePlaybackMixerDialog::onStop()
{
    if (!player)
        return;
    // The displays are set to the start by hand, so they do not wait for the next tick to read the
    // position.
    player->stop();
    waveform->setPlaybackPosition(0.0);
    updateTimecodeDisplay(0.0);
    timeLabel->setText(QStringLiteral("00:00 / %1").arg(formatTime(player->durationSeconds())));
    updateTransportUi();
}

void FilePlaybackMixerDialog::updateTransportUi()
{
    if (!player)
        return;
    // The button is set from the player's own state, not from the last click, so it stays right
    // when playback ends without one.
    if (player->isPlaying()) {
        playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
        playButton->setText(QStringLiteral(" Pause"));
    } else {
        playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        playButton->setText(QStringLiteral(" Play"));
    }
}

void FilePlaybackMixerDialog::onUiTick()
{
    if (!player)
        return;
    updateTransportUi();
    // The floor of 0.001 keeps the division below valid for an empty file. With a duration of 120
    // s, position 30 gives the waveform 0.25.
    const double duration = std::max(player->durationSeconds(), 0.001);
    const double position = std::clamp(player->positionSeconds(), 0.0, duration);
    waveform->setPlaybackPosition(position / duration);
    timeLabel->setText(QStringLiteral("%1 / %2").arg(formatTime(position), formatTime(duration)));
    updateTimecodeDisplay(position);
    // Each meter gets a value on every tick, even an unchanged one, because its fall and hold
    // times advance only when setValue is called. A peak of 0.5 becomes 500 on the meter's scale
    // of 0 to 1000.
    for (size_t i = 0; i < strips.size(); ++i) {
        const float peak = std::clamp(player->trackPeak(static_cast<int>(i)), 0.0f, 1.0f);
        strips[i].meter->setValue(static_cast<int>(peak * 1000.0f));
    }
}

void FilePlaybackMixerDialog::onWaveformSeek(double position)
{
    if (!player)
        return;
    // The waveform reports a share of the file: 0.25 of a 200 s file seeks to 50 s. The displays
    // below use the requested time rather than asking the player where it is.
    const double p = std::clamp(position, 0.0, 1.0);
    const double seconds = p * player->durationSeconds();
    player->seekSeconds(seconds);
    waveform->setPlaybackPosition(p);
    timeLabel->setText(QStringLiteral("%1 / %2").arg(formatTime(seconds), formatTime(player->durationSeconds())));
    updateTimecodeDisplay(seconds);
}

void FilePlaybackMixerDialog::updateTimecodeDisplay(double seconds)
{
    if (!timecodeLabel)
        return;
    // Written as a negated test so that a rate that is not a number also ends up with the dashes.
    if (!(frameRate > 0.0)) {
        timecodeLabel->setText(QStringLiteral("--:--:--:--"));
        return;
    }
    const Timecode tc = Timecode::fromPlaybackPosition(timeReference, timecodeRate, frameRate, dropFrame, seconds);
    timecodeLabel->setText(utf8ToQString(tc.toString()));
}
