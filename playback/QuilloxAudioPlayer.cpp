#include "QuilloxAudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include "AudioOutput.h"
#include "PlayerState.h"

namespace {

constexpr int kMaxBlockFrames = 256;
constexpr int kConvertedCapacity = 1024;
constexpr uint32_t kMaxRenderFrames = 2048;
constexpr uint32_t kLeastFreeRoom = 64;
// Blocks that convert up are shortened so that their input times the rate
// ratio stays this far below the converter's output capacity: the resampler
// then always takes the whole block (it refuses input it could not put out,
// and refused input is lost).
constexpr uint32_t kConverterSlack = 16;

uint32_t targetFill(double deviceRate)
{
    const double t = std::trunc(deviceRate * 0.08);
    return t > 64.0 ? uint32_t(std::min(t, double(PlayerState::kRingMask))) : 64u;
}

// Read position of the ring as the mixer sees it: a flush that the render
// callback has not taken yet already counts as taken.
uint32_t effectiveReadIndex(uint32_t r, uint32_t base)
{
    return int32_t(r - base) < 0 ? base : r;
}

// What goes to the device: full scale at most, NaN as silence. The mixer
// clips already, but the resampler's ringing can overshoot it.
float deviceSample(float v)
{
    v = v > 1.0f ? 1.0f : v;
    v = v < -1.0f ? -1.0f : v;
    return std::isnan(v) ? 0.0f : v;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

QuilloxAudioPlayer::QuilloxAudioPlayer() : state(std::make_unique<PlayerState>()), mixer(0) {}

QuilloxAudioPlayer::~QuilloxAudioPlayer()
{
    close();
}

bool QuilloxAudioPlayer::open(const std::string& path)
{
    close();
    PlayerState& s = *state;
    if (!s.reader.open(path))
        return false;
    s.channels = s.reader.channels;
    s.sampleRate = int32_t(s.reader.sampleRate);
    s.bitDepth = s.reader.bitsPerSample;
    s.formatCode = s.reader.formatTag;
    if (s.sampleRate < 1 || s.channels < 1) {
        s.reader.close();
        return false;
    }
    mixer.reset(s.channels);
    for (auto& peak : s.meterPeaks)
        peak.store(0.0f, std::memory_order_relaxed);

    if (!setupAudioUnit()) {
        s.reader.close();
        return false;
    }
    if (!s.converter.setup(double(s.sampleRate), s.deviceRate)) {
        teardownAudioUnit();
        s.reader.close();
        return false;
    }
    if (!s.reader.startPrefetch(s.channels)) {
        teardownAudioUnit();
        s.converter.teardown();
        s.reader.close();
        return false;
    }

    s.writeIndex.store(0, std::memory_order_relaxed);
    s.readIndex.store(0, std::memory_order_relaxed);
    s.flushRequest.store(0, std::memory_order_relaxed);
    s.flushDone.store(0, std::memory_order_relaxed);
    s.flushBase.store(0, std::memory_order_relaxed);
    s.mixerFlushSeen = 0;
    s.mixerFlushBase = 0;
    s.renderFlushSeen.store(0, std::memory_order_relaxed);
    s.heardFrames.store(0, std::memory_order_relaxed);
    s.positionBase = 0;
    s.playing.store(false, std::memory_order_release);
    s.paused.store(false, std::memory_order_release);
    s.finished.store(false, std::memory_order_relaxed);
    s.started.store(false, std::memory_order_relaxed);
    s.open.store(true, std::memory_order_release);
    s.running.store(true, std::memory_order_release);
    try {
        s.mixerThread = std::thread(&QuilloxAudioPlayer::mixerLoop, this);
    } catch (const std::system_error&) {
        // No thread: undo everything, the application goes on without sound.
        s.running.store(false, std::memory_order_release);
        s.open.store(false, std::memory_order_release);
        teardownAudioUnit();
        s.converter.teardown();
        s.reader.close();
        s.channels = 0;
        s.sampleRate = 0;
        return false;
    }
    return true;
}

void QuilloxAudioPlayer::close()
{
    PlayerState& s = *state;
    stop();
    s.running.store(false, std::memory_order_release);
    if (s.mixerThread.joinable())
        s.mixerThread.join();
    teardownAudioUnit();
    s.converter.teardown();
    s.reader.close();
    s.open.store(false, std::memory_order_release);
    s.channels = 0;
    s.sampleRate = 0;
}

bool QuilloxAudioPlayer::setupAudioUnit()
{
    PlayerState& s = *state;
    teardownAudioUnit();
    s.outputDevice = AudioOutput::defaultOutputDevice();
    if (s.outputDevice == 0)
        return false;
    double rate = 48000.0;
    if (!AudioOutput::nominalSampleRate(s.outputDevice, rate) || !(rate > 0.0) || !std::isfinite(rate))
        rate = 48000.0;
    s.deviceRate = rate;

    s.outputUnit = AudioOutput::newDefaultOutputUnit();
    if (!s.outputUnit)
        return false;
    OutputStreamFormat format;
    format.sampleRate = s.deviceRate;
    format.channels = 2;
    if (AudioOutput::setStreamFormat(s.outputUnit, format) != 0
        || AudioOutput::setRenderCallback(s.outputUnit, &QuilloxAudioPlayer::renderCallback, &s) != 0
        || AudioOutput::initialize(s.outputUnit) != 0) {
        teardownAudioUnit();
        return false;
    }
    return true;
}

void QuilloxAudioPlayer::teardownAudioUnit()
{
    PlayerState& s = *state;
    if (!s.outputUnit)
        return;
    AudioOutput::stop(s.outputUnit);
    AudioOutput::uninitialize(s.outputUnit);
    AudioOutput::dispose(s.outputUnit);
    s.outputUnit = nullptr;
}

bool QuilloxAudioPlayer::play()
{
    PlayerState& s = *state;
    if (!s.open.load(std::memory_order_acquire) || !s.outputUnit)
        return false;
    s.finished.store(false, std::memory_order_relaxed);
    s.started.store(false, std::memory_order_relaxed);
    s.paused.store(false, std::memory_order_release);
    s.playing.store(true, std::memory_order_release);
    return AudioOutput::start(s.outputUnit) == 0;
}

void QuilloxAudioPlayer::pause()
{
    state->paused.store(true, std::memory_order_release);
}

void QuilloxAudioPlayer::resume()
{
    PlayerState& s = *state;
    if (!s.playing.load(std::memory_order_acquire) && s.open.load(std::memory_order_acquire) && s.outputUnit)
        play();
    else
        s.paused.store(false, std::memory_order_release);
}

void QuilloxAudioPlayer::stop()
{
    PlayerState& s = *state;
    s.playing.store(false, std::memory_order_release);
    s.paused.store(false, std::memory_order_release);
    if (s.outputUnit)
        AudioOutput::stop(s.outputUnit);
    if (s.reader.isOpen)
        s.reader.setPosition(0);
    s.positionBase = 0;
    // After the reader's seek, so that a mixer that sees the request reads
    // only frames from the new position.
    s.flushRequest.fetch_add(1, std::memory_order_release);
    s.finished.store(false, std::memory_order_release);
    s.started.store(false, std::memory_order_release);
    for (auto& peak : s.meterPeaks)
        peak.store(0.0f, std::memory_order_relaxed);
}

void QuilloxAudioPlayer::seekSeconds(double seconds)
{
    PlayerState& s = *state;
    if (!s.reader.isOpen)
        return;
    if (std::isnan(seconds) || seconds < 0.0)
        seconds = 0.0;
    // Truncated toward zero, and no further than the frames the file holds.
    const double wanted = seconds * double(s.sampleRate);
    const int64_t held = s.reader.framesHeld();
    const int64_t frame = wanted < double(held) ? int64_t(wanted) : held;
    s.reader.setPosition(frame);
    s.positionBase = frame;
    s.flushRequest.fetch_add(1, std::memory_order_release);
    s.finished.store(false, std::memory_order_release);
}

bool QuilloxAudioPlayer::isOpen() const
{
    return state->open.load(std::memory_order_acquire);
}

bool QuilloxAudioPlayer::isPlaying() const
{
    return state->playing.load(std::memory_order_acquire) && !state->paused.load(std::memory_order_acquire);
}

bool QuilloxAudioPlayer::isPaused() const
{
    return state->paused.load(std::memory_order_acquire);
}

bool QuilloxAudioPlayer::isFinished() const
{
    return state->finished.load(std::memory_order_acquire);
}

double QuilloxAudioPlayer::positionSeconds() const
{
    const PlayerState& s = *state;
    if (!s.reader.isOpen || s.sampleRate < 1 || !(s.deviceRate > 0.0))
        return 0.0;
    // Played out: where the reader stands, the file's end.
    const double taken = double(s.reader.currentFrame());
    if (s.finished.load(std::memory_order_acquire))
        return taken / double(s.sampleRate);
    // What the output has played since the latest stop or seek, counted in
    // file frames: the resampler's output keeps time with its input, so
    // nothing waiting in the mixer or the converter counts. Until the
    // render callback has taken the latest request, nothing of it is heard.
    double frames = double(s.positionBase);
    if (s.renderFlushSeen.load(std::memory_order_acquire) == s.flushRequest.load(std::memory_order_relaxed)) {
        const double heard = double(s.heardFrames.load(std::memory_order_relaxed));
        frames += heard * double(s.sampleRate) / s.deviceRate;
        frames = std::min(frames, taken);
    }
    return frames > 0.0 ? frames / double(s.sampleRate) : 0.0;
}

double QuilloxAudioPlayer::durationSeconds() const
{
    const PlayerState& s = *state;
    if (!s.reader.isOpen || s.sampleRate < 1)
        return 0.0;
    return double(s.reader.framesHeld()) / double(s.sampleRate);
}

int QuilloxAudioPlayer::sampleRate() const
{
    return state->sampleRate;
}

int QuilloxAudioPlayer::channels() const
{
    return state->channels;
}

int QuilloxAudioPlayer::bitDepth() const
{
    return state->bitDepth;
}

int QuilloxAudioPlayer::formatCode() const
{
    return state->formatCode;
}

double QuilloxAudioPlayer::deviceSampleRate() const
{
    return state->deviceRate;
}

void QuilloxAudioPlayer::setTrackGain(int track, float gain)
{
    mixer.setGain(track, gain);
}

void QuilloxAudioPlayer::setTrackMuted(int track, bool on)
{
    mixer.setMuted(track, on);
}

void QuilloxAudioPlayer::setTrackSolo(int track, bool on)
{
    mixer.setSolo(track, on);
}

float QuilloxAudioPlayer::trackPeak(int track) const
{
    if (track < 0 || track >= state->channels || track >= PlayerState::kMaxTracks)
        return 0.0f;
    return state->meterPeaks[track].load(std::memory_order_relaxed);
}

// Mixer thread: reader -> mixer -> converter -> OutputRing, keeping about
// 80 ms queued.
void QuilloxAudioPlayer::mixerLoop()
{
    PlayerState& s = *state;
    const int tracks = std::max(s.channels, 1);
    std::vector<float> input(size_t(tracks) * kMaxBlockFrames, 0.0f);
    std::vector<float> stereo(2 * size_t(kMaxBlockFrames), 0.0f);
    std::vector<float> converted(2 * size_t(kConvertedCapacity), 0.0f);
    std::vector<float> peaks(size_t(tracks), 0.0f);
    const uint32_t target = targetFill(s.deviceRate);
    // Device frames per file frame, for shortening blocks that convert up.
    const double ratio = s.deviceRate / double(s.sampleRate);
    const bool converting = !s.converter.isPassthrough();

    // Converted frames kept for the next pass (mixer thread only).
    uint32_t pendingFrames = 0;
    uint32_t pendingOffset = 0;
    // The converter has given up the end of the stream it held back.
    bool drained = !converting;
    // The reader's own end lies beyond the last frame of a file cut short.
    auto atEnd = [&s] { return s.reader.isAtEnd() || s.reader.currentFrame() >= s.reader.framesHeld(); };
    auto endTest = [&s, &pendingFrames, &drained, &atEnd](uint32_t fill) {
        if (s.started.load(std::memory_order_acquire) && fill == 0 && pendingFrames == 0 && drained && atEnd()) {
            s.finished.store(true, std::memory_order_release);
            s.playing.store(false, std::memory_order_release);
        }
    };

    auto writeRing = [&s](uint32_t w, const float* frames, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t slot = (w + i) & PlayerState::kRingMask;
            s.ring[2 * size_t(slot)] = deviceSample(frames[2 * size_t(i)]);
            s.ring[2 * size_t(slot) + 1] = deviceSample(frames[2 * size_t(i) + 1]);
        }
        // Release: the frames are written before the render callback can
        // see the new index.
        if (count > 0)
            s.writeIndex.store(w + count, std::memory_order_release);
    };

    if (!s.running.load(std::memory_order_acquire))
        return;
    do {
        const uint32_t request = s.flushRequest.load(std::memory_order_acquire);
        if (request != s.mixerFlushSeen) {
            pendingFrames = 0;
            s.converter.reset();
            drained = !converting;
            s.mixerFlushBase = s.writeIndex.load(std::memory_order_relaxed);
            s.flushBase.store(s.mixerFlushBase, std::memory_order_release);
            s.flushDone.store(request, std::memory_order_release);
            s.mixerFlushSeen = request;
        }

        if (!s.playing.load(std::memory_order_acquire) || s.paused.load(std::memory_order_acquire)) {
            sleepMs(8);
            continue;
        }

        const uint32_t w = s.writeIndex.load(std::memory_order_relaxed);
        const uint32_t r = effectiveReadIndex(s.readIndex.load(std::memory_order_acquire), s.mixerFlushBase);
        const uint32_t fill = (w - r) & PlayerState::kRingMask;
        const uint32_t free = PlayerState::kRingMask - fill;
        if (target <= fill || free < kLeastFreeRoom) {
            endTest(fill);
            sleepMs(2);
            continue;
        }

        // Converted frames that did not fit the ring last time go first.
        if (pendingFrames > 0) {
            const uint32_t k = std::min(pendingFrames, free);
            writeRing(w, converted.data() + 2 * size_t(pendingOffset), k);
            pendingOffset += k;
            pendingFrames -= k;
            continue;
        }

        uint32_t n = std::min({target - fill, free, uint32_t(kMaxBlockFrames)});
        if (converting && ratio > 1.0) {
            const double fit = std::floor(double(kConvertedCapacity - kConverterSlack) / ratio);
            n = std::min<uint32_t>(n, std::max(1u, uint32_t(fit)));
        }
        const int got = s.reader.readFrames(input.data(), int(n), s.channels);
        if (got < 1 && !drained && atEnd()) {
            // The last few milliseconds of the file are still inside the
            // resampler's filter: without this they would never be heard.
            const int c = s.converter.drain(converted.data(), kConvertedCapacity);
            if (c > 0) {
                const uint32_t k = std::min(uint32_t(c), free);
                writeRing(w, converted.data(), k);
                pendingOffset = k;
                pendingFrames = uint32_t(c) - k;
            } else {
                drained = true;
            }
            continue;
        }
        if (got < 1) {
            endTest(fill);
            sleepMs(4);
            continue;
        }

        s.started.store(true, std::memory_order_release);
        mixer.mixToStereo(input.data(), got, stereo.data(), peaks.data());
        for (int t = 0; t < s.channels && t < PlayerState::kMaxTracks; ++t) {
            const float decayed = s.meterPeaks[t].load(std::memory_order_relaxed) * s.meterDecay;
            s.meterPeaks[t].store(std::max(decayed, peaks[size_t(t)]), std::memory_order_relaxed);
        }
        const int c = s.converter.convert(stereo.data(), got, converted.data(), kConvertedCapacity);
        if (c > 0) {
            // The ring never holds more than 8191 frames: what does not fit
            // now waits for the next pass instead of being dropped.
            const uint32_t k = std::min(uint32_t(c), free);
            writeRing(w, converted.data(), k);
            pendingOffset = k;
            pendingFrames = uint32_t(c) - k;
        }
    } while (s.running.load(std::memory_order_acquire));
}

// Render thread of the output.
int QuilloxAudioPlayer::renderCallback(void* refCon, void*, const void*, unsigned int,
                                       unsigned int frameCount, void* bufferList) noexcept
{
    if (!refCon || !bufferList)
        return 0;
    PlayerState& s = *static_cast<PlayerState*>(refCon);
    auto& list = *static_cast<OutputBufferList*>(bufferList);

    float block[2 * kMaxRenderFrames];
    uint32_t n = 0;
    const uint32_t done = s.flushDone.load(std::memory_order_acquire);
    const bool flushPending = s.flushRequest.load(std::memory_order_acquire) != done;
    if (!flushPending && done != s.renderFlushSeen.load(std::memory_order_relaxed)) {
        s.readIndex.store(s.flushBase.load(std::memory_order_acquire), std::memory_order_release);
        s.heardFrames.store(0, std::memory_order_relaxed);
        s.renderFlushSeen.store(done, std::memory_order_release);
    }
    if (!flushPending && s.playing.load(std::memory_order_acquire) && frameCount >= 1
        && !s.paused.load(std::memory_order_acquire)) {
        const uint32_t r = s.readIndex.load(std::memory_order_relaxed);
        const uint32_t avail = (s.writeIndex.load(std::memory_order_acquire) - r) & PlayerState::kRingMask;
        n = std::min({frameCount, avail, kMaxRenderFrames});
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t slot = (r + i) & PlayerState::kRingMask;
            block[2 * i] = s.ring[2 * size_t(slot)];
            block[2 * i + 1] = s.ring[2 * size_t(slot) + 1];
        }
        s.readIndex.store(r + n, std::memory_order_release);
        s.heardFrames.store(s.heardFrames.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    }
    auto left = [&](uint32_t i) { return i < n ? block[2 * i] : 0.0f; };
    auto right = [&](uint32_t i) { return i < n ? block[2 * i + 1] : 0.0f; };

    if (list.numberBuffers == 0 || !list.buffers)
        return 0;
    OutputBuffer* buffers = list.buffers;
    if (list.numberBuffers >= 2 && buffers[0].numberChannels <= 1) {
        // The layout the unit was set up for: one buffer per channel.
        // Frames beyond a buffer's byte size are not written.
        auto fill = [&](OutputBuffer& b, bool isLeft) {
            if (!b.data)
                return;
            auto* out = static_cast<float*>(b.data);
            const uint32_t frames = std::min<uint32_t>(frameCount, b.dataByteSize / sizeof(float));
            for (uint32_t i = 0; i < frames; ++i)
                out[i] = isLeft ? left(i) : right(i);
        };
        fill(buffers[0], true);
        fill(buffers[1], false);
        for (uint32_t b = 2; b < list.numberBuffers; ++b)
            if (buffers[b].data)
                std::memset(buffers[b].data, 0, buffers[b].dataByteSize);
        return 0;
    }
    for (uint32_t b = 0; b < list.numberBuffers; ++b) {
        OutputBuffer& buf = buffers[b];
        const uint32_t ch = buf.numberChannels == 0 ? 1 : buf.numberChannels;
        if (!buf.data || buf.dataByteSize < 4 * ch)
            continue;
        auto* out = static_cast<float*>(buf.data);
        const uint32_t frames = buf.dataByteSize / (4 * ch);
        for (uint32_t i = 0; i < frames; ++i) {
            float* f = out + size_t(i) * ch;
            if (ch == 1) {
                f[0] = left(i);
            } else {
                f[0] = left(i);
                f[1] = right(i);
                for (uint32_t c = 2; c < ch; ++c)
                    f[c] = 0.0f;
            }
        }
    }
    return 0;
}
