/*
 * Tests the playback mixer window against real WAV files written to a temporary folder. The static
 * text and gain functions are checked alone; the other tests build a dialog, press its controls or
 * call its tick and seek handlers through a peer, and read back labels, meters, the player's state
 * and the captured output. Tracks hold constant sample values, so every expected mix level is
 * plain arithmetic. Waiting is done by running the event loop, since the dialog's timer and any
 * message box depend on it. The fixture closes boxes that no test has dealt with.
 */
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "FaderSlider.h"
#include "FilePlaybackMixerDialog.h"
#include "MeterWidget.h"
#include "NullOutputCapture.h"
#include "QuilloxAudioPlayer.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "WaveformWidget.h"
#include "WidgetTestPeers.h"

// Opens the dialog's internals to the tests. tick() and seek() call the handlers directly, so a
// test can refresh the window at a chosen moment instead of waiting for the timer; seek() takes a
// fraction of the file's length, not seconds.
struct FilePlaybackMixerDialogTestPeer {
    using D = FilePlaybackMixerDialog;
    static QuilloxAudioPlayer* player(D& d) { return d.player; }
    static QLabel* fileNameLabel(D& d) { return d.fileNameLabel; }
    static QLabel* infoLabel(D& d) { return d.infoLabel; }
    static QPushButton* playButton(D& d) { return d.playButton; }
    static QPushButton* stopButton(D& d) { return d.stopButton; }
    static WaveformWidget* waveform(D& d) { return d.waveform; }
    static QLabel* timeLabel(D& d) { return d.timeLabel; }
    static QLabel* timecodeLabel(D& d) { return d.timecodeLabel; }
    static QLabel* frameRateLabel(D& d) { return d.frameRateLabel; }
    static QScrollArea* stripArea(D& d) { return d.stripArea; }
    static QTimer* uiTimer(D& d) { return d.uiTimer; }
    static std::vector<TrackStrip>& strips(D& d) { return d.strips; }
    static void tick(D& d) { d.onUiTick(); }
    static void seek(D& d, double p) { d.onWaveformSeek(p); }
};

namespace {

using Peer = FilePlaybackMixerDialogTestPeer;
using windowtest::ModalHandler;
using windowtest::q;

// ---- texts and the fader law ----------------------------------------------

TEST(FilePlaybackMixerDialog, FormatTimeRoundsToWholeSeconds)
{
    // Minutes are not folded into hours: 3725 s is 62 minutes and 5 seconds. Negative and
    // non-finite times read as zero, and huge ones stop at 9e15 s, which is 150000000000000
    // minutes.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "00:00"},   {59.49, "00:59"},  {59.5, "01:00"},        {3725.0, "62:05"},
        {6000.0, "100:00"}, {-1.0, "00:00"}, {-0.0, "00:00"},        {NAN, "00:00"},
        {INFINITY, "00:00"}, {1e300, "150000000000000:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePlaybackMixerDialog::formatTime(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(FilePlaybackMixerDialog, FaderLawGivesTextsAndGains)
{
    // Slider steps are tenths of a decibel and the gain is 10^(value / 200): -125 is -12.5 dB, or
    // 10^-0.625 = 0.2371. From -590 down the gain is exactly zero and the text shows minus
    // infinity.
    const struct {
        int value;
        const char* text;
        float gain;
    } cases[] = {
        {0, "0.0 dB", 1.0f},
        {60, "6.0 dB", 1.9952623f},
        {-5, "-0.5 dB", 0.9440609f},
        {-60, "-6.0 dB", 0.5011872f},
        {-125, "-12.5 dB", 0.2371374f},
        {-589, "-58.9 dB", 0.0011350108f},
        {-590, "-\u221e dB", 0.0f},
        {-600, "-\u221e dB", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FilePlaybackMixerDialog::sliderToDbText(c.value), QString::fromUtf8(c.text));
        EXPECT_FLOAT_EQ(FilePlaybackMixerDialog::sliderToLinear(c.value), c.gain);
    }
    // EXPECT_FLOAT_EQ compares within a few rounding steps; this states separately that the lowest
    // step above the cut-off is still audible.
    EXPECT_GT(FilePlaybackMixerDialog::sliderToLinear(-589), 0.0f);
}

// ---- the window on the null output ------------------------------------------

// Two float channels holding constant values, so the rendered mix is known.
std::string constantStereo(size_t frames, float left, float right)
{
    std::vector<float> samples;
    for (size_t i = 0; i < frames; ++i) {
        samples.push_back(left);
        samples.push_back(right);
    }
    // Four bytes per float and two channels make 8 bytes per frame, a size the file-cutting test
    // relies on.
    std::string bytes(samples.size() * 4, '\0');
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The base record that tests copy and alter. timeReference counts samples, so ten hours are 36000
// s times 48000.
BwfMetadata record25fps()
{
    BwfMetadata m;
    m.sampleRate = 48000;
    m.channels = 2;
    m.frameRate = 25.0;
    m.timeReference = uint64_t{48000} * 36000;   // 10:00:00:00
    return m;
}

// The condition is tested before the clock, so one that already holds returns at once. qWait()
// runs the event loop between checks; a plain sleep would stop the dialog's timer and nothing
// would change.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Holds the temporary folder and a watchdog for message boxes. The watchdog works while a box
// blocks the test because the box runs its own event loop, in which the timer still fires.
class MixerWindowTest : public ::testing::Test {
protected:
    MixerWindowTest()
    {
        // A box nobody expected (the file did not open) must fail the test,
        // not hang it: one left open for a second is closed here.
        guard.setInterval(100);
        QObject::connect(&guard, &QTimer::timeout, &guard, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // Three states: no box clears the clock, a box seen for the first time starts it, and
            // one still there after more than a second is recorded and closed. Boxes that a
            // ModalHandler answers in time never get that far.
            if (!modal) {
                modalSince.invalidate();
            } else if (!modalSince.isValid()) {
                modalSince.start();
            } else if (modalSince.elapsed() > 1000) {
                unexpectedBox = true;
                modal->close();
            }
        });
        guard.start();
    }
    void TearDown() override { EXPECT_FALSE(unexpectedBox); }

    // Writes a 48000 Hz stereo file with 32-bit samples; format tag 3 is IEEE float. The two
    // channels differ by default so that a swapped or mixed-up track shows. The check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    std::string writeFile(const std::string& name, size_t frames, float left = 0.5f, float right = 0.25f)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).data(constantStereo(frames, left, right)).writeTo(path));
        return path;
    }

    TempDir dir;
    QTimer guard;
    QElapsedTimer modalSince;
    bool unexpectedBox = false;
};

TEST_F(MixerWindowTest, BuildsOneStripPerChannelWithTheTrackNames)
{
    const std::string path = writeFile("take.wav", 48000 * 205 / 100);   // 2.05 s
    // The names cover three cases: surrounding spaces are trimmed, an empty name becomes "Track
    // 2", and a name beyond the channel count gets no strip.
    FilePlaybackMixerDialog d(q(path), {QStringLiteral("  Boom "), QStringLiteral(""), QStringLiteral("Extra")},
                              record25fps(), nullptr);

    EXPECT_EQ(d.windowTitle(), QStringLiteral("Playback Mixer"));
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(d.isModal());
    // The window deletes itself when closed, so a test that keeps it on the stack must not call
    // close() on it.
    EXPECT_TRUE(d.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(d.minimumSize(), QSize(520, 460));
    EXPECT_EQ(d.size(), QSize(720, 560));
    EXPECT_EQ(d.filePath, q(path));

    ASSERT_NE(Peer::player(d), nullptr);
    EXPECT_EQ(Peer::fileNameLabel(d)->text(), QStringLiteral("take.wav"));
    // The 2.05 s length is rounded to whole seconds, and the last item is the frame rate.
    EXPECT_EQ(Peer::infoLabel(d)->text(), QStringLiteral("2 ch \u00b7 48000 Hz \u00b7 32-bit IEEE float \u00b7 00:02 \u00b7 25"));
    EXPECT_EQ(Peer::frameRateLabel(d)->text(), QStringLiteral("25"));
    EXPECT_EQ(Peer::timecodeLabel(d)->text(), QStringLiteral("10:00:00:00"));
    EXPECT_EQ(Peer::timeLabel(d)->text(), QStringLiteral("00:00 / 00:02"));
    EXPECT_TRUE(Peer::playButton(d)->isEnabled());
    EXPECT_TRUE(Peer::stopButton(d)->isEnabled());
    EXPECT_EQ(Peer::playButton(d)->text(), QStringLiteral(" Play"));
    EXPECT_EQ(Peer::uiTimer(d)->interval(), 50);
    EXPECT_TRUE(Peer::uiTimer(d)->isActive());
    EXPECT_EQ(Peer::waveform(d)->minimumHeight(), 90);
    EXPECT_EQ(Peer::waveform(d)->maximumHeight(), 130);

    auto& strips = Peer::strips(d);
    ASSERT_EQ(strips.size(), 2u);   // one per channel; the third name is ignored
    EXPECT_EQ(strips[0].nameLabel->text(), QStringLiteral("Boom"));
    EXPECT_EQ(strips[0].nameLabel->toolTip(), QStringLiteral("Boom"));
    EXPECT_EQ(strips[1].nameLabel->text(), QStringLiteral("Track 2"));
    for (const TrackStrip& s : strips) {
        EXPECT_EQ(s.widget->width(), 78);
        EXPECT_EQ(s.meter->width(), 74);
        EXPECT_EQ(s.meter->height(), 12);
        EXPECT_EQ(s.fader->minimum(), -600);
        EXPECT_EQ(s.fader->maximum(), 60);
        EXPECT_EQ(s.fader->value(), 0);
        EXPECT_EQ(s.fader->width(), 56);
        EXPECT_EQ(s.dbLabel->text(), QStringLiteral("0.0 dB"));
        EXPECT_TRUE(s.muteButton->isCheckable());
        EXPECT_EQ(s.muteButton->text(), QStringLiteral("M"));
        EXPECT_EQ(s.soloButton->text(), QStringLiteral("S"));
        EXPECT_EQ(s.muteButton->size(), QSize(28, 22));
    }
}

TEST_F(MixerWindowTest, FileAndTrackNamesAreShownAsPlainText)
{
    // The second tag has no slash because a file name cannot contain one.
    const std::string path = writeFile("<b>take<b>.wav", 4800);
    FilePlaybackMixerDialog d(q(path), {QStringLiteral("<i>Boom</i>"), QStringLiteral("a & b")}, record25fps(),
                              nullptr);
    // text() returns the stored string whatever the format, so only this check shows that the
    // markup is not rendered. A QLabel left on its default format would guess rich text from the
    // tags.
    EXPECT_EQ(Peer::fileNameLabel(d)->textFormat(), Qt::PlainText);
    ASSERT_NE(Peer::player(d), nullptr);
    EXPECT_EQ(Peer::fileNameLabel(d)->text(), QStringLiteral("<b>take<b>.wav"));
    const auto& strips = Peer::strips(d);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].nameLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(strips[0].nameLabel->text(), QStringLiteral("<i>Boom</i>"));
    EXPECT_EQ(strips[1].nameLabel->text(), QStringLiteral("a & b"));
}

TEST_F(MixerWindowTest, TimecodeAndBadgeFollowTheFrameRate)
{
    const std::string path = writeFile("take.wav", 4800);
    BwfMetadata none = record25fps();
    // A rate of 0 means that none is known: timecode and badge show dashes, and the info line
    // leaves the rate out.
    none.frameRate = 0.0;
    FilePlaybackMixerDialog noRate(q(path), {}, none, nullptr);
    EXPECT_EQ(Peer::timecodeLabel(noRate)->text(), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(Peer::frameRateLabel(noRate)->text(), QStringLiteral("--"));
    EXPECT_FALSE(Peer::infoLabel(noRate)->text().endsWith(QStringLiteral(" \u00b7 25")));

    BwfMetadata zeroStart = record25fps();
    // A time reference of 0 is a real start at midnight, not an absent one, so digits are shown
    // instead of dashes.
    zeroStart.timeReference = 0;
    FilePlaybackMixerDialog fromZero(q(path), {}, zeroStart, nullptr);
    EXPECT_EQ(Peer::timecodeLabel(fromZero)->text(), QStringLiteral("00:00:00:00"));

    BwfMetadata df = record25fps();
    df.frameRate = 29.97;
    df.dropFrame = true;
    df.timeReference = 0;
    FilePlaybackMixerDialog dropFrame(q(path), {}, df, nullptr);
    EXPECT_EQ(Peer::frameRateLabel(dropFrame)->text(), QStringLiteral("29.97 DF"));
    // Drop-frame timecode is told apart by the semicolon before the frames.
    EXPECT_EQ(Peer::timecodeLabel(dropFrame)->text(), QStringLiteral("00:00:00;00"));

    // 59.94 DF: the start is the last frame of minute 0; 50 ms later the
    // label runs past the four labels minute 1 skips.
    BwfMetadata df60 = record25fps();
    df60.frameRate = 60000.0 / 1001;
    df60.dropFrame = true;
    df60.tcSampleRate = 48048;
    df60.timeReference = 2882080;
    FilePlaybackMixerDialog sixty(q(path), {}, df60, nullptr);
    EXPECT_EQ(Peer::frameRateLabel(sixty)->text(), QStringLiteral("59.94 DF"));
    EXPECT_EQ(Peer::timecodeLabel(sixty)->text(), QStringLiteral("00:00:59;59"));
    // The file lasts 0.1 s, so this seeks to 50 ms, which is 0.05 * 59.94 = 2.997 frames and so
    // two whole ones. After 00:00:59;59 comes 00:01:00;04, as ;00 to ;03 are skipped, and then
    // ;05.
    Peer::seek(sixty, 0.5);
    EXPECT_EQ(Peer::timecodeLabel(sixty)->text(), QStringLiteral("00:01:00;05"));

    // The timecode rate is the file's tcSampleRate when it gives one.
    BwfMetadata pulled = record25fps();
    pulled.tcSampleRate = 48048;
    // Divided by the audio rate of 48000 instead, the same count would be 3603.6 s and read
    // 01:00:03:15.
    pulled.timeReference = uint64_t{48048} * 3600;   // 01:00:00:00 at 48048
    FilePlaybackMixerDialog tcRate(q(path), {}, pulled, nullptr);
    EXPECT_EQ(Peer::timecodeLabel(tcRate)->text(), QStringLiteral("01:00:00:00"));
}

TEST_F(MixerWindowTest, TransportDrivesTimeTimecodePlayheadAndButtonText)
{
    const std::string path = writeFile("take.wav", 48000 * 4);
    FilePlaybackMixerDialog d(q(path), {}, record25fps(), nullptr);
    QuilloxAudioPlayer* player = Peer::player(d);
    ASSERT_NE(player, nullptr);
    QPushButton* play = Peer::playButton(d);
    WaveformWidget* waveform = Peer::waveform(d);

    play->click();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(play->text(), QStringLiteral(" Pause"));
    // At 25 frames per second, 0.2 s is five frames, so the timecode must have left its start
    // value by now.
    ASSERT_TRUE(waitFor([&] { return player->positionSeconds() > 0.2; }));
    // A direct tick brings labels, playhead and meters up to date now, whatever the phase of the
    // 50 ms timer.
    Peer::tick(d);
    EXPECT_NE(Peer::timecodeLabel(d)->text(), QStringLiteral("10:00:00:00"));
    EXPECT_GT(WaveformWidgetTestPeer::playbackPosition(*waveform), 0.0);
    // Track 1 holds 0.5 throughout: its meter reads 500.
    EXPECT_EQ(MeterWidgetTestPeer::peakHold(*Peer::strips(d)[0].meter), 500);
    EXPECT_EQ(MeterWidgetTestPeer::peakHold(*Peer::strips(d)[1].meter), 250);

    play->click();   // pause
    EXPECT_TRUE(player->isPaused());
    EXPECT_EQ(play->text(), QStringLiteral(" Play"));
    // The first wait lets the pause take effect before the position is noted; the second shows
    // that it no longer moves.
    QTest::qWait(150);
    const double held = player->positionSeconds();
    QTest::qWait(150);
    EXPECT_DOUBLE_EQ(player->positionSeconds(), held);

    // A click on the waveform while paused moves everything and stays paused.
    Peer::seek(d, 0.75);
    EXPECT_TRUE(player->isPaused());
    EXPECT_EQ(Peer::timeLabel(d)->text(), QStringLiteral("00:03 / 00:04"));
    EXPECT_EQ(Peer::timecodeLabel(d)->text(), QStringLiteral("10:00:03:00"));
    EXPECT_DOUBLE_EQ(WaveformWidgetTestPeer::playbackPosition(*waveform), 0.75);

    play->click();   // resume
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(play->text(), QStringLiteral(" Pause"));
    // Only playback that resumes from the seek target can pass 3.05 s within the waiting time and
    // a 4 s file this soon; the old pause point lay near the start.
    ASSERT_TRUE(waitFor([&] { return player->positionSeconds() > 3.05; }));

    Peer::stopButton(d)->click();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(play->text(), QStringLiteral(" Play"));
    EXPECT_EQ(Peer::timeLabel(d)->text(), QStringLiteral("00:00 / 00:04"));
    EXPECT_EQ(Peer::timecodeLabel(d)->text(), QStringLiteral("10:00:00:00"));
    EXPECT_DOUBLE_EQ(WaveformWidgetTestPeer::playbackPosition(*waveform), 0.0);
    // A tick after the stop must not bring the old position back.
    Peer::tick(d);
    EXPECT_EQ(Peer::timeLabel(d)->text(), QStringLiteral("00:00 / 00:04"));
}

TEST_F(MixerWindowTest, PlayingToTheEndReturnsToPlayAndPlaysAgainFromTheStart)
{
    const std::string path = writeFile("short.wav", 48000 / 5);   // 0.2 s
    FilePlaybackMixerDialog d(q(path), {}, record25fps(), nullptr);
    QuilloxAudioPlayer* player = Peer::player(d);
    ASSERT_NE(player, nullptr);
    d.show();

    Peer::playButton(d)->click();
    EXPECT_EQ(Peer::playButton(d)->text(), QStringLiteral(" Pause"));
    // The 50 ms tick turns the button back by itself.
    ASSERT_TRUE(waitFor([&] { return Peer::playButton(d)->text() == QStringLiteral(" Play"); }));
    EXPECT_TRUE(player->isFinished());

    Peer::playButton(d)->click();
    EXPECT_TRUE(player->isPlaying());
    // The file is 0.2 s long, so a position under 0.1 shows that the second start went back to the
    // beginning.
    EXPECT_LT(player->positionSeconds(), 0.1);
}

TEST_F(MixerWindowTest, AFileCutWhilePlayingShowsFinishedAtItsNewEnd)
{
    // Four seconds, cut to two while it plays (the reader is not that far
    // ahead yet): the window ends as for a two-second file played out.
    const size_t frames = 48000 * 4;
    const std::string path = writeFile("cut.wav", frames);
    const auto fullSize = std::filesystem::file_size(path);
    FilePlaybackMixerDialog d(q(path), {}, record25fps(), nullptr);
    QuilloxAudioPlayer* player = Peer::player(d);
    ASSERT_NE(player, nullptr);
    d.show();

    Peer::playButton(d)->click();
    // Removes 96000 frames of 8 bytes from the end. The header at the front is untouched and still
    // announces four seconds, so the player can learn the shorter length only by reading.
    std::filesystem::resize_file(path, fullSize - frames / 2 * 8);
    ASSERT_TRUE(waitFor([&] { return Peer::playButton(d)->text() == QStringLiteral(" Play"); }, 20000));
    EXPECT_TRUE(player->isFinished());
    Peer::tick(d);
    // The total shrinks along with the position, so the playhead below is a fraction of the new
    // length and reaches 1.0, not 0.5.
    EXPECT_EQ(Peer::timeLabel(d)->text(), QStringLiteral("00:02 / 00:02"));
    EXPECT_EQ(Peer::timecodeLabel(d)->text(), QStringLiteral("10:00:02:00"));
    EXPECT_DOUBLE_EQ(WaveformWidgetTestPeer::playbackPosition(*Peer::waveform(d)), 1.0);
}

TEST_F(MixerWindowTest, FadersMuteAndSoloReachThePlayer)
{
    // Twenty seconds leave room for every change below to settle before the file ends.
    const std::string path = writeFile("tone.wav", 48000 * 20, 0.5f, 0.25f);
    // Created before the dialog, so it is in place before playback starts and outlives the player.
    NullOutputCapture capture(48000 * 30);
    FilePlaybackMixerDialog d(q(path), {}, record25fps(), nullptr);
    QuilloxAudioPlayer* player = Peer::player(d);
    ASSERT_NE(player, nullptr);
    auto& strips = Peer::strips(d);
    ASSERT_EQ(strips.size(), 2u);

    // A change reaches the output once it has passed the queue (about
    // 80 ms); wait, within bounds, for the last rendered sample to show it.
    auto settlesAt = [&](float want) {
        float last = -1.0f;
        waitFor([&] {
            const std::vector<float> s = capture.samples();
            last = s.empty() ? -1.0f : s[s.size() - 2];
            return std::fabs(last - want) < 1e-5f;
        });
        return last;
    };
    // The mix is the sum of the tracks divided by the square root of the track count, here 0.75 *
    // 0.7071 = 0.530. The divisor stays at two tracks when one is muted or soloed, as the
    // expectations below show.
    const float norm = 1.0f / std::sqrt(2.0f);

    Peer::playButton(d)->click();
    EXPECT_NEAR(settlesAt((0.5f + 0.25f) * norm), (0.5f + 0.25f) * norm, 1e-5);

    strips[0].fader->setValue(60);   // +6 dB on track 1
    EXPECT_EQ(strips[0].dbLabel->text(), QStringLiteral("6.0 dB"));
    const float plus6 = 1.9952623f;   // +6 dB
    // (0.998 + 0.25) * 0.7071 = 0.882, still below full scale.
    EXPECT_NEAR(settlesAt((0.5f * plus6 + 0.25f) * norm), (0.5f * plus6 + 0.25f) * norm, 1e-5);
    // The meter peak is measured after the gain.
    EXPECT_NEAR(player->trackPeak(0), 0.5f * plus6, 1e-5);

    strips[0].fader->setValue(-600);
    EXPECT_EQ(strips[0].dbLabel->text(), QStringLiteral("-\u221e dB"));
    EXPECT_NEAR(settlesAt(0.25f * norm), 0.25f * norm, 1e-5);
    // Each control is put back before the next is tried, so every expected level depends on one
    // change alone.
    strips[0].fader->setValue(0);

    strips[1].muteButton->click();
    EXPECT_NEAR(settlesAt(0.5f * norm), 0.5f * norm, 1e-5);
    strips[1].muteButton->click();

    strips[1].soloButton->click();
    EXPECT_NEAR(settlesAt(0.25f * norm), 0.25f * norm, 1e-5);

    // The meters take the player's peaks: with track 2 soloed, track 1
    // falls silent while track 2 keeps 0.25.
    EXPECT_TRUE(waitFor([&] { return player->trackPeak(0) < 0.01f; }));
    EXPECT_FLOAT_EQ(player->trackPeak(1), 0.25f);
    Peer::tick(d);
    EXPECT_EQ(MeterWidgetTestPeer::level(*strips[1].meter), 250.0f);
}

TEST_F(MixerWindowTest, AFileThatCannotBeOpenedWarnsOnceAndDisablesTheTransport)
{
    const std::string path = dir.file("ext.wav");
    // Tag 0xFFFE is the extensible WAV format, which this player is expected to refuse. The file
    // itself is written properly, so the refusal is about the format and not about a file that
    // isn't there.
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 24, 2, 0xFFFE).frames(4800).writeTo(path));

    int boxes = 0;
    QString title;
    QString text;
    // Must exist before the dialog: the constructor opens the box and does not return until it is
    // answered. Accepting it here also keeps the fixture's watchdog from failing the test.
    ModalHandler handler([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ++boxes;
            title = box->windowTitle();
            text = box->text();
            box->accept();
            return true;
        }
        return false;
    });
    FilePlaybackMixerDialog d(q(path), {QStringLiteral("Boom"), QStringLiteral(" ")}, record25fps(), nullptr);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(title, QStringLiteral("Playback"));
    EXPECT_EQ(text, QStringLiteral("Could not open this WAV for playback."));

    // Without a player the window stays usable, so every handler has to cope with a null pointer.
    EXPECT_EQ(Peer::player(d), nullptr);
    EXPECT_EQ(Peer::infoLabel(d)->text(), QStringLiteral("Could not open this file for playback."));
    EXPECT_FALSE(Peer::playButton(d)->isEnabled());
    EXPECT_FALSE(Peer::stopButton(d)->isEnabled());
    EXPECT_EQ(Peer::timeLabel(d)->text(), QStringLiteral("00:00 / 00:00"));
    // The start timecode comes from the metadata alone, so it is shown even though no audio could
    // be opened.
    EXPECT_EQ(Peer::timecodeLabel(d)->text(), QStringLiteral("10:00:00:00"));
    EXPECT_EQ(Peer::frameRateLabel(d)->text(), QStringLiteral("25"));

    // Strips come from the names; their controls change only themselves.
    auto& strips = Peer::strips(d);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[1].nameLabel->text(), QStringLiteral("Track 2"));
    strips[0].fader->setValue(-125);
    EXPECT_EQ(strips[0].dbLabel->text(), QStringLiteral("-12.5 dB"));
    strips[0].muteButton->click();
    EXPECT_TRUE(strips[0].muteButton->isChecked());

    // Neither call may touch the absent player or change the display.
    Peer::tick(d);
    Peer::seek(d, 0.5);
    EXPECT_EQ(Peer::timeLabel(d)->text(), QStringLiteral("00:00 / 00:00"));
    EXPECT_EQ(Peer::playButton(d)->text(), QStringLiteral(" Play"));

    // No names at all: one strip.
    ModalHandler again([](QWidget* modal) {
        modal->close();
        return true;
    });
    // With neither channels nor names to count, the window still builds one strip with the default
    // name.
    FilePlaybackMixerDialog none(q(dir.file("missing.wav")), {}, record25fps(), nullptr);
    ASSERT_EQ(Peer::strips(none).size(), 1u);
    EXPECT_EQ(Peer::strips(none)[0].nameLabel->text(), QStringLiteral("Track 1"));
}

} // namespace
