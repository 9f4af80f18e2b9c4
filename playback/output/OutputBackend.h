#pragma once

#include "AudioOutput.h"

// Inside of the output layer: what each backend implements. The engine sees
// only AudioOutput.h.
struct OutputUnit {
    virtual ~OutputUnit() = default;
    virtual int setStreamFormat(const OutputStreamFormat& format) = 0;
    virtual int setRenderCallback(OutputRenderFn render, void* refCon) = 0;
    virtual int initialize() = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual int uninitialize() = 0;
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

// Status of a failed call; any value other than 0 means failure.
constexpr int kOutputError = -1;
