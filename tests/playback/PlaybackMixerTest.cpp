/*
 * Exercises the mixer alone on small blocks in memory. Interleaved input with one sample per track
 * goes into mixToStereo, and interleaved stereo comes out with one peak per track. Much of it is
 * table-driven, with a fresh mixer for each row. Result buffers are mostly prefilled with 9.0,
 * which a clipped output cannot hold, so an element the mixer leaves unwritten shows up.
 */
#include "PlaybackMixer.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

TEST(PlaybackMixer, ResetSetsTrackCountAndNormalisation)
{
    struct Case {
        int asked;
        int tracks;
        float norm;
    };
    // The factor is 1 / sqrt(tracks), so 4 tracks give 0.5 and 64 give 0.125. Requests are held to
    // 0..64, and zero tracks use 1.0, as the formula would divide by zero.
    const Case cases[] = {
        {-3, 0, 1.0f}, {0, 0, 1.0f}, {1, 1, 1.0f}, {2, 2, 1.0f / std::sqrt(2.0f)},
        {4, 4, 0.5f}, {64, 64, 0.125f}, {65, 64, 0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        PlaybackMixer m(5);
        // Gain and mute are changed first, so the defaults checked below must come from reset and
        // not from the constructor.
        m.setGain(0, 3.0f);
        m.setMuted(1, true);
        m.reset(c.asked);
        EXPECT_EQ(m.tracks(), c.tracks);
        EXPECT_FLOAT_EQ(m.normalisation(), c.norm);
        for (int t = 0; t < c.tracks; ++t) {
            EXPECT_EQ(m.gain(t), 1.0f);
            EXPECT_FALSE(m.muted(t));
            EXPECT_FALSE(m.solo(t));
        }
    }
}

TEST(PlaybackMixer, GainMuteAndSoloSettersGuardTheirInput)
{
    PlaybackMixer m(2);
    const float inf = std::numeric_limits<float>::infinity();
    // NaN, infinite and negative gains are stored as 0, which silences the track. There is no
    // upper limit at 1: a gain of 100 is kept as given.
    const std::pair<float, float> gains[] = {
        {std::nanf(""), 0.0f}, {inf, 0.0f}, {-inf, 0.0f}, {-0.5f, 0.0f}, {2.0f, 2.0f}, {100.0f, 100.0f}, {0.0f, 0.0f},
    };
    for (auto [given, stored] : gains) {
        m.setGain(1, given);
        EXPECT_EQ(m.gain(1), stored) << given;
    }
    // With two tracks, 2 is the first index past the end. Bad indexes are ignored on writing and
    // read back as gain 0, muted and not soloed.
    for (int bad : {-1, 2, 64}) {
        m.setGain(bad, 5.0f);
        m.setMuted(bad, true);
        m.setSolo(bad, true);
        EXPECT_EQ(m.gain(bad), 0.0f);
        EXPECT_TRUE(m.muted(bad));
        EXPECT_FALSE(m.solo(bad));
    }
    // A write through a bad index must not have reached a real track.
    EXPECT_EQ(m.gain(0), 1.0f);
    EXPECT_FALSE(m.muted(0));
    EXPECT_FALSE(m.solo(0));
}

TEST(PlaybackMixer, MixesGainsMuteSoloNormalisationClipAndPeaks)
{
    struct Track {
        float sample;
        float gain = 1.0f;
        bool mute = false;
        bool solo = false;
    };
    struct Case {
        const char* name;
        std::vector<Track> tracks;
        float out;
        std::vector<float> peaks;
    };
    const float r2 = 1.0f / std::sqrt(2.0f);
    // Expected output is the sum of audible sample * gain, times 1 / sqrt(all tracks), clipped to
    // -1..1. Two full-scale tracks give 2 * 0.707 = 1.414, clipped to 1. Peaks are taken after the
    // gain but before normalisation and clipping, so 0.75 at gain 2 reports 1.5. A silenced track
    // reports 0 yet still counts in the normalisation: one audible 0.5 among four tracks gives
    // 0.25.
    const std::vector<Case> cases = {
        {"one track unity", {{0.5f}}, 0.5f, {0.5f}},
        {"one track negative", {{-0.25f}}, -0.25f, {0.25f}},
        {"two tracks normalised", {{0.5f}, {0.25f}}, (0.5f + 0.25f) * r2, {0.5f, 0.25f}},
        {"two full-scale clip", {{1.0f}, {1.0f}}, 1.0f, {1.0f, 1.0f}},
        {"negative clip", {{-1.0f}, {-1.0f}}, -1.0f, {1.0f, 1.0f}},
        {"gain 2 peak above full scale", {{0.75f, 2.0f}}, 1.0f, {1.5f}},
        {"gain 0.5", {{0.5f, 0.5f}, {0.0f}}, 0.25f * r2, {0.25f, 0.0f}},
        {"mute", {{0.5f, 1.0f, true}, {0.25f}}, 0.25f * r2, {0.0f, 0.25f}},
        {"solo silences others", {{0.5f}, {0.25f, 1.0f, false, true}}, 0.25f * r2, {0.0f, 0.25f}},
        {"mute beats solo, still silences others", {{0.5f}, {0.25f, 1.0f, true, true}}, 0.0f, {0.0f, 0.0f}},
        {"two solos", {{0.5f, 1.0f, false, true}, {0.25f, 1.0f, false, true}, {0.125f}},
         (0.5f + 0.25f) / std::sqrt(3.0f), {0.5f, 0.25f, 0.0f}},
        {"normalisation counts silent tracks", {{0.5f}, {0.0f, 1.0f, true}, {0.0f, 1.0f, true}, {0.0f, 1.0f, true}},
         0.25f, {0.5f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.tracks.size());
        PlaybackMixer m(n);
        std::vector<float> in;
        // All three frames are alike, so one expected output per case covers the whole block.
        for (int f = 0; f < 3; ++f)
            for (const Track& t : c.tracks)
                in.push_back(t.sample);
        for (int t = 0; t < n; ++t) {
            m.setGain(t, c.tracks[size_t(t)].gain);
            m.setMuted(t, c.tracks[size_t(t)].mute);
            m.setSolo(t, c.tracks[size_t(t)].solo);
        }
        std::vector<float> out(6, 9.0f);
        std::vector<float> peaks(size_t(n), 9.0f);
        m.mixToStereo(in.data(), 3, out.data(), peaks.data());
        for (int f = 0; f < 3; ++f) {
            EXPECT_FLOAT_EQ(out[size_t(2 * f)], c.out);
            // Left and right must match exactly, since each track is mixed equally to both sides.
            EXPECT_EQ(out[size_t(2 * f)], out[size_t(2 * f + 1)]);
        }
        for (int t = 0; t < n; ++t)
            EXPECT_FLOAT_EQ(peaks[size_t(t)], c.peaks[size_t(t)]) << t;
        m.mixToStereo(in.data(), 3, out.data(), nullptr); // peaks are optional
    }
}

TEST(PlaybackMixer, PeakIsTheBlockMaximumAndSumsRunInTrackOrder)
{
    PlaybackMixer m(3);
    // Per frame: the sum in single precision, track by track.
    const std::vector<float> in = {0.1f, 0.2f, 0.3f, -0.7f, 0.05f, 0.4f, 0.3f, -0.9f, 0.0f};
    std::vector<float> out(6);
    std::vector<float> peaks(3);
    m.mixToStereo(in.data(), 3, out.data(), peaks.data());
    const float norm = 1.0f / std::sqrt(3.0f);
    for (int f = 0; f < 3; ++f) {
        // Float addition depends on order, and the comparison below is exact. Summing in another
        // order or in double inside the mixer could change the last bit and fail here. No sum is
        // large enough to clip.
        float sum = 0.0f;
        for (int t = 0; t < 3; ++t)
            sum += in[size_t(3 * f + t)];
        EXPECT_EQ(out[size_t(2 * f)], sum * norm);
    }
    // Peaks are magnitudes and come from different frames: -0.7 and 0.4 from the second, -0.9 from
    // the third.
    EXPECT_EQ(peaks[0], 0.7f);
    EXPECT_EQ(peaks[1], 0.9f);
    EXPECT_EQ(peaks[2], 0.4f);
}

TEST(PlaybackMixer, DegenerateInputGivesSilence)
{
    std::vector<float> out(8, 9.0f);
    std::vector<float> peaks(2, 9.0f);
    const float in[8] = {1, 1, 1, 1, 1, 1, 1, 1};

    PlaybackMixer none(0);
    none.mixToStereo(in, 4, out.data(), peaks.data());
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    EXPECT_EQ(peaks[0], 9.0f); // no tracks, no peaks written

    PlaybackMixer two(2);
    out.assign(8, 9.0f);
    // Missing input still fills the block: both the output and the peaks are overwritten with
    // zeros rather than left stale.
    two.mixToStereo(nullptr, 4, out.data(), peaks.data());
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    EXPECT_EQ(peaks, std::vector<float>(2, 0.0f));
    out.assign(8, 9.0f);
    two.mixToStereo(in, 0, out.data(), peaks.data());
    EXPECT_EQ(out, std::vector<float>(8, 9.0f)); // zero frames: nothing to fill
    // Nothing is checked afterwards; the call only has to return with both result pointers null.
    two.mixToStereo(in, 4, nullptr, nullptr);
}

TEST(PlaybackMixer, NonFiniteSamplesAreSilenceAndNothingNonFiniteComesOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float r2 = 1.0f / std::sqrt(2.0f);
    struct Case {
        const char* name;
        std::vector<float> samples; // one per track
        float gain;                 // for every track
        float out;
        std::vector<float> peaks;
    };
    // A non-finite sample counts as 0 in the sum and the peak, but its track stays in the
    // normalisation, hence 0.5 * r2 beside -inf. In the last case the products would be +inf and
    // -inf, whose sum is NaN; the expected 0 needs each product held to the finite range before
    // adding.
    const std::vector<Case> cases = {
        {"NaN alone", {nan}, 1.0f, 0.0f, {0.0f}},
        {"+inf alone", {inf}, 1.0f, 0.0f, {0.0f}},
        {"-inf beside a track", {0.5f, -inf}, 1.0f, 0.5f * r2, {0.5f, 0.0f}},
        {"NaN beside a track", {nan, -0.25f}, 1.0f, -0.25f * r2, {0.0f, 0.25f}},
        // Finite samples whose product with the gain overflows: a clipped
        // output and the largest finite peak, never infinity.
        {"overflow up", {3e38f}, 2.0f, 1.0f, {std::numeric_limits<float>::max()}},
        {"overflow both ways", {3e38f, -3e38f}, 2.0f, 0.0f,
         {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.samples.size());
        PlaybackMixer m(n);
        for (int t = 0; t < n; ++t)
            m.setGain(t, c.gain);
        std::vector<float> in;
        for (int f = 0; f < 5; ++f)
            in.insert(in.end(), c.samples.begin(), c.samples.end());
        std::vector<float> out(10, 9.0f);
        std::vector<float> peaks(size_t(n), 9.0f);
        m.mixToStereo(in.data(), 5, out.data(), peaks.data());
        for (float v : out)
            EXPECT_FLOAT_EQ(v, c.out);
        // Compared exactly, so an overflowing peak must be the largest float itself and not merely
        // close to it.
        for (int t = 0; t < n; ++t)
            EXPECT_EQ(peaks[size_t(t)], c.peaks[size_t(t)]) << t;
    }
}
