/*
 * Pushes interleaved stereo blocks through AudioRateConverter and judges the returned frame counts
 * and samples. Sine blocks are generated with a running start index and converted 256 frames at a
 * time; the left channel is collected so that its frequency can be measured from zero crossings.
 * setup() comes first and decides between plain copying and resampling. When resampling, the
 * converter carries history from call to call, so length and frequency are judged over many
 * blocks, and reset() is tested by what is left of that history.
 */
#include "AudioRateConverter.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The phase comes from start + i, so consecutive blocks join without a jump as long as start
// advances by the block length.
std::vector<float> stereoSine(double freq, double rate, int frames, int64_t start = 0, float amp = 0.5f)
{
    std::vector<float> v(2 * size_t(frames));
    for (int i = 0; i < frames; ++i) {
        const float s = amp * float(std::sin(2.0 * std::numbers::pi * freq * double(start + i) / rate));
        v[2 * size_t(i)] = s;
        v[2 * size_t(i) + 1] = s;
    }
    return v;
}

// Feeds `seconds` of a sine in blocks of 256 frames; returns the left channel.
std::vector<float> convertSine(AudioRateConverter& c, double freq, double inRate, double seconds,
                               std::vector<int>* perCall = nullptr)
{
    std::vector<float> out;
    std::vector<float> block(2 * 1024);
    const int total = int(seconds * inRate);
    // Blocks are always whole, so the input can run past total: 2 s at 44100 is 88200 frames,
    // which takes 345 blocks, or 88320 frames.
    for (int at = 0; at < total; at += 256) {
        const auto in = stereoSine(freq, inRate, 256, at);
        const int got = c.convert(in.data(), 256, block.data(), 1024);
        if (perCall)
            perCall->push_back(got);
        for (int i = 0; i < got; ++i) {
            out.push_back(block[2 * size_t(i)]);
            EXPECT_EQ(block[2 * size_t(i)], block[2 * size_t(i) + 1]);
        }
    }
    return out;
}

// Frequency from the rising zero crossings, interpolated, over the settled part.
double measuredFrequency(const std::vector<float>& s, double rate)
{
    std::vector<double> crossings;
    // Skipping the first quarter keeps the converter's start-up out of the measurement. A crossing
    // between samples -0.1 and 0.3 is placed at i + 0.25.
    for (size_t i = s.size() / 4; i + 1 < s.size(); ++i)
        if (s[i] < 0.0f && s[i + 1] >= 0.0f)
            crossings.push_back(double(i) + double(-s[i]) / double(s[i + 1] - s[i]));
    if (crossings.size() < 2)
        return 0.0;
    // n crossings enclose n - 1 periods.
    return rate * double(crossings.size() - 1) / (crossings.back() - crossings.front());
}

} // namespace

TEST(AudioRateConverter, SetupChoosesCopyOrConversion)
{
    struct Case {
        double in, out;
        bool ok, copies;
    };
    // A difference of 0.005 Hz counts as equal rates and is copied. A refused setup (zero,
    // negative or NaN rate) leaves the converter in copy mode.
    const Case cases[] = {
        {48000.0, 48000.0, true, true},   {48000.0, 48000.005, true, true},
        {44100.0, 48000.0, true, false},  {96000.0, 48000.0, true, false},
        {0.0, 48000.0, false, true},      {48000.0, -1.0, false, true},
        {std::nan(""), 48000.0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out);
        AudioRateConverter conv;
        EXPECT_EQ(conv.setup(c.in, c.out), c.ok);
        EXPECT_EQ(conv.isPassthrough(), c.copies);
    }
}

TEST(AudioRateConverter, CopyPathCopiesAndDropsWhatDoesNotFit)
{
    AudioRateConverter conv;
    ASSERT_TRUE(conv.setup(48000.0, 48000.0));
    std::vector<float> in(2 * 300);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i) * 0.001f;
    // The 7.0 fill marks untouched output: 256 stereo frames occupy indices 0 to 511, so out[512]
    // must still hold it.
    std::vector<float> out(2 * 1024, 7.0f);
    EXPECT_EQ(conv.convert(in.data(), 256, out.data(), 1024), 256);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 512, out.begin()));
    EXPECT_EQ(out[512], 7.0f);
    EXPECT_EQ(conv.convert(in.data(), 300, out.data(), 256), 256);
    EXPECT_EQ(conv.convert(in.data(), 0, out.data(), 256), 0);
    EXPECT_EQ(conv.convert(in.data(), 10, out.data(), 0), 0);
    EXPECT_EQ(conv.convert(nullptr, 10, out.data(), 10), 0);
    EXPECT_EQ(conv.convert(in.data(), 10, nullptr, 10), 0);

    // Torn down, it copies again.
    ASSERT_TRUE(conv.setup(44100.0, 48000.0));
    conv.teardown();
    EXPECT_TRUE(conv.isPassthrough());
    EXPECT_EQ(conv.convert(in.data(), 100, out.data(), 1024), 100);
    EXPECT_EQ(out[199], in[199]);
}

TEST(AudioRateConverter, ConvertsUpKeepingLengthAndFrequency)
{
    AudioRateConverter conv;
    ASSERT_TRUE(conv.setup(44100.0, 48000.0));
    std::vector<int> perCall;
    const auto out = convertSine(conv, 1000.0, 44100.0, 2.0, &perCall);
    const int inFrames = int(perCall.size()) * 256;
    // With 88320 frames in, this is about 96131 frames out.
    const double expected = double(inFrames) * 48000.0 / 44100.0;
    // The resampler holds back its delay; the rest comes out.
    EXPECT_LE(double(out.size()), expected + 2.0);
    EXPECT_GT(double(out.size()), expected - 2000.0);
    // Once settled, output follows the input at the rate ratio, a few
    // hundred frames at a time.
    int settled = 0;
    for (size_t i = perCall.size() / 2; i < perCall.size(); ++i) {
        settled += perCall[i];
        EXPECT_LE(perCall[i], 400) << i;
    }
    // The second half is 173 of the 345 calls, each worth 278.6 frames on average, about 48205 in
    // total.
    const double settledExpected = double(perCall.size() - perCall.size() / 2) * 256.0 * 48000.0 / 44100.0;
    EXPECT_NEAR(double(settled), settledExpected, 400.0);
    EXPECT_NEAR(measuredFrequency(out, 48000.0), 1000.0, 0.5);
}

TEST(AudioRateConverter, ConvertsDownKeepingFrequency)
{
    AudioRateConverter conv;
    ASSERT_TRUE(conv.setup(96000.0, 44100.0));
    const auto out = convertSine(conv, 3000.0, 96000.0, 1.0);
    EXPECT_NEAR(double(out.size()), 44100.0, 1000.0);
    EXPECT_NEAR(measuredFrequency(out, 44100.0), 3000.0, 1.0);
}

TEST(AudioRateConverter, OutputIsCappedByTheCapacity)
{
    AudioRateConverter conv;
    ASSERT_TRUE(conv.setup(8000.0, 48000.0));
    std::vector<int> perCall;
    convertSine(conv, 440.0, 8000.0, 0.5, &perCall);
    for (int got : perCall)
        EXPECT_LE(got, 1024);
    // The ratio is 6, so 256 frames in would give 1536 out; a full block of 1024 shows that the
    // capacity is the limit.
    EXPECT_EQ(perCall.back(), 1024);
}

TEST(AudioRateConverter, ResetForgetsTheHistory)
{
    AudioRateConverter conv;
    ASSERT_TRUE(conv.setup(44100.0, 48000.0));
    convertSine(conv, 1000.0, 44100.0, 0.2);

    // Without a reset, silence in still brings the held tail of the sine out.
    auto tailOf = [&conv] {
        // Twenty blocks are 5120 silent frames. The lambda works on conv itself, so each call also
        // flushes the history it measures.
        std::vector<float> zeros(2 * 256, 0.0f);
        std::vector<float> out(2 * 1024);
        float loudest = 0.0f;
        for (int i = 0; i < 20; ++i) {
            const int got = conv.convert(zeros.data(), 256, out.data(), 1024);
            for (int k = 0; k < 2 * got; ++k)
                loudest = std::max(loudest, std::fabs(out[size_t(k)]));
        }
        return loudest;
    };
    EXPECT_GT(tailOf(), 0.01f);
    // The first tailOf() has drained the converter, so it is filled again; otherwise the silence
    // after reset() would prove nothing.
    convertSine(conv, 1000.0, 44100.0, 0.2);
    conv.reset();
    EXPECT_EQ(tailOf(), 0.0f);
    // And it converts as before afterwards.
    EXPECT_NEAR(measuredFrequency(convertSine(conv, 1000.0, 44100.0, 1.0), 48000.0), 1000.0, 0.5);
}
