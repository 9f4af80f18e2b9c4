#include "Timecode.h"

#include "DecimalText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Drop frame keeps labels in step with the 1000/1001 rates by skipping the
// first labels of every minute except each tenth one: 00 and 01 at 30-frame
// counts (29.97), 00 to 03 at 60-frame counts (59.94).
struct DropRule {
    int64_t nominal = 0;     // 30 or 60
    int64_t skipped = 0;     // labels skipped at the start of a minute
    int64_t perMinute = 0;   // frames in a minute that skips them
    int64_t perTenMinutes = 0;
    int64_t perHour = 0;
};

constexpr DropRule makeDropRule(int64_t nominal, int64_t skipped)
{
    const int64_t perMinute = 60 * nominal - skipped;
    const int64_t perTenMinutes = 600 * nominal - 9 * skipped;
    return {nominal, skipped, perMinute, perTenMinutes, 6 * perTenMinutes};
}

constexpr DropRule kThirtyFrameDrop = makeDropRule(30, 2);
constexpr DropRule kSixtyFrameDrop = makeDropRule(60, 4);
static_assert(kThirtyFrameDrop.perTenMinutes == 17982 && kThirtyFrameDrop.perHour == 107892);
static_assert(kSixtyFrameDrop.perTenMinutes == 35964 && kSixtyFrameDrop.perHour == 215784);

// The drop-frame rule of an integer label rate, or null where it has none.
const DropRule* dropRuleOf(int64_t fps)
{
    if (fps == 29 || fps == 30)
        return &kThirtyFrameDrop;
    if (fps == 59 || fps == 60)
        return &kSixtyFrameDrop;
    return nullptr;
}

constexpr int64_t kSecondsPerDay = 86400;

bool isValidRate(double fps)
{
    return fps > 0.0 && std::isfinite(fps);
}

bool near(double value, double target)
{
    return std::fabs(value - target) < 0.02;
}

// Whole number of frames of a non-negative double, reduced modulo a day.
// Values past the int64 range (absurd positions or time references) are
// reduced in floating point first, where fmod is exact, so the conversion
// never overflows; a product that overflowed to infinity counts as 0.
int64_t wrapToDay(double frames, int64_t day)
{
    constexpr double kInt64Limit = 9.0e18;
    if (!(frames >= 0.0) || !std::isfinite(frames))
        return 0;
    if (frames >= kInt64Limit)
        frames = std::fmod(frames, static_cast<double>(day));
    return static_cast<int64_t>(frames) % day;
}

// 128-bit products keep the frame and sample arithmetic exact for every
// 64-bit position and 32-bit rate.
__extension__ typedef unsigned __int128 Wide;

// Largest number of days whose hours fit the int32 field.
constexpr int64_t kMaxWholeDays = 2147483647 / 24;

// Frames since midnight at the integer rate n (n >= 1, rate != 0): the frame
// that holds the sample, floor(samples * n / rate). A position within a
// millionth of a frame of the next frame counts as that frame, so a start a
// writer rounded a hair short still gets its label. Counts whose hours would
// not fit 32 bits are reduced by whole days, keeping the time of day.
int64_t framesSinceMidnight(uint64_t samples, uint32_t rate, int32_t n, bool dropFrame)
{
    const Wide product = static_cast<Wide>(samples) * static_cast<Wide>(n);
    Wide count = product / rate;
    const Wide rest = product % rate;
    if (rest * 1000000u >= static_cast<Wide>(rate) * 999999u)
        ++count;
    const Wide day = static_cast<Wide>(Timecode::framesPerDay(n, dropFrame));
    Wide limit = static_cast<Wide>(kMaxWholeDays) * day;
    if (limit > (static_cast<Wide>(1) << 62))
        limit = static_cast<Wide>(1) << 62;
    if (count >= limit)
        count %= day;
    return static_cast<int64_t>(count);
}

// Fills the time fields from a frame count at integer rate r (r >= 1), by the
// drop-frame rule when one is given.
void split(Timecode& tc, int64_t count, int64_t r, const DropRule* drop)
{
    int64_t s = 0;
    int64_t frames = 0;
    if (drop) {
        // The count with the skipped labels added back is
        // blocks * (600 * nominal) + inBlock; it is split without forming that
        // sum so that no count, however large, overflows. Truncating division
        // adds nothing for the labels before the first skip of a block.
        const int64_t blocks = count / drop->perTenMinutes;
        const int64_t remainder = count % drop->perTenMinutes;
        const int64_t inBlock = remainder + drop->skipped * ((remainder - drop->skipped) / drop->perMinute);
        const int64_t nominalBlock = 600 * drop->nominal;
        const int64_t rest = blocks * (nominalBlock % r) + inBlock;
        s = blocks * (nominalBlock / r) + rest / r;
        frames = rest % r;
    } else {
        s = count / r;
        frames = count % r;
    }
    tc.frames = static_cast<int32_t>(frames);
    tc.seconds = static_cast<int32_t>(s % 60);
    tc.minutes = static_cast<int32_t>((s / 60) % 60);
    tc.hours = static_cast<int32_t>(s / 3600);
}

// The labels a drop-frame minute that is not a tenth one starts without.
bool isSkippedLabel(const Timecode& label, const DropRule& drop)
{
    return label.seconds == 0 && label.frames < drop.skipped && label.minutes % 10 != 0;
}

void appendTwoDigits(std::string& out, int32_t value)
{
    char buffer[16];
    const int written = std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(value));
    out.append(buffer, written > 0 ? static_cast<std::size_t>(written) : 0);
}

} // namespace

std::string Timecode::toString() const
{
    std::string text;
    text.reserve(12);
    appendTwoDigits(text, hours);
    text += ':';
    appendTwoDigits(text, minutes);
    text += ':';
    appendTwoDigits(text, seconds);
    text += dropFrame ? ';' : ':';
    appendTwoDigits(text, frames);
    return text;
}

int64_t Timecode::toFrames() const
{
    // Unsigned arithmetic wraps instead of overflowing on absurd field values;
    // every label of a real day fits and comes out exact.
    const auto h = static_cast<uint64_t>(static_cast<int64_t>(hours));
    const auto m = static_cast<uint64_t>(static_cast<int64_t>(minutes));
    const auto s = static_cast<uint64_t>(static_cast<int64_t>(seconds));
    const auto f = static_cast<uint64_t>(static_cast<int64_t>(frames));
    uint64_t total = 0;
    const DropRule* drop = dropFrame ? dropRuleOf(fps) : nullptr;
    if (drop) {
        // Truncating div and mod of minutes, as for signed integers.
        const auto tens = static_cast<uint64_t>(static_cast<int64_t>(minutes / 10));
        const auto units = static_cast<uint64_t>(static_cast<int64_t>(minutes % 10));
        total = h * static_cast<uint64_t>(drop->perHour) + tens * static_cast<uint64_t>(drop->perTenMinutes)
              + units * static_cast<uint64_t>(drop->perMinute) + s * static_cast<uint64_t>(drop->nominal) + f;
    } else {
        total = (h * 3600 + m * 60 + s) * static_cast<uint64_t>(static_cast<int64_t>(fps)) + f;
    }
    return static_cast<int64_t>(total);
}

bool Timecode::isSkippedByDropFrame() const
{
    const DropRule* drop = dropFrame ? dropRuleOf(fps) : nullptr;
    return drop && isSkippedLabel(*this, *drop);
}

Timecode Timecode::fromFrames(int64_t count, int32_t fps, bool dropFrame)
{
    Timecode tc;
    tc.fps = fps;
    tc.dropFrame = dropFrame;
    if (fps < 1)
        return tc;
    split(tc, count, fps, dropFrame ? dropRuleOf(fps) : nullptr);
    return tc;
}

int32_t Timecode::nominalFrameRate(double fps)
{
    if (!isValidRate(fps))
        return 24;
    // Rates beyond the int32 range are nonsense; saturate rather than let
    // the conversion wrap.
    if (fps >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(std::lround(fps));
}

bool Timecode::usesDropFrame(double fps, bool dropFrame)
{
    if (!dropFrame || !isValidRate(fps))
        return false;
    return dropRuleOf(nominalFrameRate(fps)) != nullptr;
}

int64_t Timecode::framesPerDay(int32_t fps, bool dropFrame)
{
    const int64_t r = fps < 1 ? 24 : fps;
    const DropRule* drop = dropFrame ? dropRuleOf(r) : nullptr;
    if (drop && r == drop->nominal)
        return 24 * drop->perHour;
    return r * kSecondsPerDay;
}

std::string Timecode::formatFrameRate(double fps, bool dropFrame)
{
    if (!isValidRate(fps))
        return "--";
    if (near(fps, 23.976) || (fps >= 23.9 && fps < 24.0))
        return "23.976";
    if (near(fps, 24.0))
        return "24";
    if (near(fps, 25.0))
        return "25";
    if (near(fps, 29.97) || (fps >= 29.9 && fps < 30.0))
        return dropFrame ? "29.97 DF" : "29.97 NDF";
    if (near(fps, 30.0))
        return dropFrame ? "30 DF" : "30";
    if (near(fps, 59.94) || (fps >= 59.9 && fps < 60.0))
        return dropFrame ? "59.94 DF" : "59.94";
    if (near(fps, 60.0))
        return dropFrame ? "60 DF" : "60";

    // Fixed point with three decimals, independent of the C locale; the
    // largest double needs 309 digits before the point.
    char buffer[400];
    const auto result = DecimalText::formatFixed(buffer, buffer + sizeof buffer, fps, 3);
    std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("--");
    while (text.size() > 1 && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

Timecode Timecode::fromSamples(uint64_t samples, uint32_t samplesPerSecond, double frameRate, bool dropFrame)
{
    const int32_t n = nominalFrameRate(frameRate);
    const bool df = usesDropFrame(frameRate, dropFrame);
    Timecode tc;
    tc.fps = n;
    tc.dropFrame = df;
    if (samplesPerSecond == 0 || n < 1)
        return tc;
    split(tc, framesSinceMidnight(samples, samplesPerSecond, n, df), n, df ? dropRuleOf(n) : nullptr);
    return tc;
}

uint64_t Timecode::toSamples(const Timecode& label, uint32_t samplesPerSecond, double frameRate)
{
    const int32_t n = nominalFrameRate(frameRate);
    if (samplesPerSecond == 0 || n < 1)
        return 0;
    if (label.hours < 0 || label.minutes < 0 || label.seconds < 0 || label.frames < 0)
        return 0;
    const DropRule* drop = label.dropFrame ? dropRuleOf(n) : nullptr;
    if (drop && isSkippedLabel(label, *drop))
        return 0;

    const auto h = static_cast<Wide>(label.hours);
    const auto m = static_cast<Wide>(label.minutes);
    const auto s = static_cast<Wide>(label.seconds);
    const auto f = static_cast<Wide>(label.frames);
    const Wide count = drop ? h * static_cast<Wide>(drop->perHour) + (m / 10) * static_cast<Wide>(drop->perTenMinutes)
                                  + (m % 10) * static_cast<Wide>(drop->perMinute) + s * static_cast<Wide>(drop->nominal) + f
                            : (h * 3600 + m * 60 + s) * static_cast<Wide>(n) + f;
    // Rounded up: the first sample whose frame is this one.
    const Wide samples = (count * samplesPerSecond + static_cast<Wide>(n) - 1) / static_cast<Wide>(n);
    if (samples > static_cast<Wide>(UINT64_MAX))
        return 0;
    return static_cast<uint64_t>(samples);
}

Timecode Timecode::fromPlaybackPosition(uint64_t timeReference, uint32_t sampleRate, double fps,
                                        bool dropFrame, double playbackSeconds)
{
    const int32_t n = nominalFrameRate(fps);
    const double realRate = isValidRate(fps) ? fps : 24.0;
    const bool df = usesDropFrame(fps, dropFrame);
    const int64_t day = framesPerDay(n, df);

    // The start is the frame that fromSamples labels, counted at the nominal
    // rate (30 for 29.97), as recorders label their time reference.
    int64_t start = 0;
    if (n >= 1 && sampleRate != 0 && timeReference != 0)
        start = framesSinceMidnight(timeReference, sampleRate, n, df) % day;

    const double p = (playbackSeconds > 0.0 && std::isfinite(playbackSeconds)) ? playbackSeconds : 0.0;
    // The 1e-9 lets a product a hair short of a whole number count as it.
    const int64_t played = wrapToDay(std::floor(p * realRate + 1e-9), day);

    Timecode tc;
    tc.fps = n;
    tc.dropFrame = df;
    if (n < 1)
        return tc;
    split(tc, (start + played) % day, n, df ? dropRuleOf(n) : nullptr);
    return tc;
}
