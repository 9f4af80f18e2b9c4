/*
 * Routes the global new operators defined here through allocate(), which applies the size limit,
 * records the request and calls malloc; the matching deletes return the memory with free. The
 * three atomics are shared by the whole process, so allocations made by other threads are measured
 * and refused too.
 */
#include "CountingAllocator.h"

#include <cstdlib>
#include <new>

namespace countingAllocator {

std::atomic<bool> counting{false};
std::atomic<size_t> largest{0};
std::atomic<size_t> refuseAbove{SIZE_MAX};

} // namespace countingAllocator

namespace {

void* allocate(size_t size)
{
    using namespace countingAllocator;
    if (size > refuseAbove.load(std::memory_order_relaxed))
        return nullptr;
    if (counting.load(std::memory_order_relaxed)) {
        size_t seen = largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so a smaller size cannot overwrite a larger one stored
        // meanwhile by another thread.
        while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    // malloc(0) may return null, which the throwing operator would take for a failure.
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

void* operator new(size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
