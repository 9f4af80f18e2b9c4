// The waveform view reads whole files, and a file's header may claim any
// length: this executable replaces the global operator new (CountingAllocator)
// to record the largest single allocation while a file loads, so it runs apart from the
// other widget tests.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "CountingAllocator.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "WaveformWidget.h"
#include "WidgetTestPeers.h"

namespace {

using Peer = WaveformWidgetTestPeer;
using Bars = std::vector<std::pair<float, float>>;

// Bars as the two plain steps make them: every channel-0 sample in a list,
// then min(n, 1000) buckets of n / buckets samples and the normalisation.
Bars plainBars(const std::vector<float>& channel0)
{
    Bars bars;
    const size_t n = channel0.size();
    if (n == 0)
        return bars;
    const size_t buckets = std::min<size_t>(n, 1000);
    const size_t per = std::max<size_t>(n / buckets, 1);
    for (size_t b = 0; b < buckets; ++b) {
        float lo = 0.0f, hi = 0.0f;
        for (size_t i = b * per; i < std::min(b * per + per, n); ++i) {
            lo = std::min(lo, channel0[i]);
            hi = std::max(hi, channel0[i]);
        }
        bars.emplace_back(lo, hi);
    }
    float m = 0.0f;
    for (const auto& [lo, hi] : bars)
        m = std::max({m, std::fabs(lo), std::fabs(hi)});
    if (m > 0.001f)
        for (auto& [lo, hi] : bars) {
            lo *= 1.0f / m;
            hi *= 1.0f / m;
        }
    return bars;
}

// Float samples, frame after frame, as the bytes of a 32-bit float data chunk.
std::string floatBytes(const std::vector<float>& interleaved)
{
    std::string bytes(interleaved.size() * 4, '\0');
    std::memcpy(bytes.data(), interleaved.data(), bytes.size());
    return bytes;
}

// Two channels: channel 0 from `wave`, channel 1 full-scale noise, which the
// bars must not see.
struct Fixture {
    std::vector<float> channel0;
    std::string data;
};
Fixture stereo(size_t frames, float (*wave)(size_t))
{
    Fixture f;
    std::vector<float> interleaved;
    for (size_t i = 0; i < frames; ++i) {
        f.channel0.push_back(wave(i));
        interleaved.push_back(wave(i));
        interleaved.push_back((i % 3 == 0) ? -1.0f : 1.0f);
    }
    f.data = floatBytes(interleaved);
    return f;
}

float ramp(size_t i)
{
    return std::sin(static_cast<float>(i) * 0.013f) * (0.2f + static_cast<float>(i % 97) / 200.0f);
}
float silence(size_t) { return 0.0f; }
float halfScale(size_t i) { return (i % 50 == 7) ? -0.5f : 0.25f * std::sin(static_cast<float>(i)); }

void expectBars(const Bars& got, const Bars& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << "bar " << i;
        EXPECT_EQ(got[i].second, want[i].second) << "bar " << i;
    }
}

TEST(WaveformWidget, BarsEqualThoseOfThePlainStepsForFilesThatReadFully)
{
    const struct {
        const char* name;
        size_t frames;
        float (*wave)(size_t);
        size_t bars;
    } cases[] = {
        {"500 frames, one sample a bar", 500, ramp, 500},
        {"1500 frames, the last 500 left out", 1500, ramp, 1000},
        {"48000 frames, 48 a bar", 48000, ramp, 1000},
        {"100003 frames, a tail of 3", 100003, ramp, 1000},
        {"silence, not normalised", 4000, silence, 1000},
        {"loudest 0.5, scaled by 2", 2000, halfScale, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Fixture f = stereo(c.frames, c.wave);
        const std::string path = dir.file("take.wav");
        ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).chunk("bext", std::string(602, '\0')).data(f.data).writeTo(path));

        WaveformWidget view;
        ASSERT_TRUE(view.loadFile(path));
        EXPECT_EQ(Peer::peaks(view).size(), c.bars);
        expectBars(Peer::peaks(view), plainBars(f.channel0));
        EXPECT_EQ(Peer::totalFrames(view), static_cast<int64_t>(c.frames));
        EXPECT_DOUBLE_EQ(Peer::duration(view), static_cast<double>(c.frames) / 48000.0);
    }

    // The two named cases, spelt out.
    TempDir dir;
    const std::string path = dir.file("half.wav");
    const Fixture half = stereo(2000, halfScale);
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).data(half.data).writeTo(path));
    WaveformWidget view;
    ASSERT_TRUE(view.loadFile(path));
    float lowest = 0.0f;
    for (const auto& bar : Peer::peaks(view))
        lowest = std::min(lowest, bar.first);
    EXPECT_FLOAT_EQ(lowest, -1.0f);

    const std::string quiet = dir.file("quiet.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).data(stereo(4000, silence).data).writeTo(quiet));
    ASSERT_TRUE(view.loadFile(quiet));
    for (const auto& bar : Peer::peaks(view))
        EXPECT_EQ(bar, std::make_pair(0.0f, 0.0f));
}

TEST(WaveformWidget, GeneratePeaksFollowsThePlainSteps)
{
    std::vector<float> samples;
    for (size_t i = 0; i < 48000; ++i)
        samples.push_back(ramp(i));
    WaveformWidget view;
    view.generatePeaks(samples);
    expectBars(Peer::peaks(view), plainBars(samples));
    view.generatePeaks({});
    EXPECT_TRUE(Peer::peaks(view).empty());
}

TEST(WaveformWidget, IntegerFilesUseChannelZeroOnly)
{
    // 16-bit, 3 channels: channel 0 a quiet ramp, the others full scale.
    std::string data;
    std::vector<float> channel0;
    for (int i = 0; i < 3000; ++i) {
        const int16_t s0 = static_cast<int16_t>((i % 200) - 100);
        channel0.push_back(static_cast<float>(s0) / 32768.0f);
        for (int16_t s : {s0, static_cast<int16_t>(32767), static_cast<int16_t>(-32768)}) {
            data.push_back(static_cast<char>(s & 0xFF));
            data.push_back(static_cast<char>((s >> 8) & 0xFF));
        }
    }
    TempDir dir;
    const std::string path = dir.file("take.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 16, 3).data(data).writeTo(path));
    WaveformWidget view;
    ASSERT_TRUE(view.loadFile(path));
    expectBars(Peer::peaks(view), plainBars(channel0));
}

TEST(WaveformWidget, TruncatedFileGivesTheBarsOfWhatItHolds)
{
    TempDir dir;
    const Fixture f = stereo(48000, ramp);
    const std::string path = dir.file("cut.wav");
    // The data chunk claims twice what the file holds.
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).data(f.data).declaredSize(static_cast<uint32_t>(f.data.size() * 2))
                    .writeTo(path));
    WaveformWidget view;
    ASSERT_TRUE(view.loadFile(path));
    expectBars(Peer::peaks(view), plainBars(f.channel0));
    EXPECT_EQ(Peer::totalFrames(view), 96000);   // what the header claims

    // The frames held are counted from the first sample, not from the start
    // of the file: 47950 frames after a 602-byte bext make buckets of 47, as
    // reading them all would, where counting the header's bytes too would
    // make 48.
    const Fixture g = stereo(47950, ramp);
    const std::string behindBext = dir.file("bext.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).chunk("bext", std::string(602, '\0')).data(g.data)
                    .declaredSize(static_cast<uint32_t>(g.data.size() * 2)).writeTo(behindBext));
    ASSERT_TRUE(view.loadFile(behindBext));
    expectBars(Peer::peaks(view), plainBars(g.channel0));
}

TEST(WaveformWidget, HeaderClaimingFarMoreThanTheFileHoldsStaysSmall)
{
    TempDir dir;
    const Fixture f = stereo(20000, ramp);
    const std::string riff = dir.file("riff.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).data(f.data).declaredSize(0xFFFFFFF0u).writeTo(riff));

    // RF64 whose ds64 claims a terabyte of samples.
    std::string bytes = WavBuilder{}.rf64().fmt(48000, 32, 2, 3).data(f.data).bytes();
    const uint64_t claim = uint64_t{1} << 40;
    std::memcpy(bytes.data() + 28, &claim, 8);   // ds64 data size
    const std::string rf64 = dir.file("rf64.wav");
    ASSERT_TRUE(WavBuilder::writeFile(rf64, bytes));

    for (const std::string& path : {riff, rf64}) {
        SCOPED_TRACE(path);
        WaveformWidget view;
        bool loaded = false;
        const size_t used = largestAllocationDuring([&] { EXPECT_NO_THROW(loaded = view.loadFile(path)); });
        EXPECT_TRUE(loaded);
        // A block of 8192 floats and its raw bytes are the largest buffers.
        EXPECT_LT(used, size_t{1} << 20);
        expectBars(Peer::peaks(view), plainBars(f.channel0));
    }
}

TEST(WaveformWidget, NonFiniteSamplesAreLeftOutOfTheBarsAndThePainting)
{
    // A 3000-sample sine with one bad sample, against the same sine with
    // that sample silent: the same bars, loaded or generated, and the same
    // picture.
    std::vector<float> silent;
    for (size_t i = 0; i < 3000; ++i)
        silent.push_back(0.8f * std::sin(static_cast<float>(i) * 0.05f));
    silent[1234] = 0.0f;
    TempDir dir;
    const std::string silentPath = dir.file("silent.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 1, 3).data(floatBytes(silent)).writeTo(silentPath));
    WaveformWidget reference;
    reference.setFixedSize(500, 90);
    ASSERT_TRUE(reference.loadFile(silentPath));
    const QImage picture = reference.grab().toImage();

    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        std::vector<float> samples = silent;
        samples[1234] = bad;
        const std::string path = dir.file("bad.wav");
        ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 1, 3).data(floatBytes(samples)).writeTo(path));
        WaveformWidget view;
        view.setFixedSize(500, 90);
        ASSERT_TRUE(view.loadFile(path));
        expectBars(Peer::peaks(view), Peer::peaks(reference));
        EXPECT_EQ(view.grab().toImage(), picture);

        view.generatePeaks(samples);
        expectBars(Peer::peaks(view), Peer::peaks(reference));
        EXPECT_EQ(view.grab().toImage(), picture);
    }
}

TEST(WaveformWidget, FailedLoadsLeaveTheViewEmpty)
{
    TempDir dir;
    const std::string good = dir.file("good.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).data(stereo(1000, ramp).data).writeTo(good));
    const std::string empty = dir.file("empty.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 24, 2).frames(0).writeTo(empty));
    const std::string extensible = dir.file("ext.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 24, 2, 0xFFFE).frames(100).writeTo(extensible));

    for (const std::string& path : {dir.file("missing.wav"), empty, extensible}) {
        SCOPED_TRACE(path);
        WaveformWidget view;
        ASSERT_TRUE(view.loadFile(good));
        view.setPlaybackPosition(0.5);
        EXPECT_FALSE(view.loadFile(path));
        EXPECT_TRUE(Peer::peaks(view).empty());
        EXPECT_EQ(Peer::playbackPosition(view), 0.0);
        EXPECT_EQ(Peer::duration(view), 0.0);
    }
}

TEST(WaveformWidget, PlayheadMovesOnlyBeyondAThousandth)
{
    WaveformWidget view;
    const struct {
        double set;
        double stored;
    } steps[] = {{0.0005, 0.0}, {0.0011, 0.0011}, {0.0015, 0.0011}, {-3.0, 0.0}, {7.0, 1.0}, {0.9995, 1.0}};
    for (const auto& s : steps) {
        view.setPlaybackPosition(s.set);
        EXPECT_DOUBLE_EQ(Peer::playbackPosition(view), s.stored) << s.set;
    }
}

void press(WaveformWidget& view, double x, Qt::MouseButton button)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, 10), view.mapToGlobal(QPointF(x, 10)), button, button,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &e);
}

TEST(WaveformWidget, LeftPressAsksForASeekToItsFraction)
{
    TempDir dir;
    const std::string path = dir.file("take.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).data(stereo(4800, ramp).data).writeTo(path));

    WaveformWidget view;
    view.resize(600, 100);
    QSignalSpy spy(&view, &WaveformWidget::seekRequested);
    press(view, 300, Qt::LeftButton);   // nothing loaded
    EXPECT_EQ(spy.count(), 0);

    ASSERT_TRUE(view.loadFile(path));
    for (const auto& [x, want] : {std::pair{0.0, 0.0}, {300.0, 0.5}, {299.6, 0.5}, {599.4, 599.0 / 600.0}}) {
        spy.clear();
        press(view, x, Qt::LeftButton);
        ASSERT_EQ(spy.count(), 1) << x;
        EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), want) << x;
    }
    spy.clear();
    press(view, 300, Qt::RightButton);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_DOUBLE_EQ(Peer::playbackPosition(view), 0.0);   // the window moves it, not the view
}

TEST(WaveformWidget, PaintsBarsCentreLinePlayheadAndBorder)
{
    TempDir dir;
    const std::string path = dir.file("take.wav");
    // Constant 0.5 in channel 0: after normalisation every bar spans 0..1.
    std::vector<float> interleaved;
    for (int i = 0; i < 1000; ++i) {
        interleaved.push_back(0.5f);
        interleaved.push_back(0.0f);
    }
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).data(floatBytes(interleaved)).writeTo(path));

    WaveformWidget view;
    view.setFixedSize(400, 90);
    QImage empty = view.grab().toImage();
    EXPECT_EQ(QColor(empty.pixel(5, 5)), QColor(26, 26, 26));

    ASSERT_TRUE(view.loadFile(path));
    view.setPlaybackPosition(0.25);
    const QImage img = view.grab().toImage();
    // Amplitude (90 - 10) / 2 = 40 above the centre at 45: bars from 5 to 45.
    const QColor bar = img.pixel(200, 20);
    EXPECT_GT(bar.green(), 150);
    EXPECT_GT(bar.blue(), 150);
    EXPECT_EQ(QColor(img.pixel(200, 2)), QColor(26, 26, 26));    // above the bars
    EXPECT_EQ(QColor(img.pixel(200, 60)), QColor(26, 26, 26));   // below: no negative part
    const QColor playhead = img.pixel(100, 70);
    EXPECT_EQ(playhead.green(), 255);
    EXPECT_LT(playhead.red(), 10);
    // Border, antialiased: half of the 1-px line falls outside the widget.
    EXPECT_GT(QColor(img.pixel(0, 70)).red(), 26);
}

} // namespace
