/*
 * Keeps a fixed-size stereo recording reached through one process-wide pointer, which the
 * constructor sets and the destructor clears. The render thread calls the static record(), which
 * finds the object through that pointer and appends a period; samples() copies just the frames
 * that `kept` has published.
 */
#include "NullOutputCapture.h"

#include <algorithm>

namespace {
// The capture the null output writes to; set while one exists.
std::atomic<NullOutputCapture*> current{nullptr};
} // namespace

NullOutputCapture::NullOutputCapture(size_t capacityFrames) : storage(capacityFrames * 2, 0.0f)
{
    current.store(this, std::memory_order_release);
}

NullOutputCapture::~NullOutputCapture()
{
    NullOutputCapture* self = this;
    // Clears the pointer only while it still names this object; had another capture been
    // registered since, the exchange fails and that one stays.
    current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

size_t NullOutputCapture::frames() const
{
    return kept.load(std::memory_order_acquire);
}

std::vector<float> NullOutputCapture::samples() const
{
    const size_t n = kept.load(std::memory_order_acquire);
    return std::vector<float>(storage.begin(), storage.begin() + std::ptrdiff_t(2 * n));
}

uint64_t NullOutputCapture::renderCalls() const
{
    return calls.load(std::memory_order_acquire);
}

uint32_t NullOutputCapture::periodFrames() const
{
    return period.load(std::memory_order_relaxed);
}

// Null output thread: the only writer. Frames are published by the release
// store of `kept` after they are written.
void NullOutputCapture::record(const float* left, const float* right, uint32_t frameCount) noexcept
{
    NullOutputCapture* c = current.load(std::memory_order_acquire);
    if (!c)
        return;
    c->period.store(frameCount, std::memory_order_relaxed);
    const size_t k = c->kept.load(std::memory_order_relaxed);
    const size_t capacity = c->storage.size() / 2;
    // With a capacity of 1000 frames and 900 kept, a period of 240 stores 100. Once full, n is 0
    // and the call is still counted.
    const size_t n = std::min<size_t>(frameCount, capacity - k);
    float* out = c->storage.data() + 2 * k;
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    c->kept.store(k + n, std::memory_order_release);
    c->calls.fetch_add(1, std::memory_order_release);
}
