#pragma once

#include "AudioOutput.h"

// Inside of the output layer: what each backend implements. The engine sees
// only AudioOutput.h.

// Status of a failed call; any value other than 0 means failure.
constexpr int kOutputError = -1;

struct OutputUnit {
    virtual ~OutputUnit() = default;
    virtual int setStreamFormat(const OutputStreamFormat& format) = 0;
    virtual int setRenderCallback(OutputRenderFn render, void* refCon) = 0;
    virtual int initialize() = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual int uninitialize() = 0;
};

// What every backend's unit does alike: takes a two-channel format with a
// usable rate, and keeps the render function for its audio thread.
class FormattedOutputUnit : public OutputUnit {
public:
    int setStreamFormat(const OutputStreamFormat& f) override
    {
        if (!(f.sampleRate > 0.0) || f.channels != 2)
            return kOutputError;
        format = f;
        return 0;
    }

    int setRenderCallback(OutputRenderFn fn, void* context) override
    {
        render = fn;
        refCon = context;
        return 0;
    }

protected:
    OutputStreamFormat format;
    OutputRenderFn render = nullptr;
    void* refCon = nullptr;
};

struct OutputBackend {
    uint32_t (*defaultOutputDevice)();
    bool (*nominalSampleRate)(uint32_t device, double& rate);
    OutputUnit* (*newDefaultOutputUnit)();
};

const OutputBackend& portAudioBackend();
// rate: the pace and nominal rate of the null device.
const OutputBackend& nullBackend();
double nullOutputRate();
