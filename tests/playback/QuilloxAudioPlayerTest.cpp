// The player end to end through the paced null output (QUILLOX_NULL_OUTPUT is
// set for this executable), and its render callback on its own.

#include "QuilloxAudioPlayer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "AudioOutput.h"
#include "NullOutputCapture.h"
#include "PlaybackFixtures.h"
#include "PlayerState.h"
#include "TempDir.h"

using namespace PlaybackFixtures;
using namespace std::chrono_literals;

struct QuilloxAudioPlayerTestPeer {
    static int render(PlayerState& s, unsigned int frames, OutputBufferList& list)
    {
        return QuilloxAudioPlayer::renderCallback(&s, nullptr, nullptr, 0, frames, &list);
    }
};

namespace {

constexpr uint32_t kRate = 48000;
// One track whose sample at frame f is (f + 1) / 65536: exact in float, never
// zero, and a single track mixes to itself, so every rendered sample names
// the file frame it came from.
constexpr float kCountScale = 65536.0f;

float countSample(int64_t f)
{
    return float(f + 1) / kCountScale;
}

int64_t frameOf(float rendered)
{
    return int64_t(std::lround(double(rendered) * kCountScale)) - 1;
}

// Left channel of everything rendered so far (right checked equal).
std::vector<float> renderedLeft(const NullOutputCapture& cap, size_t from = 0)
{
    const std::vector<float> s = cap.samples();
    std::vector<float> left;
    for (size_t i = from; 2 * i + 1 < s.size(); ++i) {
        EXPECT_EQ(s[2 * i], s[2 * i + 1]) << "frame " << i;
        left.push_back(s[2 * i]);
    }
    return left;
}

// The non-silent samples, in order.
std::vector<float> audible(const std::vector<float>& left)
{
    std::vector<float> out;
    for (float v : left)
        if (v != 0.0f)
            out.push_back(v);
    return out;
}

// The rendered stream without the silence around it and without gaps of 16
// frames or more (a busy machine); single zero samples of the signal stay.
std::vector<float> withoutGaps(const std::vector<float>& left)
{
    std::vector<float> out;
    size_t i = 0;
    while (i < left.size()) {
        size_t j = i;
        while (j < left.size() && left[j] == 0.0f)
            ++j;
        if (j - i < 16 && !out.empty() && j < left.size())
            out.insert(out.end(), left.begin() + std::ptrdiff_t(i), left.begin() + std::ptrdiff_t(j));
        if (j < left.size())
            out.push_back(left[j]);
        i = j + 1;
    }
    return out;
}

class PlayerTest : public ::testing::Test {
protected:
    std::string countFile(double seconds)
    {
        const std::string path = dir.file("count.wav");
        EXPECT_TRUE(writeFloatWav(path, kRate, 1, int64_t(seconds * kRate), [](int64_t f, int) { return countSample(f); }));
        return path;
    }

    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms)
    {
        return waitFor(done, limit);
    }

    // Waits until at least `count` audible frames have been rendered since
    // capture frame `from` (start-up takes a few passes of the threads).
    void waitForAudible(size_t from, size_t count = 2400)
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (audible(renderedLeft(cap, from)).size() < count) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "no audio after frame " << from;
            std::this_thread::sleep_for(10ms);
        }
    }

    // Waits until `frames` more frames have been rendered.
    void renderMore(size_t frames)
    {
        const size_t until = cap.frames() + frames;
        ASSERT_TRUE(waitUntil([&] { return cap.frames() >= until; }));
    }

    TempDir dir;
    NullOutputCapture cap{kRate * 8};
    QuilloxAudioPlayer player;
};

} // namespace

TEST_F(PlayerTest, NothingWorksBeforeOpen)
{
    EXPECT_FALSE(player.play());
    EXPECT_FALSE(player.isOpen());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.positionSeconds(), 0.0);
    EXPECT_EQ(player.durationSeconds(), 0.0);
    EXPECT_EQ(player.trackPeak(0), 0.0f);
    player.seekSeconds(1.0);
    player.stop();
    player.resume();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.open(dir.file("missing.wav")));
    ASSERT_TRUE(WavBuilder::writeFile(dir.file("bad.wav"), "RIFF0000WAVEjunk"));
    EXPECT_FALSE(player.open(dir.file("bad.wav")));
    EXPECT_FALSE(player.isOpen());
    player.close();
}

TEST_F(PlayerTest, OpensReadyAndStoppedWithTheFileFormat)
{
    const std::string path = dir.file("f.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(44100, 24, 6).frames(44100).writeTo(path));
    ASSERT_TRUE(player.open(path));
    EXPECT_TRUE(player.isOpen());
    EXPECT_EQ(player.channels(), 6);
    EXPECT_EQ(player.sampleRate(), 44100);
    EXPECT_EQ(player.bitDepth(), 24);
    EXPECT_EQ(player.formatCode(), 1);
    EXPECT_EQ(player.deviceSampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(player.durationSeconds(), 1.0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isPaused());
    EXPECT_FALSE(player.isFinished());
    EXPECT_EQ(player.positionSeconds(), 0.0);
    EXPECT_EQ(player.trackPeak(-1), 0.0f);
    EXPECT_EQ(player.trackPeak(6), 0.0f);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(cap.frames(), 0u); // the output starts with play
    player.close();
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.channels(), 0);
    EXPECT_EQ(player.durationSeconds(), 0.0);
}

TEST_F(PlayerTest, EqualRatesRenderTheExactMixThenFinish)
{
    // Three tracks of never-zero values with one gain changed: the rendered
    // stream is, sample for sample, the mixer's sum of the source.
    const int64_t frames = 14000;
    auto value = [](int64_t f, int t) { return 0.05f + float((f * 37 + t * 101) % 1000) / 2000.0f; };
    const std::string path = dir.file("mix.wav");
    ASSERT_TRUE(writeFloatWav(path, kRate, 3, frames, value));
    ASSERT_TRUE(player.open(path));
    player.setTrackGain(1, 0.5f);
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.isFinished(); }));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.positionSeconds(), double(frames) / kRate, 1e-9);

    // Every expected sample is above 0, so the silence around the audio (and
    // any gap a busy machine causes) is told apart from it.
    const std::vector<float> heard = audible(renderedLeft(cap));
    ASSERT_EQ(heard.size(), size_t(frames));
    const float norm = 1.0f / std::sqrt(3.0f);
    const float gains[3] = {1.0f, 0.5f, 1.0f};
    int mismatches = 0;
    for (int64_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int t = 0; t < 3; ++t)
            sum += value(f, t) * gains[t];
        const float expected = std::clamp(sum * norm, -1.0f, 1.0f);
        mismatches += heard[size_t(f)] != expected;
    }
    EXPECT_EQ(mismatches, 0);

    // Playing again without a seek starts at the end: silent, never finished.
    ASSERT_TRUE(player.play());
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FALSE(player.isFinished());
    // The window rewinds a finished file with a seek to 0.
    player.seekSeconds(0.0);
    ASSERT_TRUE(waitUntil([&] { return player.isFinished(); }));
}

TEST_F(PlayerTest, AFileCutShortPlaysWhatItHoldsAndFinishes)
{
    // The data chunk claims a second; the file ends after 0.1 s and half a
    // frame (a card pulled while recording, a copy that stopped).
    const int64_t held = 4800;
    std::string audio = floatBytes(1, held, [](int64_t f, int) { return countSample(f); }) + std::string(2, '\0');
    const std::string path = dir.file("cut.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(kRate, 32, 1, 3).data(audio).declaredSize(uint32_t(4 * kRate)).noPad().writeTo(path));
    ASSERT_TRUE(player.open(path));
    EXPECT_NEAR(player.durationSeconds(), double(held) / kRate, 1e-9);
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.isFinished(); }, 2000ms)) << "still playing silence past the end";
    EXPECT_FALSE(player.isPlaying());
    const std::vector<float> heard = audible(renderedLeft(cap));
    ASSERT_EQ(heard.size(), size_t(held));
    EXPECT_EQ(frameOf(heard.back()), held - 1);

    // A seek past what the file holds lands at its end.
    player.seekSeconds(0.5);
    EXPECT_NEAR(player.positionSeconds(), double(held) / kRate, 1e-9);
}

TEST_F(PlayerTest, PauseHoldsPositionAndMetersAndResumeLosesNothing)
{
    ASSERT_TRUE(player.open(countFile(0.6)));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.positionSeconds() > 0.15; }));
    player.pause();
    EXPECT_TRUE(player.isPaused());
    EXPECT_FALSE(player.isPlaying());
    std::this_thread::sleep_for(20ms); // the block in hand is mixed
    const double held = player.positionSeconds();
    const float peak = player.trackPeak(0);
    EXPECT_GT(peak, 0.0f);
    const size_t pausedAt = cap.frames();
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(player.positionSeconds(), held);
    EXPECT_EQ(player.trackPeak(0), peak);
    EXPECT_EQ(audible(renderedLeft(cap, pausedAt)).size(), 0u);

    player.resume();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return player.isFinished(); }));
    // Silence in between, but every frame exactly once, in order.
    const std::vector<float> heard = audible(renderedLeft(cap));
    ASSERT_EQ(heard.size(), size_t(0.6 * kRate));
    int outOfOrder = 0;
    for (size_t i = 0; i < heard.size(); ++i)
        outOfOrder += frameOf(heard[i]) != int64_t(i);
    EXPECT_EQ(outOfOrder, 0);
}

TEST_F(PlayerTest, SeekWhilePlayingJumpsWithoutPlayingOldFrames)
{
    ASSERT_TRUE(player.open(countFile(1.0)));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.positionSeconds() > 0.1; }));
    const size_t seekAt = cap.frames();
    player.seekSeconds(0.7);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_GE(player.positionSeconds(), 0.69);
    ASSERT_TRUE(waitUntil([&] { return player.isFinished(); }));

    std::vector<float> heard = audible(renderedLeft(cap, seekAt));
    const int64_t target = int64_t(0.7 * kRate);
    // A render call already under way may still finish with old frames;
    // after it, nothing from before the seek.
    size_t old = 0;
    while (old < heard.size() && frameOf(heard[old]) < target)
        ++old;
    EXPECT_LE(old, size_t(cap.periodFrames()));
    heard.erase(heard.begin(), heard.begin() + std::ptrdiff_t(old));
    ASSERT_FALSE(heard.empty());
    // The jump lands on the target, or at most one block past it.
    EXPECT_LE(frameOf(heard.front()), target + 256);
    int gaps = 0;
    for (size_t i = 1; i < heard.size(); ++i)
        gaps += frameOf(heard[i]) != frameOf(heard[i - 1]) + 1;
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(frameOf(heard.back()), int64_t(kRate) - 1);
}

TEST_F(PlayerTest, SeekWhilePausedStaysPausedAndResumesThere)
{
    ASSERT_TRUE(player.open(countFile(1.0)));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.positionSeconds() > 0.05; }));
    player.pause();
    player.seekSeconds(0.5);
    EXPECT_TRUE(player.isPaused());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.positionSeconds(), 0.5, 1e-9);
    std::this_thread::sleep_for(40ms);
    EXPECT_NEAR(player.positionSeconds(), 0.5, 1e-9); // nothing mixed while paused
    const size_t resumedAt = cap.frames();
    player.resume();
    waitForAudible(resumedAt);
    const std::vector<float> heard = audible(renderedLeft(cap, resumedAt));
    ASSERT_FALSE(heard.empty());
    EXPECT_GE(frameOf(heard.front()), 24000);
    EXPECT_LE(frameOf(heard.front()), 24000 + 256);

    for (double bad : {-2.0, std::nan("")}) {
        player.seekSeconds(bad);
        EXPECT_LT(player.positionSeconds(), 0.1);
    }
}

TEST_F(PlayerTest, StopRewindsAndZeroesTheMeters)
{
    ASSERT_TRUE(player.open(countFile(1.0)));
    for (bool pauseFirst : {false, true}) {
        SCOPED_TRACE(pauseFirst);
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(waitUntil([&] { return player.positionSeconds() > 0.1 && player.trackPeak(0) > 0.0f; }));
        if (pauseFirst)
            player.pause();
        player.stop();
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(player.isPaused());
        EXPECT_FALSE(player.isFinished());
        EXPECT_EQ(player.positionSeconds(), 0.0);
        EXPECT_EQ(player.trackPeak(0), 0.0f);
        const size_t stoppedAt = cap.frames();
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(cap.frames(), stoppedAt); // the output is stopped
        EXPECT_EQ(player.trackPeak(0), 0.0f);

        ASSERT_TRUE(player.play());
        waitForAudible(stoppedAt);
        const std::vector<float> heard = audible(renderedLeft(cap, stoppedAt));
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(frameOf(heard.front()), 0);
        player.stop();
    }
}

TEST_F(PlayerTest, PositionIsNeverNegative)
{
    ASSERT_TRUE(player.open(countFile(0.5)));
    ASSERT_TRUE(player.play());
    double lowest = 1.0;
    const auto end = std::chrono::steady_clock::now() + 400ms;
    int step = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (++step % 50 == 0)
            player.seekSeconds(0.001 * (step % 7));
        if (step % 170 == 0)
            player.stop(), player.play();
        lowest = std::min(lowest, player.positionSeconds());
        std::this_thread::sleep_for(200us);
    }
    EXPECT_GE(lowest, 0.0);
}

TEST_F(PlayerTest, MuteSoloAndGainAreHeardAndMetered)
{
    // Track 0 holds 0.25, track 1 holds 0.5, throughout.
    const std::string path = dir.file("two.wav");
    ASSERT_TRUE(writeFloatWav(path, kRate, 2, kRate / 2, [](int64_t, int t) { return t == 0 ? 0.25f : 0.5f; }));
    const float norm = 1.0f / std::sqrt(2.0f);
    struct Case {
        const char* name;
        bool mute0, mute1, solo0, solo1;
        float gain1;
        float heard;
        float peak0, peak1;
    };
    const Case cases[] = {
        {"both", false, false, false, false, 1.0f, 0.75f * norm, 0.25f, 0.5f},
        {"mute 1", false, true, false, false, 1.0f, 0.25f * norm, 0.25f, 0.0f},
        {"solo 1", false, false, false, true, 1.0f, 0.5f * norm, 0.0f, 0.5f},
        {"solo 0 and 1 muted", false, true, true, false, 1.0f, 0.25f * norm, 0.25f, 0.0f},
        {"gain 1 halved", false, false, false, false, 0.5f, 0.5f * norm, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(player.open(path));
        ASSERT_TRUE(player.play());
        renderMore(2400);
        // Changed while playing: heard from the next block on.
        player.setTrackMuted(0, c.mute0);
        player.setTrackMuted(1, c.mute1);
        player.setTrackSolo(0, c.solo0);
        player.setTrackSolo(1, c.solo1);
        player.setTrackGain(1, c.gain1);
        std::this_thread::sleep_for(150ms); // past the 80 ms queued before
        const size_t from = cap.frames();
        waitForAudible(from);
        const std::vector<float> left = audible(renderedLeft(cap, from));
        ASSERT_FALSE(left.empty());
        int wrong = 0;
        for (float v : left)
            wrong += v != c.heard;
        EXPECT_EQ(wrong, 0);
        // Steady input: the decayed peak is the block peak itself; a track
        // silenced while playing decays towards 0 block by block.
        for (int t = 0; t < 2; ++t) {
            const float want = t == 0 ? c.peak0 : c.peak1;
            if (want > 0.0f)
                EXPECT_FLOAT_EQ(player.trackPeak(t), want) << t;
            else
                EXPECT_LT(player.trackPeak(t), 0.1f) << t;
        }
        player.close();
    }
}

TEST_F(PlayerTest, OtherFileRatesAreConvertedToTheDeviceRate)
{
    struct Case {
        const char* device;
        uint32_t fileRate;
    };
    // 192 kHz: converted blocks are far longer than the file's, so the mixer
    // must shorten its reads for them to fit the ring whole.
    const Case cases[] = {{"48000", 44100}, {"192000", 44100}, {"44100", 96000}};
    const char* before = std::getenv("QUILLOX_NULL_OUTPUT");
    const std::string restore = before ? before : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        setenv("QUILLOX_NULL_OUTPUT", c.device, 1);
        const double deviceRate = std::atof(c.device);
        const std::string path = dir.file("sine.wav");
        const double seconds = 0.4;
        const int64_t frames = int64_t(seconds * c.fileRate);
        const double freq = 1000.0;
        ASSERT_TRUE(writeFloatWav(path, c.fileRate, 1, frames, [&](int64_t f, int) {
            return 0.5f * float(std::sin(2.0 * std::numbers::pi * freq * double(f) / c.fileRate));
        }));
        const size_t from = cap.frames();
        ASSERT_TRUE(player.open(path));
        EXPECT_EQ(player.deviceSampleRate(), deviceRate);
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(waitUntil([&] { return player.isFinished(); }));
        player.close();

        const std::vector<float> left = withoutGaps(renderedLeft(cap, from));
        // All of the file comes out, less the resampler's delay (a few ms);
        // dropping input, as the converter does with more than it can put
        // out, would cost 8 % at 192 kHz.
        const double expected = double(frames) * deviceRate / c.fileRate;
        EXPECT_LE(double(left.size()), expected + 2.0);
        EXPECT_GE(double(left.size()), expected - 0.02 * deviceRate);
        const size_t first = 0, last = left.size();
        std::vector<double> crossings;
        for (size_t i = first + left.size() / 8; i + 1 < last; ++i)
            if (left[i] < 0.0f && left[i + 1] >= 0.0f)
                crossings.push_back(double(i) + double(-left[i]) / double(left[i + 1] - left[i]));
        ASSERT_GT(crossings.size(), 100u);
        const double measured = deviceRate * double(crossings.size() - 1) / (crossings.back() - crossings.front());
        EXPECT_NEAR(measured, freq, 0.5);
    }
    setenv("QUILLOX_NULL_OUTPUT", restore.c_str(), 1);
}

TEST_F(PlayerTest, ConvertedPlaybackEndsWithTheLastFrameOfTheFile)
{
    struct Case {
        const char* device;
        uint32_t fileRate;
    };
    // The resampler holds back its delay's worth of the stream (up to 60 ms
    // at 8 kHz); the end of a take must come out all the same.
    const Case cases[] = {{"48000", 8000}, {"44100", 48000}, {"96000", 44100}, {"8000", 48000}};
    const char* before = std::getenv("QUILLOX_NULL_OUTPUT");
    const std::string restore = before ? before : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        setenv("QUILLOX_NULL_OUTPUT", c.device, 1);
        const double deviceRate = std::atof(c.device);
        const std::string path = dir.file("level.wav");
        const int64_t frames = c.fileRate / 4;
        ASSERT_TRUE(writeFloatWav(path, c.fileRate, 1, frames, [](int64_t, int) { return 0.5f; }));
        const size_t from = cap.frames();
        ASSERT_TRUE(player.open(path));
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(waitUntil([&] { return player.isFinished(); }));
        player.close();

        // A constant level converts to a step up and a step down: the frames
        // at or above half the level span the file's length at the device
        // rate.
        const std::vector<float> left = renderedLeft(cap, from);
        size_t first = 0;
        while (first < left.size() && left[first] < 0.25f)
            ++first;
        size_t end = left.size();
        while (end > first && left[end - 1] < 0.25f)
            --end;
        const double expected = double(frames) * deviceRate / c.fileRate;
        EXPECT_NEAR(double(end - first), expected, 8.0);
        size_t low = 0;
        for (size_t i = first; i < end; ++i)
            low += left[i] < 0.25f ? 1 : 0;
        EXPECT_EQ(low, 0u) << "a gap in the converted stream";
    }
    setenv("QUILLOX_NULL_OUTPUT", restore.c_str(), 1);
}

TEST_F(PlayerTest, NonFiniteSamplesNeverReachTheOutputOrTheMeters)
{
    // Track 0 a tone between 0.1 and 0.5 with NaN, +inf and -inf in it;
    // track 1 a steady 0.25. Every mixed sample is above 0, so what was
    // rendered is told apart from the silence around it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto tone = [](int64_t f, uint32_t rate) { return 0.3f + 0.2f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(f) / rate)); };
    auto bad = [&](int64_t f) -> std::optional<float> {
        if (f == 1000 || (f >= 5000 && f < 5003))
            return nan;
        if (f == 2000 || f == 7001)
            return inf;
        if (f == 3000)
            return -inf;
        return std::nullopt;
    };
    for (uint32_t rate : {48000u, 44100u}) {
        SCOPED_TRACE(rate);
        const int64_t frames = rate / 4;
        const std::string path = dir.file("nonfinite.wav");
        ASSERT_TRUE(writeFloatWav(path, rate, 2, frames, [&](int64_t f, int t) {
            return t == 1 ? 0.25f : bad(f).value_or(tone(f, rate));
        }));
        const size_t from = cap.frames();
        ASSERT_TRUE(player.open(path));
        ASSERT_TRUE(player.play());
        bool metersFinite = true;
        ASSERT_TRUE(waitUntil([&] {
            for (int t = 0; t < 2; ++t)
                metersFinite = metersFinite && std::isfinite(player.trackPeak(t));
            return player.isFinished();
        }));
        EXPECT_TRUE(metersFinite);
        EXPECT_TRUE(std::isfinite(player.trackPeak(0)));
        player.close();

        const std::vector<float> left = renderedLeft(cap, from);
        int outside = 0;
        for (float v : left)
            outside += !(v >= -1.0f && v <= 1.0f);
        EXPECT_EQ(outside, 0) << "non-finite or out-of-range samples rendered";
        if (rate != kRate)
            continue;
        // Copied unchanged at the device rate: a bad sample is heard as a
        // silent track 0, nothing else changes.
        const std::vector<float> heard = audible(left);
        ASSERT_EQ(heard.size(), size_t(frames));
        const float norm = 1.0f / std::sqrt(2.0f);
        int wrong = 0;
        for (int64_t f = 0; f < frames; ++f) {
            const float track0 = bad(f) ? 0.0f : tone(f, rate);
            wrong += heard[size_t(f)] != (track0 + 0.25f) * norm;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(PlayerTest, PositionIsWhatTheOutputHasRendered)
{
    // A steady level, never 0 once converted: the frames rendered so far are
    // the non-silent frames of the capture. The position, polled while the
    // file plays, must never step back and must stay within 10 ms of them.
    for (uint32_t rate : {1000u, 8000u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        const std::string path = dir.file("level.wav");
        ASSERT_TRUE(writeFloatWav(path, rate, 1, int64_t(rate) * 7 / 10, [](int64_t, int) { return 0.5f; }));
        const size_t from = cap.frames();
        ASSERT_TRUE(player.open(path));
        ASSERT_TRUE(player.play());
        struct Sample {
            size_t before;   // capture frames before the position was read
            double position;
            size_t after;    // and after
        };
        std::vector<Sample> samples;
        samples.reserve(20000);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end && samples.size() < samples.capacity()) {
            const size_t before = cap.frames();
            const double position = player.positionSeconds();
            const size_t after = cap.frames();
            if (!player.isPlaying())
                break;
            samples.push_back({before - from, position, after - from});
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(waitUntil([&] { return player.isFinished(); }));
        player.close();
        ASSERT_GT(samples.size(), 50u);

        // rendered[i]: non-silent frames among the first i rendered.
        const std::vector<float> left = renderedLeft(cap, from);
        std::vector<size_t> rendered(left.size() + 1, 0);
        for (size_t i = 0; i < left.size(); ++i)
            rendered[i + 1] = rendered[i] + (left[i] != 0.0f ? 1 : 0);
        auto renderedAt = [&](size_t i) { return rendered[std::min(i, left.size())]; };
        // A render call counts its frames before the capture records them:
        // allow one period beyond what the capture holds.
        const double tolerance = 0.010 * kRate;
        const size_t period = cap.periodFrames();
        int backwards = 0, early = 0, late = 0;
        double worstEarly = 0.0, worstLate = 0.0;
        for (size_t i = 0; i < samples.size(); ++i) {
            const Sample& s = samples[i];
            if (i > 0 && s.position < samples[i - 1].position)
                ++backwards;
            const double heard = s.position * kRate;
            const double low = double(renderedAt(s.before)) - tolerance;
            const double high = double(renderedAt(s.after + period)) + tolerance;
            if (heard > high)
                ++early, worstEarly = std::max(worstEarly, heard - high);
            if (heard < low)
                ++late, worstLate = std::max(worstLate, low - heard);
        }
        EXPECT_EQ(backwards, 0);
        EXPECT_EQ(early, 0) << "ahead of the output by up to " << worstEarly / kRate * 1000 << " ms beyond 10 ms";
        EXPECT_EQ(late, 0) << "behind the output by up to " << worstLate / kRate * 1000 << " ms beyond 10 ms";
    }
}

TEST_F(PlayerTest, AFileCutWhilePlayingFinishesAtItsNewEnd)
{
    // Four seconds, cut to two right after playing starts: the prefetch
    // thread, about 1.4 s ahead, has not reached the cut yet.
    const int64_t frames = 4 * kRate;
    const int64_t held = 2 * kRate;
    auto sample = [](int64_t f) { return countSample(f % 50000); };
    const std::string path = dir.file("cut.wav");
    ASSERT_TRUE(writeFloatWav(path, kRate, 1, frames, [&](int64_t f, int) { return sample(f); }));
    const uintmax_t headerBytes = std::filesystem::file_size(path) - uintmax_t(4 * frames);
    ASSERT_TRUE(player.open(path));
    ASSERT_TRUE(player.play());
    std::filesystem::resize_file(path, headerBytes + uintmax_t(4 * held));

    ASSERT_TRUE(waitUntil([&] { return player.isFinished(); }, 20s)) << "still playing after the file was cut";
    const size_t finishedAt = cap.frames();
    EXPECT_FALSE(player.isPlaying());
    // Shown as a file that was that short when it was opened.
    EXPECT_DOUBLE_EQ(player.durationSeconds(), double(held) / kRate);
    EXPECT_DOUBLE_EQ(player.positionSeconds(), double(held) / kRate);

    const std::vector<float> left = renderedLeft(cap);
    const std::vector<float> heard = audible(left);
    ASSERT_EQ(heard.size(), size_t(held));
    EXPECT_EQ(frameOf(heard.back()), (held - 1) % 50000);
    size_t lastAudible = left.size();
    while (lastAudible > 0 && left[lastAudible - 1] == 0.0f)
        --lastAudible;
    EXPECT_LT(finishedAt - lastAudible, size_t(kRate)) << "finished more than a second after the last frame";

    // A seek into what was cut away lands at the new end.
    player.seekSeconds(3.0);
    EXPECT_DOUBLE_EQ(player.positionSeconds(), double(held) / kRate);
}

namespace {

// A player state with `frames` queued frames, frame k = (k + 1, -(k + 1)).
std::unique_ptr<PlayerState> queuedState(uint32_t frames)
{
    auto s = std::make_unique<PlayerState>();
    for (uint32_t k = 0; k < frames; ++k) {
        s->ring[2 * k] = float(k + 1);
        s->ring[2 * k + 1] = -float(k + 1);
    }
    s->writeIndex.store(frames);
    s->playing.store(true);
    return s;
}

} // namespace

TEST(PlayerRenderCallback, FillsEveryBufferLayout)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> channels; // per buffer
        unsigned frames;
        // Expected content of buffer b at float index i.
        std::function<float(size_t b, size_t i)> expected;
    };
    const std::vector<Case> cases = {
        {"two mono buffers", {1, 1}, 8, [](size_t b, size_t i) { return b == 0 ? float(i + 1) : -float(i + 1); }},
        {"three mono buffers: the third is zeroed", {1, 1, 1}, 8,
         [](size_t b, size_t i) { return b == 0 ? float(i + 1) : b == 1 ? -float(i + 1) : 0.0f; }},
        {"one interleaved stereo buffer", {2}, 8,
         [](size_t, size_t i) { return i % 2 == 0 ? float(i / 2 + 1) : -float(i / 2 + 1); }},
        {"one mono buffer", {1}, 8, [](size_t, size_t i) { return float(i + 1); }},
        {"one buffer of four channels", {4}, 8,
         [](size_t, size_t i) { return i % 4 == 0 ? float(i / 4 + 1) : i % 4 == 1 ? -float(i / 4 + 1) : 0.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = queuedState(100);
        std::vector<std::vector<float>> storage;
        std::vector<OutputBuffer> buffers;
        for (uint32_t ch : c.channels)
            storage.emplace_back(size_t(ch) * c.frames, 99.0f);
        for (size_t b = 0; b < c.channels.size(); ++b)
            buffers.push_back({c.channels[b], uint32_t(storage[b].size() * sizeof(float)), storage[b].data()});
        OutputBufferList list{uint32_t(buffers.size()), buffers.data()};
        EXPECT_EQ(QuilloxAudioPlayerTestPeer::render(*s, c.frames, list), 0);
        for (size_t b = 0; b < storage.size(); ++b)
            for (size_t i = 0; i < storage[b].size(); ++i)
                ASSERT_EQ(storage[b][i], c.expected(b, i)) << "buffer " << b << " index " << i;
        EXPECT_EQ(s->readIndex.load(), c.frames);
    }
}

TEST(PlayerRenderCallback, ServesAtMost2048FramesAndSilenceWhenItMust)
{
    auto s = queuedState(8191);
    std::vector<float> l(4096, 9.0f), r(4096, 9.0f);
    OutputBuffer buffers[2] = {{1, 4096 * 4, l.data()}, {1, 4096 * 4, r.data()}};
    OutputBufferList list{2, buffers};
    QuilloxAudioPlayerTestPeer::render(*s, 4096, list);
    EXPECT_EQ(l[2047], 2048.0f);
    EXPECT_EQ(r[2047], -2048.0f);
    EXPECT_EQ(l[2048], 0.0f);
    EXPECT_EQ(r[4095], 0.0f);
    EXPECT_EQ(s->readIndex.load(), 2048u);

    // Paused, not playing, or a stop or seek not yet taken by the mixer:
    // silence, and nothing consumed.
    for (int why = 0; why < 3; ++why) {
        SCOPED_TRACE(why);
        s->paused.store(why == 0);
        s->playing.store(why != 1);
        s->flushRequest.store(why == 2 ? 1 : 0);
        l.assign(4096, 9.0f);
        QuilloxAudioPlayerTestPeer::render(*s, 64, list);
        EXPECT_EQ(l[0], 0.0f);
        EXPECT_EQ(l[63], 0.0f);
        EXPECT_EQ(s->readIndex.load(), 2048u);
    }

    // Once the mixer has taken the request, the callback skips to its base.
    s->flushBase.store(5000);
    s->flushDone.store(1);
    QuilloxAudioPlayerTestPeer::render(*s, 4, list);
    EXPECT_EQ(l[0], 5001.0f);
    EXPECT_EQ(s->readIndex.load(), 5004u);

    // An empty ring plays silence; null arguments are harmless.
    auto empty = queuedState(0);
    QuilloxAudioPlayerTestPeer::render(*empty, 16, list);
    EXPECT_EQ(l[0], 0.0f);
    OutputBufferList none{0, nullptr};
    EXPECT_EQ(QuilloxAudioPlayerTestPeer::render(*s, 16, none), 0);
}
