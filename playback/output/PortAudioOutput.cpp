// PortAudio backend: the default output device at its default rate, two
// non-interleaved float32 channels. PortAudio counts its initialisations, so
// every query and every unit holds one of its own.

#include <new>

#include <portaudio.h>

#include "OutputBackend.h"

namespace {

// PortAudio device indices start at 0; device id 0 means "none".
uint32_t toDeviceId(PaDeviceIndex index)
{
    // Index 0 becomes id 1, which leaves 0 free for "none"; paNominalRate() takes the one off
    // again.
    return index == paNoDevice || index < 0 ? 0 : uint32_t(index) + 1;
}

// Holds the library open for one scope. Pa_Terminate() has to be paired with a successful
// Pa_Initialize(), hence the flag; a copy would terminate twice for one initialisation, hence the
// deleted copying.
class PortAudioSession {
public:
    PortAudioSession() : ok(Pa_Initialize() == paNoError) {}
    ~PortAudioSession()
    {
        if (ok)
            Pa_Terminate();
    }
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
    bool ok;
};

class PortAudioUnit final : public FormattedOutputUnit {
public:
    ~PortAudioUnit() override
    {
        // The stream has to be closed in the destructor's body: `session` is destroyed after the
        // body has run, and with it goes this unit's hold on PortAudio.
        uninitialize();
    }

    bool usable() const { return session.ok && Pa_GetDefaultOutputDevice() != paNoDevice; }

    int initialize() override
    {
        // An open stream is kept as it is, so a format set later takes effect only after
        // uninitialize() and another initialize().
        if (stream)
            return 0;
        if (!session.ok || !render || !(format.sampleRate > 0.0))
            return kOutputError;
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        if (!info)
            return kOutputError;
        PaStreamParameters out{};
        out.device = device;
        out.channelCount = 2;
        out.sampleFormat = paFloat32 | paNonInterleaved;
        out.suggestedLatency = info->defaultLowOutputLatency;
        out.hostApiSpecificStreamInfo = nullptr;
        // The null input parameters make this an output-only stream. The buffer size is left to
        // PortAudio, so the frame count may differ from one callback to the next.
        const PaError err = Pa_OpenStream(&stream, nullptr, &out, format.sampleRate,
                                          paFramesPerBufferUnspecified, paNoFlag,
                                          &PortAudioUnit::callback, this);
        if (err != paNoError) {
            // The other methods read a null stream as "not open", so a failed open must leave null
            // behind.
            stream = nullptr;
            return kOutputError;
        }
        return 0;
    }

    int start() override
    {
        if (!stream)
            return kOutputError;
        // Pa_StartStream() reports an error for a stream that is already running; this test turns
        // that case into success.
        if (Pa_IsStreamActive(stream) == 1)
            return 0;
        return Pa_StartStream(stream) == paNoError ? 0 : kOutputError;
    }

    int stop() override
    {
        // A stream that is not open or already stopped counts as success, since Pa_StopStream()
        // would report an error for the latter.
        if (!stream || Pa_IsStreamStopped(stream) == 1)
            return 0;
        return Pa_StopStream(stream) == paNoError ? 0 : kOutputError;
    }

    int uninitialize() override
    {
        if (!stream)
            return 0;
        stop();
        Pa_CloseStream(stream);
        stream = nullptr;
        return 0;
    }

private:
    // PortAudio's audio thread: hands the two channel buffers to the render
    // function as a buffer list of two one-channel buffers.
    static int callback(const void*, void* output, unsigned long frameCount,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* userData)
    {
        auto* self = static_cast<PortAudioUnit*>(userData);
        // With paNonInterleaved the output pointer is an array of channel pointers, not a block of
        // samples.
        auto** channels = static_cast<float**>(output);
        const auto bytes = uint32_t(frameCount * sizeof(float));
        OutputBuffer buffers[2] = {{1, bytes, channels[0]}, {1, bytes, channels[1]}};
        OutputBufferList list{2, buffers};
        self->render(self->refCon, nullptr, nullptr, 0, static_cast<unsigned int>(frameCount), &list);
        return paContinue;
    }

    PortAudioSession session;
    PaStream* stream = nullptr;
};

uint32_t paDefaultDevice()
{
    PortAudioSession session;
    if (!session.ok)
        return 0;
    return toDeviceId(Pa_GetDefaultOutputDevice());
}

bool paNominalRate(uint32_t device, double& rate)
{
    PortAudioSession session;
    // Ids run from 1 up to and including the device count: with 3 devices, id 3 is valid and reads
    // index 2.
    if (!session.ok || device == 0 || device > uint32_t(Pa_GetDeviceCount()))
        return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(PaDeviceIndex(device - 1));
    if (!info || !(info->defaultSampleRate > 0.0))
        return false;
    rate = info->defaultSampleRate;
    return true;
}

OutputUnit* paNewUnit()
{
    auto* unit = new (std::nothrow) PortAudioUnit;
    // Deleting the unit also ends the PortAudio session it opened when it was constructed.
    if (unit && !unit->usable()) {
        delete unit;
        return nullptr;
    }
    return unit;
}

} // namespace

const OutputBackend& portAudioBackend()
{
    static const OutputBackend b{paDefaultDevice, paNominalRate, paNewUnit};
    return b;
}
