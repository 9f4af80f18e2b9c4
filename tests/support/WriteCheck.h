#pragma once

#include "BwfMetadata.h"
#include "MetadataCompare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Checks for in-place writes: what a write may touch, and nothing else.
namespace writecheck {

struct Range {
    uint64_t begin = 0;
    uint64_t size = 0;
};

// Same size, and every byte outside `written` unchanged. Reports the first
// stray difference only, so a shifted file gives one readable failure.
inline void expectUnchangedOutside(const std::string& before, const std::string& after,
                                   const std::vector<Range>& written)
{
    ASSERT_EQ(after.size(), before.size()) << "file size changed";
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i])
            continue;
        bool allowed = false;
        for (const Range& r : written)
            allowed = allowed || (i >= r.begin && i < r.begin + r.size);
        if (!allowed) {
            ADD_FAILURE() << "byte " << i << " changed outside the written ranges";
            return;
        }
    }
}

// Chunk data position and size by a plain walk from byte 12 (test-side, so
// it does not lean on the code under test). False when absent.
inline bool chunkAt(const std::string& bytes, const char* id, uint64_t& pos, uint32_t& size)
{
    uint64_t at = 12;
    while (at + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const uint32_t s = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<uint32_t>(p[7]) << 24);
        if (bytes.compare(at, 4, id) == 0) {
            pos = at + 8;
            size = s;
            return true;
        }
        at += 8 + uint64_t{s} + (s & 1u);
    }
    return false;
}

// A chunk's data, as far as the bytes hold it; empty when absent.
inline std::string chunkBody(const std::string& bytes, const char* id)
{
    uint64_t pos = 0;
    uint32_t size = 0;
    if (!chunkAt(bytes, id, pos, size) || pos > bytes.size())
        return {};
    return bytes.substr(pos, size);
}

// Every field except the bext description, which a write may rebuild.
inline void expectSameRecord(const BwfMetadata& a, const BwfMetadata& b)
{
    ::expectSameRecord(a, b, /*fileFields=*/true, /*description=*/false);
}

} // namespace writecheck
