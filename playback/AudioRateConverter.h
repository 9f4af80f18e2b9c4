#pragma once

#include <memory>

// Converts interleaved stereo float frames from one sample rate to another.
// Rates within 0.01 Hz of each other are copied unchanged; otherwise a
// band-limited resampler does the work. Not thread-safe: the player's mixer
// thread alone calls convert and reset while it runs.
class AudioRateConverter {
public:
    AudioRateConverter();
    ~AudioRateConverter();
    AudioRateConverter(const AudioRateConverter&) = delete;
    AudioRateConverter& operator=(const AudioRateConverter&) = delete;

    // Starts from scratch. False for a rate not above 0 or when the
    // resampler cannot be created.
    [[nodiscard]] bool setup(double inRate, double outRate);
    // Returns the stereo frames written to out, at most outCapacity. Input
    // that does not fit the capacity is dropped, not kept for the next call.
    // Allocates nothing.
    int convert(const float* in, int inFrames, float* out, int outCapacity);
    // After the last input: writes what the resampler still holds (its
    // delay's worth of the end of the stream), at most outCapacity frames per
    // call; 0 once nothing is left, and always 0 when copying. No convert may
    // follow until reset.
    int drain(float* out, int outCapacity);
    // Forgets the filter history and any input held.
    void reset();
    void teardown();

    [[nodiscard]] bool isPassthrough() const { return passthrough; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    double inRate = 0.0;
    double outRate = 0.0;
    bool passthrough = true;
};
