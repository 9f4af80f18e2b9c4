#pragma once

#include <cstdint>

// The audio output the player needs, and nothing more: the default output
// device and its nominal rate, and an output unit that calls a render
// function on a thread of its own with two non-interleaved float channel
// buffers. One backend is chosen per process in AudioOutput.cpp: PortAudio,
// or the paced null output when QUILLOX_NULL_OUTPUT is set (see README).
//
// Status results are 0 on success, like the platform calls they stand for.

// One buffer of a render call: numberChannels interleaved float channels,
// dataByteSize bytes at data (which may be null).
struct OutputBuffer {
    uint32_t numberChannels = 0;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};

// The buffers of one render call, handed to the render function as its
// untyped bufferList.
struct OutputBufferList {
    uint32_t numberBuffers = 0;
    OutputBuffer* buffers = nullptr;
};

// Render function: called on the output's thread for every period with the
// frames wanted and an OutputBufferList*. Returns 0.
using OutputRenderFn = int (*)(void* refCon, void* actionFlags, const void* timeStamp,
                               unsigned int busNumber, unsigned int frameCount, void* bufferList);

// Float samples, non-interleaved: one buffer per channel.
struct OutputStreamFormat {
    double sampleRate = 0.0;
    uint32_t channels = 2;
};

struct OutputUnit;

namespace AudioOutput {

// Id of the default output device; 0 when there is none.
uint32_t defaultOutputDevice();
// Nominal rate of that device; false when it cannot be read.
bool nominalSampleRate(uint32_t device, double& rate);

// A new unit for the default output device, or null when none can be had.
OutputUnit* newDefaultOutputUnit();
int setStreamFormat(OutputUnit* unit, const OutputStreamFormat& format);
int setRenderCallback(OutputUnit* unit, OutputRenderFn render, void* refCon);
int initialize(OutputUnit* unit);
// Start and stop are idempotent: starting a running unit or stopping a
// stopped one succeeds and changes nothing. After stop returns, the render
// function is not running and is not called again until the next start.
int start(OutputUnit* unit);
int stop(OutputUnit* unit);
int uninitialize(OutputUnit* unit);
// After dispose the render function is never called again.
void dispose(OutputUnit* unit);

} // namespace AudioOutput
