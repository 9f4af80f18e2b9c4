#pragma once

#include <cstdint>
#include <string>

// SMPTE-style timecode label at an integer nominal rate (30 for 29.97), with
// the 30-frame drop-frame rule. Pure value type; every function is safe on
// any thread.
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

    [[nodiscard]] static Timecode fromFrames(int64_t count, int32_t fps, bool dropFrame);
    // Rounded rate; 24 for a rate that is not above 0 and finite.
    [[nodiscard]] static int32_t nominalFrameRate(double fps);
    [[nodiscard]] static bool usesDropFrame(double fps, bool dropFrame);
    [[nodiscard]] static int64_t framesPerDay(int32_t fps, bool dropFrame);
    // Display name of a rate: "23.976", "29.97 DF", "25", ... or "--".
    [[nodiscard]] static std::string formatFrameRate(double fps, bool dropFrame);
    // Label of a file's start (timeReference samples since midnight, counted
    // in sampleRate) plus playbackSeconds, wrapped at midnight.
    [[nodiscard]] static Timecode fromPlaybackPosition(uint64_t timeReference, uint32_t sampleRate,
                                                       double fps, bool dropFrame,
                                                       double playbackSeconds);
};
