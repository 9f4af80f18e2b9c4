#include "AudioOutput.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "OutputBackend.h"

namespace {

// The one place the backend is chosen: the null output when
// QUILLOX_NULL_OUTPUT is set to anything but an empty text, else PortAudio.
const OutputBackend& backend()
{
    const char* value = std::getenv("QUILLOX_NULL_OUTPUT");
    if (value && *value)
        return nullBackend();
    return portAudioBackend();
}

} // namespace

// The value of QUILLOX_NULL_OUTPUT as a rate in Hz when it is a whole number
// from 8000 to 384000, else 48000.
double nullOutputRate()
{
    const char* value = std::getenv("QUILLOX_NULL_OUTPUT");
    if (!value || !*value)
        return 48000.0;
    char* end = nullptr;
    const long rate = std::strtol(value, &end, 10);
    if (end && *end == '\0' && rate >= 8000 && rate <= 384000)
        return double(rate);
    return 48000.0;
}

namespace AudioOutput {

uint32_t defaultOutputDevice()
{
    return backend().defaultOutputDevice();
}

bool nominalSampleRate(uint32_t device, double& rate)
{
    return backend().nominalSampleRate(device, rate);
}

OutputUnit* newDefaultOutputUnit()
{
    return backend().newDefaultOutputUnit();
}

int setStreamFormat(OutputUnit* unit, const OutputStreamFormat& format)
{
    return unit ? unit->setStreamFormat(format) : kOutputError;
}

int setRenderCallback(OutputUnit* unit, OutputRenderFn render, void* refCon)
{
    return unit ? unit->setRenderCallback(render, refCon) : kOutputError;
}

int initialize(OutputUnit* unit)
{
    return unit ? unit->initialize() : kOutputError;
}

int start(OutputUnit* unit)
{
    return unit ? unit->start() : kOutputError;
}

int stop(OutputUnit* unit)
{
    return unit ? unit->stop() : kOutputError;
}

int uninitialize(OutputUnit* unit)
{
    return unit ? unit->uninitialize() : kOutputError;
}

void dispose(OutputUnit* unit)
{
    delete unit;
}

} // namespace AudioOutput
