#pragma once

#include <memory>
#include <string>

#include "PlaybackMixer.h"

struct PlayerState;

// Plays one WAV or RF64 file through the default output device: the file's
// tracks mixed to dual-mono stereo, converted to the device rate.
//
// Every public operation is for one thread (the GUI thread). Behind it run a
// mixer thread and the reader's prefetch thread (from open to close) and the
// output's render thread (while the output runs); they share only lock-free
// rings and atomics, so every query here is a cheap load.
class QuilloxAudioPlayer {
public:
    QuilloxAudioPlayer();
    ~QuilloxAudioPlayer();
    QuilloxAudioPlayer(const QuilloxAudioPlayer&) = delete;
    QuilloxAudioPlayer& operator=(const QuilloxAudioPlayer&) = delete;

    // path is UTF-8. Ready and stopped at frame 0 on success; false with
    // nothing left running when the file, the output or a thread fails.
    [[nodiscard]] bool open(const std::string& path);
    void close();

    // Plays from where the reader stands. False without a file or output, or
    // when the output does not start.
    bool play();
    void pause();
    void resume();
    // Back to frame 0, not playing, meters 0.
    void stop();
    // Negative and NaN mean 0. Keeps playing or paused as it was.
    void seekSeconds(double seconds);

    [[nodiscard]] bool isOpen() const;
    // Playing and not paused; false by itself once the file has played out.
    [[nodiscard]] bool isPlaying() const;
    [[nodiscard]] bool isPaused() const;
    // The end of the file has been played out.
    [[nodiscard]] bool isFinished() const;
    // What is being heard: the frames the output has played, counted at the
    // file's rate from the latest stop or seek. Never negative, and never
    // steps back while playing.
    [[nodiscard]] double positionSeconds() const;
    [[nodiscard]] double durationSeconds() const;

    [[nodiscard]] int sampleRate() const;
    [[nodiscard]] int channels() const;
    [[nodiscard]] int bitDepth() const;
    // 1 integer PCM, 3 IEEE float.
    [[nodiscard]] int formatCode() const;
    [[nodiscard]] double deviceSampleRate() const;

    // Linear gain, 1.0 = unity; out-of-range tracks are ignored.
    void setTrackGain(int track, float gain);
    void setTrackMuted(int track, bool on);
    void setTrackSolo(int track, bool on);
    // Linear peak (1.0 = full scale), decaying by 0.92 per mixed block; holds
    // while nothing is mixed, 0 after stop. 0 for a track out of range.
    [[nodiscard]] float trackPeak(int track) const;

private:
    friend struct QuilloxAudioPlayerTestPeer;

    bool setupAudioUnit();
    void teardownAudioUnit();
    void mixerLoop();
    // Output's render thread: copies queued frames into the two channel
    // buffers, silence when there are none. Never blocks, locks or allocates.
    static int renderCallback(void* refCon, void* actionFlags, const void* timeStamp,
                              unsigned int busNumber, unsigned int frameCount,
                              void* bufferList) noexcept;

    std::unique_ptr<PlayerState> state;
    PlaybackMixer mixer;
};
