// Paced null output: a thread of its own calls the render function at the
// output rate, in periods of 5 ms against the steady clock, with two channel
// buffers, and hands what was rendered to a NullOutputCapture when one exists.
// Machines without a sound card, tests and CI play through it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <system_error>
#include <new>
#include <thread>
#include <vector>

#include "NullOutputCapture.h"
#include "OutputBackend.h"

namespace {

constexpr uint32_t kNullDevice = 1;

class NullOutputUnit final : public FormattedOutputUnit {
public:
    ~NullOutputUnit() override
    {
        stop();
    }

    int initialize() override
    {
        if (!(format.sampleRate > 0.0) || !render)
            return kOutputError;
        period = std::max<uint32_t>(1, uint32_t(std::lround(format.sampleRate / 200.0)));
        left.assign(period, 0.0f);
        right.assign(period, 0.0f);
        initialized = true;
        return 0;
    }

    int start() override
    {
        if (!initialized)
            return kOutputError;
        if (running.load(std::memory_order_acquire))
            return 0;
        running.store(true, std::memory_order_release);
        try {
            thread = std::thread(&NullOutputUnit::run, this);
        } catch (const std::system_error&) {
            running.store(false, std::memory_order_release);
            return kOutputError;
        }
        return 0;
    }

    int stop() override
    {
        running.store(false, std::memory_order_release);
        if (thread.joinable())
            thread.join();
        return 0;
    }

    int uninitialize() override
    {
        stop();
        initialized = false;
        return 0;
    }

private:
    // Output thread.
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto step = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(period) / format.sampleRate));
        OutputBuffer buffers[2];
        buffers[0] = {1, uint32_t(period * sizeof(float)), left.data()};
        buffers[1] = {1, uint32_t(period * sizeof(float)), right.data()};
        OutputBufferList list{2, buffers};
        auto next = Clock::now();
        while (running.load(std::memory_order_acquire)) {
            render(refCon, nullptr, nullptr, 0, period, &list);
            NullOutputCapture::record(left.data(), right.data(), period);
            next += step;
            const auto now = Clock::now();
            // A device that fell far behind (machine stalled) drops the lost
            // time instead of rendering it in a burst.
            if (now - next > std::chrono::milliseconds(100))
                next = now;
            std::this_thread::sleep_until(next);
        }
    }

    uint32_t period = 0;
    std::vector<float> left;
    std::vector<float> right;
    bool initialized = false;
    std::atomic<bool> running{false};
    std::thread thread;
};

uint32_t nullDefaultDevice()
{
    return kNullDevice;
}

bool nullNominalRate(uint32_t device, double& rate)
{
    if (device != kNullDevice)
        return false;
    rate = nullOutputRate();
    return true;
}

OutputUnit* nullNewUnit()
{
    return new (std::nothrow) NullOutputUnit;
}

} // namespace

const OutputBackend& nullBackend()
{
    static const OutputBackend b{nullDefaultDevice, nullNominalRate, nullNewUnit};
    return b;
}
