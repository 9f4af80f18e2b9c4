#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A replacement of the global operator new that records the largest single
// allocation and can be made to refuse large ones. Only an executable that
// lists CountingAllocator.cpp among its sources uses it, so the tests that
// bound memory run apart from the others.
namespace countingAllocator {

extern std::atomic<bool> counting;
extern std::atomic<size_t> largest;
extern std::atomic<size_t> refuseAbove;  // allocations larger than this fail

} // namespace countingAllocator

// Records the largest single allocation while `run` runs.
template <typename Fn>
size_t largestAllocationDuring(Fn run)
{
    countingAllocator::largest.store(0);
    countingAllocator::counting.store(true);
    run();
    countingAllocator::counting.store(false);
    return countingAllocator::largest.load();
}
