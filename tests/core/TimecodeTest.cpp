/*
 * Checks the conversions of Timecode between frame counts, hour:minute:second:frame labels, sample
 * counts and playback positions, together with the rate rules they share. Tables pin down the
 * boundaries, above all where drop-frame labels skip numbers, and other tests walk a day frame by
 * frame to show that a label comes back to the count it was made from. Tests with huge, zero,
 * negative or non-finite input check that the fields stay in range. The conversions depend on the
 * nominal whole rate and on whether the drop flag applies at it, so many rows check those two
 * fields of the result as well.
 */
#include "Timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Frames in a drop-frame day at nominal 30: 30 * 86400 = 2592000, less 2 labels in each of the
// 1296 minutes that are not tenth ones (1440 - 144).
constexpr int64_t kDropDay = 2589408;
// The same at nominal 60 with 4 labels a minute: 5184000 - 5184, twice kDropDay.
constexpr int64_t kSixtyDropDay = 5178816;

// Labels a drop-frame minute that is not a tenth one starts without.
int32_t skippedLabels(int32_t fps)
{
    // The callers pass a nominal drop-frame rate of 30 or 60.
    return fps == 60 ? 4 : 2;
}

// Tuples compare field by field from the left, so with hours first the smaller tuple is the
// earlier label.
std::tuple<int32_t, int32_t, int32_t, int32_t> fieldsOf(const Timecode& tc)
{
    return {tc.hours, tc.minutes, tc.seconds, tc.frames};
}

// Every frame of a day (every stride-th one) must map to a well-formed
// label, in increasing order, that comes back to the same count.
void expectWholeDayRoundTrip(int32_t fps, bool dropFrame, int64_t framesInDay, int64_t stride)
{
    Timecode previous = Timecode::fromFrames(0, fps, dropFrame);
    ASSERT_EQ(previous.toFrames(), 0);
    // Frame 0 is already held in previous, so the walk starts at 1 and always has an earlier label
    // to compare with.
    for (int64_t count = 1; count < framesInDay; count += stride) {
        const Timecode tc = Timecode::fromFrames(count, fps, dropFrame);
        // ASSERT leaves the helper at the first bad frame; a mistake in the rule would otherwise
        // be reported for a great many frames of the day.
        ASSERT_EQ(tc.toFrames(), count) << tc.toString();
        ASSERT_LT(fieldsOf(previous), fieldsOf(tc)) << count;
        ASSERT_GE(tc.frames, 0);
        ASSERT_LT(tc.frames, fps);
        ASSERT_LT(tc.seconds, 60);
        ASSERT_LT(tc.minutes, 60);
        ASSERT_LT(tc.hours, 24);
        // The order and round-trip checks would still pass if the labels were merely shifted. This
        // one looks at the first second of an ordinary minute, where 00 and 01 (00 to 03 at 60)
        // must not appear.
        if (dropFrame && tc.seconds == 0 && tc.minutes % 10 != 0) {
            ASSERT_GE(tc.frames, skippedLabels(fps)) << "dropped label used: " << tc.toString();
        }
        ASSERT_FALSE(tc.isSkippedByDropFrame()) << tc.toString();
        previous = tc;
    }
    // The first frame after the day reads 24:00:00, not 00:00:00: fromFrames does not wrap at
    // midnight.
    const Timecode next = Timecode::fromFrames(framesInDay, fps, dropFrame);
    EXPECT_EQ(next.toString(), dropFrame ? "24:00:00;00" : "24:00:00:00");
}

} // namespace

TEST(TimecodeRoundTrip, WholeDayAtThirtyDropFrame)
{
    expectWholeDayRoundTrip(30, true, kDropDay, 1);
}

TEST(TimecodeRoundTrip, WholeDayAtSixtyDropFrame)
{
    expectWholeDayRoundTrip(60, true, kSixtyDropDay, 1);
}

TEST(TimecodeRoundTrip, WholeDayAtNonDropRates)
{
    for (int32_t fps : {24, 25, 30, 60}) {
        SCOPED_TRACE(fps);
        // A stride prime to every rate still reaches every frame number.
        expectWholeDayRoundTrip(fps, false, int64_t{fps} * 86400, 7);
    }
}

TEST(TimecodeRoundTrip, DropFrameMinutesHoldTheirFrameCounts)
{
    // Walking whole minutes of labels back to counts shows the skip: 1798
    // frames per ordinary minute at 30 (3596 at 60), 1800 (3600) for each
    // tenth one.
    for (const int32_t fps : {30, 60}) {
        for (int32_t minute = 0; minute < 60; ++minute) {
            SCOPED_TRACE(testing::Message() << fps << " fps, minute " << minute);
            const bool tenth = minute % 10 == 0;
            Timecode start{0, minute, 0, tenth ? 0 : skippedLabels(fps), fps, true};
            Timecode end{0, minute, 59, fps - 1, fps, true};
            // The 1 is added because both ends belong to the minute. Minute 1 at 30 runs from
            // 00:01:00;02 (count 1800) to 00:01:59;29 (count 3597), which gives 3597 - 1800 + 1 =
            // 1798.
            EXPECT_EQ(end.toFrames() - start.toFrames() + 1, 60 * fps - (tenth ? 0 : skippedLabels(fps)));
        }
    }
}

TEST(TimecodeFromFrames, Labels)
{
    struct Case {
        int64_t count;
        int32_t fps;
        bool dropFrame;
        const char* label;
    };
    // The rows sit on both sides of each jump. At 30, count 1799 is the last frame of minute 0 and
    // 1800 must read 00:01:00;02; ten minutes hold 18000 - 9 * 2 = 17982 frames, and the tenth
    // minute starts at ;00 again. With the flag set at 25, 1800 frames are 72 plain seconds: no
    // label is skipped, yet the text keeps the semicolon, as the flag is passed through.
    const Case cases[] = {
        {0, 30, true, "00:00:00;00"},
        {1799, 30, true, "00:00:59;29"},
        {1800, 30, true, "00:01:00;02"},
        {1801, 30, true, "00:01:00;03"},
        {3597, 30, true, "00:01:59;29"},
        {3598, 30, true, "00:02:00;02"},
        {17981, 30, true, "00:09:59;29"},
        {17982, 30, true, "00:10:00;00"},
        {17983, 30, true, "00:10:00;01"},
        {19781, 30, true, "00:10:59;29"},
        {19782, 30, true, "00:11:00;02"},
        {107891, 30, true, "00:59:59;29"},
        {107892, 30, true, "01:00:00;00"},
        {kDropDay - 1, 30, true, "23:59:59;29"},
        {kDropDay, 30, true, "24:00:00;00"},
        {kDropDay * 2 + 1800, 30, true, "48:01:00;02"},
        // 59.94 DF: labels 00 to 03 skipped where 29.97 skips 00 and 01.
        {3599, 60, true, "00:00:59;59"},
        {3600, 60, true, "00:01:00;04"},
        {3601, 60, true, "00:01:00;05"},
        {7195, 60, true, "00:01:59;59"},
        {7196, 60, true, "00:02:00;04"},
        {35963, 60, true, "00:09:59;59"},
        {35964, 60, true, "00:10:00;00"},
        {35967, 60, true, "00:10:00;03"},
        {39563, 60, true, "00:10:59;59"},
        {39564, 60, true, "00:11:00;04"},
        {215783, 60, true, "00:59:59;59"},
        {215784, 60, true, "01:00:00;00"},
        {kSixtyDropDay - 1, 60, true, "23:59:59;59"},
        {kSixtyDropDay, 60, true, "24:00:00;00"},
        {3600, 60, false, "00:01:00:00"},
        {108000, 30, false, "01:00:00:00"},
        {1800, 30, false, "00:01:00:00"},
        {90000, 25, false, "01:00:00:00"},
        {23, 24, false, "00:00:00:23"},
        {24, 24, false, "00:00:01:00"},
        // The drop flag applies only at 29, 30, 59 or 60 frames.
        {1800, 25, true, "00:01:12;00"},
        {2073600, 24, false, "24:00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " @ " << c.fps << (c.dropFrame ? " DF" : ""));
        const Timecode tc = Timecode::fromFrames(c.count, c.fps, c.dropFrame);
        EXPECT_EQ(tc.toString(), c.label);
        EXPECT_EQ(tc.fps, c.fps);
        EXPECT_EQ(tc.dropFrame, c.dropFrame);
    }
}

// There is no way to divide a count by such a rate, so the label is zero whatever the count. The
// given rate and flag still come back, which the semicolon shows too.
TEST(TimecodeFromFrames, RateBelowOneGivesZeroLabelKeepingRate)
{
    for (int32_t fps : {0, -1, -30}) {
        SCOPED_TRACE(fps);
        const Timecode tc = Timecode::fromFrames(5000, fps, true);
        EXPECT_EQ(tc.toString(), "00:00:00;00");
        EXPECT_EQ(tc.fps, fps);
        EXPECT_TRUE(tc.dropFrame);
    }
}

// A conversion that added the skipped labels to the count before dividing would overflow at these
// values, and signed overflow is undefined. The hours are not checked: the largest count stands
// for about 8.5e13 hours, more than a 32-bit number holds.
TEST(TimecodeFromFrames, ExtremeCountsStayInRange)
{
    for (int64_t count : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() - 17982}) {
        for (int32_t fps : {29, 30, 59, 60}) {
            SCOPED_TRACE(testing::Message() << count << " @ " << fps);
            const Timecode tc = Timecode::fromFrames(count, fps, true);
            EXPECT_GE(tc.frames, 0);
            EXPECT_LT(tc.frames, fps);
            EXPECT_LT(tc.seconds, 60);
            EXPECT_LT(tc.minutes, 60);
        }
    }
}

TEST(TimecodeToFrames, Counts)
{
    struct Case {
        Timecode tc;
        int64_t frames;
    };
    // A count is the plain number of frames less the labels skipped so far: 00:10:00;00 at 30 is
    // 18000 - 9 * 2 = 17982. At 25 the flag takes nothing away, so an hour is 90000. A rate of 0
    // gives 0.
    const Case cases[] = {
        {{0, 10, 0, 0, 30, true}, 17982},
        {{1, 0, 0, 0, 30, true}, 107892},
        {{0, 1, 0, 2, 30, true}, 1800},
        {{23, 59, 59, 29, 30, true}, kDropDay - 1},
        {{0, 10, 0, 0, 60, true}, 35964},
        {{0, 1, 0, 4, 60, true}, 3600},
        {{1, 0, 0, 0, 60, true}, 215784},
        {{23, 59, 59, 59, 60, true}, kSixtyDropDay - 1},
        {{1, 0, 0, 0, 30, false}, 108000},
        {{1, 0, 0, 0, 25, true}, 90000},
        {{0, 0, 1, 5, 24, false}, 29},
        {{0, 0, 0, 0, 0, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tc.toString());
        EXPECT_EQ(c.tc.toFrames(), c.frames);
    }
}

// A label is skipped when several things hold together: the flag is set, the rate is a drop-frame
// one, the second is 0, the minute is not a multiple of ten and the frame is below the number
// skipped. Near misses change one of them, such as second 1 or minute 10.
TEST(TimecodeToFrames, SkippedLabels)
{
    struct Case {
        Timecode tc;
        bool skipped;
    };
    // Frame 2 is a real label at 30 but a skipped one at 59, so 59 goes by the four-label rule of
    // 60.
    const Case cases[] = {
        {{0, 1, 0, 0, 30, true}, true},   {{0, 1, 0, 1, 30, true}, true},   {{0, 1, 0, 2, 30, true}, false},
        {{0, 1, 0, 3, 60, true}, true},   {{0, 1, 0, 4, 60, true}, false},  {{0, 10, 0, 0, 60, true}, false},
        {{5, 59, 0, 2, 59, true}, true},  {{0, 1, 1, 0, 60, true}, false},  {{0, 1, 0, 0, 60, false}, false},
        {{0, 1, 0, 0, 25, true}, false},  {{0, 1, 0, 0, 29, true}, true},   {{0, 20, 0, 0, 30, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tc.toString() << " at " << c.tc.fps);
        EXPECT_EQ(c.tc.isSkippedByDropFrame(), c.skipped);
    }
}

TEST(TimecodeToString, Format)
{
    struct Case {
        Timecode tc;
        const char* text;
    };
    // Two digits are a minimum, not a limit: 123 hours and frame 119 are written in full. The
    // separator before the frames follows the flag, and a default Timecode has it off.
    const Case cases[] = {
        {{1, 2, 3, 4, 30, true}, "01:02:03;04"},
        {{1, 2, 3, 4, 30, false}, "01:02:03:04"},
        {{}, "00:00:00:00"},
        {{123, 0, 0, 0, 25, false}, "123:00:00:00"},
        {{0, 0, 0, 119, 120, false}, "00:00:00:119"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.tc.toString(), c.text);
    }
}

// The rate is rounded to the nearest whole number, so 0.5 becomes 1 and 0.3 becomes 0. Zero,
// negative and non-finite rates become 24 instead; callers therefore have to reckon with 0 for
// small positive rates.
TEST(TimecodeRates, NominalRate)
{
    struct Case {
        double fps;
        int32_t nominal;
    };
    const Case cases[] = {
        {23.976, 24}, {24.0, 24}, {25.0, 25}, {29.97, 30}, {59.94, 60}, {0.5, 1},
        {0.3, 0},     {0.0, 24},  {-30.0, 24}, {kNaN, 24},  {kInf, 24},  {-kInf, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        EXPECT_EQ(Timecode::nominalFrameRate(c.fps), c.nominal);
    }
}

// The answer agrees with rounding first and then looking for 29, 30, 59 or 60. Thus 28.6 counts as
// 29 and may drop, while 30.5 and 60.5 round up to 31 and 61 and may not. NaN, zero and negative
// rates fall to 24, which has no drop-frame rule.
TEST(TimecodeRates, UsesDropFrame)
{
    struct Case {
        double fps;
        bool dropFrame;
        bool uses;
    };
    const Case cases[] = {
        {29.97, true, true},  {30.0, true, true},   {29.0, true, true},  {28.6, true, true},
        {29.97, false, false}, {25.0, true, false}, {59.94, true, true},  {60.0, true, true},
        {59.94, false, false}, {58.6, true, true},  {60.5, true, false},  {30.5, true, false},
        {kNaN, true, false},  {0.0, true, false},   {-29.97, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " " << c.dropFrame);
        EXPECT_EQ(Timecode::usesDropFrame(c.fps, c.dropFrame), c.uses);
    }
}

TEST(TimecodeRates, FramesPerDay)
{
    struct Case {
        int32_t fps;
        bool dropFrame;
        int64_t frames;
    };
    // Labels are taken off the day at 30 and 60; at 29 and 59 the flag changes nothing here, as 29
    // * 86400 = 2505600 and 59 * 86400 = 5097600. A rate below one is counted as 24, hence
    // 2073600.
    const Case cases[] = {
        {30, true, kDropDay}, {30, false, 2592000}, {29, true, 2505600}, {25, false, 2160000},
        {24, true, 2073600},  {0, false, 2073600},  {-5, true, 2073600}, {60, true, kSixtyDropDay},
        {60, false, 5184000}, {59, true, 5097600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " " << c.dropFrame);
        EXPECT_EQ(Timecode::framesPerDay(c.fps, c.dropFrame), c.frames);
    }
}

TEST(TimecodeRates, FormatFrameRate)
{
    struct Case {
        double fps;
        bool dropFrame;
        const char* text;
    };
    // Rates close to a usual one take its name: 23.9 is shown as 23.976 and 24.01 as 24, whereas
    // 23.89 and 24.03 keep their own digits. Other rates have up to three decimals without
    // trailing zeros, so 0.0001 becomes 0. At 29.97 the text states DF or NDF; at 30, 59.94 and 60
    // it adds DF when the flag is set and nothing otherwise; at 25 the flag is not mentioned. A
    // rate that is not a positive finite number gives two dashes.
    const Case cases[] = {
        {23.976, false, "23.976"},
        {23.99, false, "23.976"},
        {23.9, false, "23.976"},
        {23.89, false, "23.89"},
        {24.0, false, "24"},
        {24.01, false, "24"},
        {24.03, false, "24.03"},
        {25.0, true, "25"},
        {29.97, true, "29.97 DF"},
        {29.97, false, "29.97 NDF"},
        {29.95, true, "29.97 DF"},
        {29.9, false, "29.97 NDF"},
        {30.0, true, "30 DF"},
        {30.0, false, "30"},
        {30.01, false, "30"},
        {59.92, false, "59.94"},
        {59.94, true, "59.94 DF"},
        {59.94, false, "59.94"},
        {60.0, true, "60 DF"},
        {59.9, false, "59.94"},
        {60.0, false, "60"},
        {48.0, false, "48"},
        {47.95, false, "47.95"},
        {12.5, false, "12.5"},
        {100.0, false, "100"},
        {120.125, false, "120.125"},
        {0.0001, false, "0"},
        {0.0, false, "--"},
        {-24.0, false, "--"},
        {kNaN, true, "--"},
        {kInf, false, "--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << (c.dropFrame ? " DF" : ""));
        EXPECT_EQ(Timecode::formatFrameRate(c.fps, c.dropFrame), c.text);
    }
}

// 1e300 has 301 digits before the decimal point. The text must hold them without being cut to a
// fixed length, and without a fraction.
TEST(TimecodeRates, FormatHugeRateWritesEveryDigit)
{
    const std::string text = Timecode::formatFrameRate(1e300, false);
    EXPECT_EQ(text.size(), 301u);
    EXPECT_EQ(text.front(), '1');
}

TEST(TimecodePlayback, Labels)
{
    struct Case {
        const char* name;
        uint64_t timeReference;
        uint32_t sampleRate;
        double fps;
        bool dropFrame;
        double seconds;
        const char* label;
        int32_t fps32;
        bool df;
    };
    // The product is 4147152000, too large for a signed 32-bit int, so it is formed in 64 bits.
    const uint64_t lastSecondAt48k = uint64_t{86399} * 48000;
    // Seconds until the labels of a drop-frame day are used up when frames run at exactly 30 a
    // second: 86313.6, less than 86400.
    const double dropDaySeconds = static_cast<double>(kDropDay) / 30.0;
    // The start is counted at the nominal rate and the position at the real one: 172800000 samples
    // at 48000 are 3600 s or 108000 frames, which under drop-frame read 01:00:03;18. A position of
    // 60.1 s at 29.97 is frame 1801, labelled 00:01:00;03. Parts of a frame are cut off, so 60.06
    // s (1799.998 frames) stays at 1799, but 1.16 s at 25 must give frame 29 although the
    // floating-point product falls just short. Labels wrap at midnight, unlike those of fromFrames
    // and fromSamples.
    const Case cases[] = {
        {"ten hours at 25", 1728000000, 48000, 25.0, false, 1.0, "10:00:01:00", 25, false},
        {"29.97 DF just before a minute", 0, 48000, 29.97, true, 60.06, "00:00:59;29", 30, true},
        {"29.97 DF skips two labels", 0, 48000, 29.97, true, 60.1, "00:01:00;03", 30, true},
        {"start counted at nominal rate, DF", 172800000, 48000, 29.97, true, 0.0, "01:00:03;18", 30, true},
        {"start counted at nominal rate, NDF", 172800000, 48000, 29.97, false, 0.0, "01:00:00:00", 30, false},
        // A Sound Devices 23.976 take: the start as the recorder labels it,
        // then frames of 1/23.976 s as the audio plays.
        {"23.976 start in whole frames", 2190940753, 48048, 24000.0 / 1001, false, 0.0, "12:39:59:00", 24, false},
        {"23.976 start plus a second", 2190940753, 48048, 24000.0 / 1001, false, 1.0, "12:39:59:23", 24, false},
        {"29.97 DF start of ten hours", 1727998272, 48048, 30000.0 / 1001, true, 0.0, "10:00:00;00", 30, true},
        {"start a sample short of a frame", 2001, 48048, 24000.0 / 1001, false, 0.0, "00:00:00:00", 24, false},
        {"midnight wrap at 24", lastSecondAt48k, 48000, 24.0, false, 2.0, "00:00:01:00", 24, false},
        {"midnight wrap at 30 DF", 0, 48000, 30.0, true, dropDaySeconds + 0.5 / 30, "00:00:00;00", 30, true},
        {"one frame past midnight, 30 DF", 0, 48000, 30.0, true, dropDaySeconds + 1.5 / 30, "00:00:00;01", 30, true},
        {"last label of a DF day", 0, 48000, 30.0, true, dropDaySeconds - 0.5 / 30, "23:59:59;29", 30, true},
        {"59.94 DF just before a minute", 0, 48000, 59.94, true, 60.06, "00:00:59;59", 60, true},
        {"59.94 DF skips four labels", 0, 48000, 59.94, true, 60.1, "00:01:00;06", 60, true},
        {"59.94 DF start of ten hours", 1727998272, 48048, 60000.0 / 1001, true, 0.0, "10:00:00;00", 60, true},
        {"last label of a 59.94 DF day", 0, 48000, 60.0, true,
         static_cast<double>(kSixtyDropDay) / 60.0 - 0.5 / 60, "23:59:59;59", 60, true},
        {"1.16 s at 25 falls just short of 29", 0, 48000, 25.0, false, 1.16, "00:00:01:04", 25, false},
        {"25 with drop flag ignores it", 0, 48000, 25.0, true, 60.0, "00:01:00:00", 25, false},
        {"time reference in another rate", 96000, 96000, 25.0, false, 0.0, "00:00:01:00", 25, false},
        {"no sample rate gives start 0", 172800000, 0, 25.0, false, 2.0, "00:00:02:00", 25, false},
        {"NaN rate counts as 24", 0, 48000, kNaN, true, 10.0, "00:00:10:00", 24, false},
        {"infinite rate counts as 24", 480000, 48000, kInf, false, 0.0, "00:00:10:00", 24, false},
        {"rate below one half gives zero label", 480000, 48000, 0.3, false, 10.0, "00:00:00:00", 0, false},
        {"negative position counts as 0", 48000, 48000, 25.0, false, -5.0, "00:00:01:00", 25, false},
        {"NaN position counts as 0", 48000, 48000, 25.0, false, kNaN, "00:00:01:00", 25, false},
        {"infinite position counts as 0", 48000, 48000, 25.0, false, kInf, "00:00:01:00", 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Timecode tc =
            Timecode::fromPlaybackPosition(c.timeReference, c.sampleRate, c.fps, c.dropFrame, c.seconds);
        EXPECT_EQ(tc.toString(), c.label);
        // The result carries the nominal rate and the flag as it applies, not as given: 25 with
        // the flag set comes back with it cleared.
        EXPECT_EQ(tc.fps, c.fps32);
        EXPECT_EQ(tc.dropFrame, c.df);
    }
}

TEST(TimecodePlayback, RunningLabelNeverUsesDroppedFrames)
{
    // A 29.97 and a 59.94 DF file played for ten minutes, sampled every
    // 50 ms as the playback window does.
    for (const double fps : {29.97, 59.94}) {
        // The position is computed from the step number, not by adding 0.05 again and again, so
        // rounding errors do not build up over the 600 seconds.
        for (int step = 0; step <= 12000; ++step) {
            const Timecode tc = Timecode::fromPlaybackPosition(0, 48000, fps, true, step * 0.05);
            if (tc.seconds == 0 && tc.minutes % 10 != 0) {
                ASSERT_GE(tc.frames, skippedLabels(tc.fps)) << fps << ": " << tc.toString();
            }
        }
    }
}

// The frame counts here are far beyond 64 bits, and converting such a double to an integer is
// undefined in C++, so the values have to be bounded first. The label itself is of no interest; it
// must merely be well formed and within one day.
TEST(TimecodePlayback, AbsurdInputStaysInRange)
{
    struct Case {
        uint64_t timeReference;
        uint32_t sampleRate;
        double fps;
        double seconds;
    };
    const Case cases[] = {
        {std::numeric_limits<uint64_t>::max(), 1, 29.97, 1e300},
        {std::numeric_limits<uint64_t>::max(), 1, 1e12, 1e18},
        {1, 1, 1e300, 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        const Timecode tc = Timecode::fromPlaybackPosition(c.timeReference, c.sampleRate, c.fps, true, c.seconds);
        EXPECT_GE(tc.frames, 0);
        EXPECT_LT(tc.frames, tc.fps);
        EXPECT_GE(tc.hours, 0);
        EXPECT_LT(tc.hours, 24);
    }
}

namespace {

// The rates a recorder stamps, each with the rate its time reference counts
// timecode seconds in: 1001 rates count 48048 (96096) samples per 24, 30 or
// 60 frames.
struct StampRate {
    double fps;
    bool dropFrame;
    // At 48048 a frame of a 24-based rate is exactly 2002 samples, but one of a 30-based rate is
    // 1601.6 and of a 60-based one 800.8, so the frame starts of the latter two often fall between
    // samples.
    uint32_t samplesPerSecond;
};

// GoogleTest finds this overload through the namespace of StampRate and uses it in failure
// messages; without it the parameter would be printed as raw bytes.
void PrintTo(const StampRate& r, std::ostream* os)
{
    *os << Timecode::formatFrameRate(r.fps, r.dropFrame) << " at " << r.samplesPerSecond;
}

const StampRate kStampRates[] = {
    {24000.0 / 1001, false, 48048}, {24.0, false, 48000},  {25.0, false, 48000},
    {30000.0 / 1001, false, 48048}, {30000.0 / 1001, true, 48048}, {30.0, false, 48000},
    {60000.0 / 1001, false, 48048}, {24000.0 / 1001, false, 96096}, {24.0, false, 96000},
    {25.0, false, 96000},           {30000.0 / 1001, false, 96096}, {30000.0 / 1001, true, 96096},
    {30.0, false, 96000},           {60000.0 / 1001, false, 96096}, {60000.0 / 1001, true, 48048},
    {60000.0 / 1001, true, 96096},
};

} // namespace

TEST(TimecodeFromSamples, LabelsAsTheRecorderCounts)
{
    struct Case {
        const char* name;
        uint64_t samples;
        uint32_t rate;
        double fps;
        bool dropFrame;
        const char* label;
    };
    const double f23 = 24000.0 / 1001, f29 = 30000.0 / 1001, f59 = 60000.0 / 1001;
    // The sample count is divided by the frame length and cut off: 2190940753 / 2002 is 1094376
    // and one sample over, so the take starts at 12:39:59:00. At 29.97, sample 2881279 lies in
    // frame 1799 and 2881278 still in 1798. A count less than a millionth of a frame short is
    // taken as the next frame: 3999999 of 4000000 lacks 0.00000025 and gives 1, 3999995 lacks
    // 0.00000125 and gives 0. Without a sample rate the label is zero, and 25 hours stay 25.
    const Case cases[] = {
        // Sound Devices 702T take: 1094376 frames of 2002 samples and one more.
        {"A101_1 start", 2190940753, 48048, f23, false, "12:39:59:00"},
        {"23.976 last frame of a second", 48047, 48048, f23, false, "00:00:00:23"},
        {"23.976 next second", 48048, 48048, f23, false, "00:00:01:00"},
        {"23.976 ten hours at 96k", 3459456000, 96096, f23, false, "10:00:00:00"},
        {"23.976 last frame at 96k", 96095, 96096, f23, false, "00:00:00:23"},
        {"23.976 frame 23 is not cut short", 23 * 2002, 48048, 23.976, false, "00:00:00:23"},
        {"24 last frame of a second", 47999, 48000, 24.0, false, "00:00:00:23"},
        {"24 at 96k", 96000 * 3600 + 4000 * 5, 96000, 24.0, false, "01:00:00:05"},
        {"25 one hour", 172800000, 48000, 25.0, false, "01:00:00:00"},
        {"25 mid hour", 175752000, 48000, 25.0, false, "01:01:01:12"},
        {"25 last frame of a second at 96k", 95999, 96000, 25.0, false, "00:00:00:24"},
        {"29.97 NDF last frame of a second", 48047, 48048, f29, false, "00:00:00:29"},
        {"29.97 NDF ten hours", 1729728000, 48048, f29, false, "10:00:00:00"},
        {"29.97 NDF last frame at 96k", 96095, 96096, f29, false, "00:00:00:29"},
        // Frame 1799 starts at 2881278.4 samples, frame 1800 at 2882880.
        {"29.97 DF last label before a minute", 2881279, 48048, f29, true, "00:00:59;29"},
        {"29.97 DF a sample earlier", 2881278, 48048, f29, true, "00:00:59;28"},
        {"29.97 DF skips 00 and 01", 2882880, 48048, f29, true, "00:01:00;02"},
        {"29.97 DF tenth minute keeps 00", 28799972, 48048, f29, true, "00:10:00;00"},
        {"29.97 DF stamped ten hours", 1727998272, 48048, f29, true, "10:00:00;00"},
        {"29.97 DF at 96k before a minute", 5765759, 96096, f29, true, "00:00:59;29"},
        {"29.97 DF at 96k after a minute", 5765760, 96096, f29, true, "00:01:00;02"},
        {"29.97 with a bare 29.97 rate", 48047, 48048, 29.97, false, "00:00:00:29"},
        {"30 last frame of a second", 47999, 48000, 30.0, false, "00:00:00:29"},
        {"30 DF skips 00 and 01", 2880000, 48000, 30.0, true, "00:01:00;02"},
        {"59.94 last frame of a second", 48047, 48048, f59, false, "00:00:00:59"},
        {"59.94 next second", 48048, 48048, f59, false, "00:00:01:00"},
        {"59.94 last frame at 96k", 96095, 96096, f59, false, "00:00:00:59"},
        // 59.94 DF: frame 3599 starts at 2882079.2 samples, frame 3600 (the
        // first of minute 1, labelled 04) at 2882880.
        {"59.94 DF last frame of a second", 48047, 48048, f59, true, "00:00:00;59"},
        {"59.94 DF last label before a minute", 2882879, 48048, f59, true, "00:00:59;59"},
        {"59.94 DF skips 00 to 03", 2882880, 48048, f59, true, "00:01:00;04"},
        {"59.94 DF at 96k after a minute", 5765760, 96096, f59, true, "00:01:00;04"},
        {"59.94 DF before a tenth minute", 28799971, 48048, f59, true, "00:09:59;59"},
        {"59.94 DF tenth minute keeps 00", 28799972, 48048, f59, true, "00:10:00;00"},
        {"59.94 DF stamped ten hours", 1727998272, 48048, f59, true, "10:00:00;00"},
        {"59.94 DF last frame of a day", 4147195052, 48048, f59, true, "23:59:59;59"},
        {"59.94 DF midnight", 4147195853, 48048, f59, true, "24:00:00;00"},
        {"59.94 at an hour of the day", 172972800, 48048, f59, false, "01:00:00:00"},
        {"59.94 DF at an hour of the day", 172972800, 48048, f59, true, "01:00:03;36"},
        {"25 with drop flag ignores it", 2880000, 48000, 25.0, true, "00:01:00:00"},
        {"hours are not wrapped", 4320000000, 48000, 25.0, false, "25:00:00:00"},
        {"within a millionth of a frame", 3999999, 4000000, 1.0, false, "00:00:01:00"},
        {"more than a millionth short", 3999995, 4000000, 1.0, false, "00:00:00:00"},
        {"no rate gives a zero label", 48000, 0, 25.0, false, "00:00:00:00"},
        {"NaN frame rate counts as 24", 48000 + 2000, 48000, kNaN, true, "00:00:01:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Timecode tc = Timecode::fromSamples(c.samples, c.rate, c.fps, c.dropFrame);
        EXPECT_EQ(tc.toString(), c.label);
        // Rate and flag must match the public rate functions, so that the label can be passed on
        // to toSamples or toFrames and be counted by the same rule.
        EXPECT_EQ(tc.fps, Timecode::nominalFrameRate(c.fps));
        EXPECT_EQ(tc.dropFrame, Timecode::usesDropFrame(c.fps, c.dropFrame));
    }

    // The rate 0.3 rounds to 0, so there are no frames to count and the label stays at zero.
    const Timecode tiny = Timecode::fromSamples(480000, 48000, 0.3, false);
    EXPECT_EQ(tiny.fps, 0);
    EXPECT_EQ(tiny.toString(), "00:00:00:00");
}

// One sample a second with the largest 64-bit count gives the longest time the types allow. The
// hours have no upper limit, as they are not wrapped, but a negative value would reveal an
// overflow.
TEST(TimecodeFromSamples, AbsurdInputStaysInRange)
{
    for (const double fps : {25.0, 30000.0 / 1001, 1e12, 1e300}) {
        for (const bool df : {false, true}) {
            SCOPED_TRACE(testing::Message() << fps << (df ? " DF" : ""));
            const Timecode tc = Timecode::fromSamples(std::numeric_limits<uint64_t>::max(), 1, fps, df);
            EXPECT_GE(tc.frames, 0);
            EXPECT_LT(tc.frames, tc.fps);
            EXPECT_GE(tc.hours, 0);
            EXPECT_LT(tc.seconds, 60);
            EXPECT_LT(tc.minutes, 60);
        }
    }
}

// One case per rate, so that the day-long loops run side by side.
class TimecodeDayRoundTrip : public testing::TestWithParam<StampRate> {};

INSTANTIATE_TEST_SUITE_P(StampRates, TimecodeDayRoundTrip, testing::ValuesIn(kStampRates),
                         [](const testing::TestParamInfo<StampRate>& info) {
                             // "fps29_97_DF_at_48048"
                             std::string name = Timecode::formatFrameRate(info.param.fps, info.param.dropFrame);
                             // GoogleTest allows letters, digits and underscores in a parameter
                             // name, so the dot and the blank of "29.97 DF" are replaced.
                             for (char& c : name)
                                 if (c == '.' || c == ' ')
                                     c = '_';
                             // The sample rate belongs in the name because the same frame rate
                             // occurs at 48048 and 96096, and names within a suite must be unique.
                             return "fps" + name + "_at_" + std::to_string(info.param.samplesPerSecond);
                         });

// Walks from count to label to samples and back to a label, for the whole day at one stamped rate.
// The drop flag and nominal rate are worked out first, so that fromFrames gets the same rule that
// fromSamples applies by itself.
TEST_P(TimecodeDayRoundTrip, EveryLabelOfADayComesBack)
{
    const StampRate r = GetParam();
    {
        SCOPED_TRACE(testing::Message() << r.fps << (r.dropFrame ? " DF" : "") << " at " << r.samplesPerSecond);
        const int32_t n = Timecode::nominalFrameRate(r.fps);
        const bool df = Timecode::usesDropFrame(r.fps, r.dropFrame);
        const int64_t day = Timecode::framesPerDay(n, df);
        uint64_t previous = 0;
        for (int64_t count = 0; count < day; ++count) {
            const Timecode label = Timecode::fromFrames(count, n, df);
            const uint64_t samples = Timecode::toSamples(label, r.samplesPerSecond, r.fps);
            // This comes back to the same frame because toSamples rounds a frame start up and
            // fromSamples cuts off. Frame 1 at 48048 and 29.97 starts at 1601.6: sample 1602 lies
            // inside it, while 1601 would still belong to frame 0.
            const Timecode back = Timecode::fromSamples(samples, r.samplesPerSecond, r.fps, r.dropFrame);
            ASSERT_EQ(fieldsOf(back), fieldsOf(label)) << label.toString() << " -> " << samples;
            ASSERT_EQ(back.dropFrame, label.dropFrame);
            // Later labels never come back earlier: the start of each frame.
            if (count > 0) {
                // Even the shortest frame here, 800.8 samples, leaves room for a later start, so
                // equal values would mean two labels had run together.
                ASSERT_GT(samples, previous) << label.toString();
            }
            previous = samples;
        }
    }
}

// toSamples gives the first whole sample inside the frame. The refused rows return 0, which is
// also the correct answer for 00:00:00:00, so a caller cannot tell the two apart by the result.
TEST(TimecodeToSamples, FirstSampleOfTheFrame)
{
    struct Case {
        Timecode label;
        uint32_t rate;
        double fps;
        uint64_t samples;
    };
    const double f23 = 24000.0 / 1001, f29 = 30000.0 / 1001;
    // Ten drop-frame hours are 1078920 frames of 1601.6 samples, exactly 1727998272. Frames at or
    // above the rate carry into the seconds: 30 s and 30 frames at 25 are 780 frames of 1920
    // samples. Skipped labels, negative fields, a zero sample rate, a rate that rounds to 0 and a
    // result beyond 64 bits are refused. The last row would need about 3.3e22 samples.
    const Case cases[] = {
        {{10, 0, 0, 0, 24, false}, 48048, f23, 1729728000},        // 2002 samples a frame
        {{0, 0, 0, 1, 24, false}, 48048, 23.976, 2002},
        {{12, 39, 59, 0, 24, false}, 48048, f23, 1094376ull * 2002},
        {{0, 0, 0, 1, 30, false}, 48048, f29, 1602},               // 1601.6, rounded up
        {{0, 0, 0, 2, 30, false}, 48048, f29, 3204},               // 3203.2, rounded up
        {{10, 0, 0, 0, 30, true}, 48048, f29, 1727998272},         // 1,078,920 DF frames
        {{0, 1, 0, 2, 30, true}, 48048, f29, 2882880},
        {{1, 0, 0, 0, 25, false}, 48000, 25.0, 172800000},
        {{0, 0, 30, 30, 25, false}, 48000, 25.0, 1440000 + 57600}, // frames past the rate carry
        {{0, 0, 0, 1, 60, false}, 48048, 60000.0 / 1001, 801},     // 800.8, rounded up
        {{0, 1, 0, 4, 60, true}, 48048, 60000.0 / 1001, 2882880},
        {{0, 10, 0, 0, 60, true}, 48048, 60000.0 / 1001, 28799972},
        {{23, 59, 59, 59, 60, true}, 48048, 60000.0 / 1001, 4147195052},
        {{0, 0, 0, 0, 25, false}, 48000, 25.0, 0},
        // Refused.
        {{0, 1, 0, 0, 30, true}, 48048, f29, 0},                   // skipped by the drop-frame rule
        {{0, 1, 0, 1, 30, true}, 48048, f29, 0},
        {{0, 1, 0, 0, 60, true}, 48048, 60000.0 / 1001, 0},
        {{0, 1, 0, 3, 60, true}, 48048, 60000.0 / 1001, 0},
        {{0, 0, 0, -1, 25, false}, 48000, 25.0, 0},
        {{-1, 0, 0, 0, 25, false}, 48000, 25.0, 0},
        {{1, 0, 0, 0, 25, false}, 0, 25.0, 0},
        {{1, 0, 0, 0, 25, false}, 48000, 0.3, 0},
        {{2147483647, 59, 59, 2147483647, 1, false}, 4294967295u, 1.0, 0}, // past 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toString() + " at " + std::to_string(c.rate));
        EXPECT_EQ(Timecode::toSamples(c.label, c.rate, c.fps), c.samples);
    }
    // A drop-frame label on a file that does not use the rule counts plainly.
    EXPECT_EQ(Timecode::toSamples({0, 1, 0, 0, 25, true}, 48000, 25.0), 2880000u);
}
