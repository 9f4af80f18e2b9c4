/*
 * Pins the builder's output to byte offsets worked out by hand, so that tests built on its
 * fixtures rest on a known layout. It covers plain RIFF with a pad byte, RF64 sizes and the bext
 * payload.
 */
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t u32At(const std::string& b, size_t off)
{
    uint32_t v = 0;
    // Goes from the highest byte down; the unsigned cast keeps bytes from 0x80 up from being
    // sign-extended into the result.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[off + i]);
    return v;
}

} // namespace

TEST(WavBuilder, RiffLayoutWithPadByte)
{
    const std::string b = WavBuilder{}.fmt(48000, 24, 1).chunk("odd ", "abc").frames(2).bytes();
    ASSERT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32At(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), "fmt ");
    // The fmt chunk takes 8 + 16 bytes from 12, so the next one starts at 36.
    EXPECT_EQ(b.substr(36, 4), "odd ");
    EXPECT_EQ(u32At(b, 40), 3u);
    EXPECT_EQ(b[47], '\0'); // pad after the odd payload
    EXPECT_EQ(b.substr(48, 4), "data");
    EXPECT_EQ(u32At(b, 52), 6u);
}

TEST(WavBuilder, Rf64PutsDs64FirstAndPlaceholderSizes)
{
    const std::string b = WavBuilder{}.rf64().fmt(48000, 16, 2).frames(3).bytes();
    ASSERT_EQ(b.substr(0, 4), "RF64");
    EXPECT_EQ(u32At(b, 4), 0xFFFFFFFFu);
    EXPECT_EQ(b.substr(12, 4), "ds64");
    EXPECT_EQ(u32At(b, 20), b.size() - 8);  // ds64 riffSize, low half
    // 3 frames of 2 channels at 2 bytes each.
    EXPECT_EQ(u32At(b, 28), 12u);           // ds64 dataSize, low half
    const size_t data = b.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(u32At(b, data + 4), 0xFFFFFFFFu);
}

TEST(WavBuilder, BextHasFixedLayout)
{
    BextFields f;
    f.description = "sSCENE=1";
    f.timeReference = 0x0000000100000002ull;
    f.codingHistory = "A=PCM";
    const std::string p = WavBuilder::bextPayload(f);
    ASSERT_EQ(p.size(), 602u + 5u);
    // The halves differ, so swapped words would fail.
    EXPECT_EQ(u32At(p, 338), 2u);
    EXPECT_EQ(u32At(p, 342), 1u);
    EXPECT_EQ(p.substr(602), "A=PCM");
}
