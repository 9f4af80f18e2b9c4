#pragma once

#include <cstdint>
#include <string>

// SMPTE-style timecode label at an integer nominal rate (30 for 29.97), with
// the drop-frame rule of 30- and 60-frame counts: labels 00 and 01 (at 60
// frames 00 to 03) are skipped at the start of every minute except each
// tenth. Pure value type; every function is safe on any thread.
struct Timecode {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t frames = 0;
    int32_t fps = 0;
    bool dropFrame = false;

    // "HH:MM:SS:FF", with ";" before the frames for drop frame.
    [[nodiscard]] std::string toString() const;
    [[nodiscard]] int64_t toFrames() const;
    // True when the label follows the drop-frame rule of its fps and names a
    // frame that rule skips, such as 00:01:00;00 at 30 frames.
    [[nodiscard]] bool isSkippedByDropFrame() const;

    [[nodiscard]] static Timecode fromFrames(int64_t count, int32_t fps, bool dropFrame);
    // Rounded rate; 24 for a rate that is not above 0 and finite.
    [[nodiscard]] static int32_t nominalFrameRate(double fps);
    [[nodiscard]] static bool usesDropFrame(double fps, bool dropFrame);
    [[nodiscard]] static int64_t framesPerDay(int32_t fps, bool dropFrame);
    // Display name of a rate: "23.976", "29.97 DF", "25", "59.94 DF", ... or "--".
    [[nodiscard]] static std::string formatFrameRate(double fps, bool dropFrame);
    // Label of `samples` since midnight counted at `samplesPerSecond` (the
    // file's timecode rate, 48048 for a 23.976 file at 48 kHz), as recorders
    // count it: frames since midnight at the nominal integer rate (24 for
    // 23.976, 30 for 29.97), floor(samples * nominal / samplesPerSecond) with
    // a millionth of a frame of tolerance against rounding in the writer, split
    // by the drop-frame rule when usesDropFrame(frameRate, dropFrame). The
    // result carries fps = nominal and that drop-frame flag. Hours are not
    // wrapped; callers that want a time of day wrap them. A rate of 0 or a
    // nominal rate below 1 gives a zero label; counts whose hours would not fit
    // 32 bits (only a damaged header claims them) are reduced by whole days.
    [[nodiscard]] static Timecode fromSamples(uint64_t samples, uint32_t samplesPerSecond, double frameRate,
                                              bool dropFrame);
    // Inverse of fromSamples: the first sample of the label's frame,
    // ceil(frames * samplesPerSecond / nominal), so that fromSamples gives the
    // label back even where a frame is not a whole number of samples (1601.6
    // at 29.97 and 48048); where it is (2002 at 23.976) this is the exact
    // product. The frame count comes from the label's fields at the nominal
    // rate of frameRate, by the drop-frame rule when label.dropFrame is set and
    // usesDropFrame(frameRate, true); frames past the rate and minutes or
    // seconds past 59 carry over as that count gives them. 0 when
    // samplesPerSecond is 0, the nominal rate is below 1, a field is negative,
    // the label is one the drop-frame rule skips, or the result does not fit
    // 64 bits.
    [[nodiscard]] static uint64_t toSamples(const Timecode& label, uint32_t samplesPerSecond, double frameRate);
    // Label of a file's start (timeReference samples since midnight, counted
    // in sampleRate; the start frame as fromSamples takes it) plus
    // playbackSeconds, wrapped at midnight.
    [[nodiscard]] static Timecode fromPlaybackPosition(uint64_t timeReference, uint32_t sampleRate,
                                                       double fps, bool dropFrame,
                                                       double playbackSeconds);
};
