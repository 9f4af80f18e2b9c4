/*
 * Builds small WAV and RF64 files in a temporary directory, opens them with WavFileReader and
 * compares the parsed format, the frame counts and the samples with values worked out by hand or
 * by a second route. Each test makes its own directory and readers, so no state passes between
 * tests. Within a test the order matters: open the file, optionally start prefetching, set a
 * position, then read, since a read continues from where the last one stopped. Most input comes
 * from WavBuilder, whose declared sizes can be made to disagree with the bytes really present.
 */
#include "WavFileReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "PlaybackFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"

using namespace PlaybackFixtures;

namespace {

// Makes a fmt payload longer than the plain 16 bytes by letting WavBuilder write a normal file and
// cutting the payload out. It starts at byte 20: 12 bytes of RIFF header plus 8 of chunk header.
// The result is meant for WavBuilder's chunk(), which is given the id separately.
std::string fmtPayload(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra)
{
    std::string p = WavBuilder{}.fmt(rate, bits, channels, tag).bytes();
    // fmt chunk payload: 16 bytes after "RIFF....WAVEfmt ....".
    p = p.substr(20, 16);
    // The filler is nonzero, so a file that opens with 18 or 40 fmt bytes shows that the reader
    // does not need the extra bytes to be zero.
    p.append(extra, '\x5a');
    return p;
}

// One row of the table: the whole file image and what open() must make of it.
struct HeaderCase {
    const char* name;
    std::string bytes;
    bool opens;
    // Refused rows leave these at their defaults. The test does not read them there; it compares
    // the reader with literal zeros instead.
    uint32_t rate = 0;
    int channels = 0;
    int bits = 0;
    int tag = 0;
    int64_t frames = 0;
    bool rf64 = false;
};

} // namespace

TEST(WavFileReaderHeader, AcceptsAndRefusesFormats)
{
    // 400 bytes give 100 frames wherever a frame takes 4 bytes, as in 16-bit stereo or 32-bit
    // mono. Rows with another frame size bring their own data, such as 300 bytes for 100 frames of
    // 24-bit mono.
    const std::string audio(4 * 100, '\x01');
    // Frame counts are the declared data size divided by the frame size, rounded down: 403 bytes
    // of 16-bit stereo still make 100 frames, and a declared size of 40 makes 10 although 400
    // bytes follow. The 603-byte bext chunk has an odd length, so finding fmt after it depends on
    // skipping the pad byte. Cutting at 30 bytes leaves 10 of the 16 fmt bytes.
    const std::vector<HeaderCase> cases = {
        {"riff 16-bit stereo", WavBuilder{}.fmt(48000, 16, 2).data(audio).bytes(), true, 48000, 2, 16, 1, 100},
        {"riff 24-bit mono", WavBuilder{}.fmt(44100, 24, 1).data(std::string(300, '\0')).bytes(), true, 44100, 1, 24, 1, 100},
        {"riff 32-bit float", WavBuilder{}.fmt(96000, 32, 1, 3).data(audio).bytes(), true, 96000, 1, 32, 3, 100},
        {"rf64 size from ds64", WavBuilder{}.rf64().fmt(48000, 16, 2).data(audio).bytes(), true, 48000, 2, 16, 1, 100, true},
        {"rf64 own 32-bit size", WavBuilder{}.rf64().fmt(48000, 16, 2).data(audio).declaredSize(40).bytes(), true, 48000, 2, 16, 1, 10, true},
        {"riff 0xFFFFFFFF size taken as is", WavBuilder{}.fmt(48000, 16, 2).data(audio).declaredSize(0xFFFFFFFFu).bytes(), true, 48000, 2, 16, 1, 0xFFFFFFFFll / 4},
        {"fmt of 18 bytes", WavBuilder{}.chunk("fmt ", fmtPayload(1, 2, 48000, 16, 2)).data(audio).bytes(), true, 48000, 2, 16, 1, 100},
        {"fmt of 40 bytes", WavBuilder{}.chunk("fmt ", fmtPayload(1, 2, 48000, 16, 24)).data(audio).bytes(), true, 48000, 2, 16, 1, 100},
        {"chunks before fmt and data", WavBuilder{}.chunk("bext", std::string(603, 'b')).fmt(48000, 16, 2).chunk("iXML", "x").data(audio).bytes(), true, 48000, 2, 16, 1, 100},
        {"trailing partial frame", WavBuilder{}.fmt(48000, 16, 2).data(audio + "\x01\x02\x03").bytes(), true, 48000, 2, 16, 1, 100},
        {"64 channels", WavBuilder{}.fmt(48000, 16, 64).data(std::string(128 * 3, '\0')).bytes(), true, 48000, 64, 16, 1, 3},
        {"rf64 without ds64", WavBuilder{}.riffId("RF64").fmt(48000, 16, 2).data(audio).bytes(), false},
        {"data before fmt", WavBuilder{}.data(audio).fmt(48000, 16, 2).bytes(), false},
        {"no data", WavBuilder{}.fmt(48000, 16, 2).bytes(), false},
        {"no fmt", WavBuilder{}.data(audio).bytes(), false},
        {"not RIFF", WavBuilder{}.riffId("RIFX").fmt(48000, 16, 2).data(audio).bytes(), false},
        {"not WAVE", WavBuilder{}.formType("AVI ").fmt(48000, 16, 2).data(audio).bytes(), false},
        {"extensible tag", WavBuilder{}.fmt(48000, 16, 2, 0xFFFE).data(audio).bytes(), false},
        {"8-bit PCM", WavBuilder{}.fmt(48000, 8, 2).data(audio).bytes(), false},
        {"64-bit float", WavBuilder{}.fmt(48000, 64, 1, 3).data(audio).bytes(), false},
        {"16-bit float", WavBuilder{}.fmt(48000, 16, 2, 3).data(audio).bytes(), false},
        {"24-bit float", WavBuilder{}.fmt(48000, 24, 2, 3).data(std::string(600, '\0')).bytes(), false},
        {"0 channels", WavBuilder{}.fmt(48000, 16, 0).data(audio).bytes(), false},
        {"65 channels", WavBuilder{}.fmt(48000, 16, 65).data(audio).bytes(), false},
        {"ends inside fmt", WavBuilder{}.fmt(48000, 16, 2).bytes().substr(0, 30), false},
        {"empty file", std::string(), false},
    };
    TempDir dir;
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.wav");
        ASSERT_TRUE(WavBuilder::writeFile(path, c.bytes));
        // A fresh reader per row keeps format fields of an accepted file from leaking into the
        // zero checks of a refused one.
        WavFileReader reader;
        // A mismatch here ends the whole test, because the checks below depend on which way open()
        // went. The trace above names the row.
        ASSERT_EQ(reader.open(path), c.opens);
        EXPECT_EQ(reader.isOpen, c.opens);
        // After a refused open the reader must act as an empty one: zero format fields, already at
        // its end, and reads that return 0 and not an error value.
        if (!c.opens) {
            EXPECT_EQ(reader.totalFrames, 0);
            EXPECT_EQ(reader.channels, 0);
            EXPECT_TRUE(reader.isAtEnd());
            float dst[8];
            EXPECT_EQ(reader.readFrames(dst, 1, 2), 0);
            continue;
        }
        EXPECT_EQ(reader.sampleRate, c.rate);
        EXPECT_EQ(reader.channels, c.channels);
        EXPECT_EQ(reader.bitsPerSample, c.bits);
        EXPECT_EQ(reader.formatTag, c.tag);
        EXPECT_EQ(reader.totalFrames, c.frames);
        EXPECT_EQ(reader.isRF64, c.rf64);
        // The data chunk's payload is the file's last part (no pad here
        // unless the size is odd).
        const std::string& b = c.bytes;
        // dataOffset() is the position of the first sample byte, so the chunk id sits 8 bytes
        // earlier, before the 4-byte size. This holds wherever the chunk lies, including after the
        // bext and iXML chunks.
        EXPECT_EQ(b.substr(size_t(reader.dataOffset()) - 8, 4), "data");
    }
}

TEST(WavFileReaderHeader, MissingFileAndCloseResetFormat)
{
    TempDir dir;
    WavFileReader reader;
    // The same reader is used again below, so a failed open must leave it able to open another
    // file.
    EXPECT_FALSE(reader.open(dir.file("absent.wav")));
    const std::string path = dir.file("a.wav");
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 16, 2).frames(96000).writeTo(path));
    ASSERT_TRUE(reader.open(path));
    // 96000 frames at 48000 per second. The data offset of 44 is 12 bytes of RIFF header, 24 of
    // fmt chunk and 8 of data chunk header.
    EXPECT_DOUBLE_EQ(reader.getDuration(), 2.0);
    EXPECT_EQ(reader.dataOffset(), 44);
    reader.close();
    EXPECT_EQ(reader.dataOffset(), 0);
    EXPECT_FALSE(reader.isOpen);
    EXPECT_EQ(reader.sampleRate, 0u);
    EXPECT_EQ(reader.totalFrames, 0);
    EXPECT_DOUBLE_EQ(reader.getDuration(), 0.0);
    reader.close(); // again, on a closed reader
}

// Integer samples are divided by 2 to the power of bits - 1, so the minimum gives exactly -1 and
// the 16-bit and 24-bit maxima stay just below 1. Comparisons are exact, with no tolerance.
TEST(WavFileReaderConversion, IntegerAndFloatSamples)
{
    struct Case {
        const char* name;
        int bits;
        int tag;
        std::string sample;
        float expected;
    };
    const float maxFloat = std::numeric_limits<float>::max();
    std::string floatBytesMax(4, '\0');
    std::memcpy(floatBytesMax.data(), &maxFloat, 4);
    // Bytes are in little-endian order: 00 80 is 0x8000, or -32768. The explicit lengths keep the
    // zero bytes, at which a plain C string would end. For the 32-bit maximum, 2147483647 has no
    // exact float and rounds to 2147483648, so the expected value is 1.0. The largest float must
    // come through without clamping or scaling.
    const std::vector<Case> cases = {
        {"16 min", 16, 1, std::string("\x00\x80", 2), -1.0f},
        {"16 max", 16, 1, std::string("\xff\x7f", 2), 32767.0f / 32768.0f},
        {"16 one", 16, 1, std::string("\x01\x00", 2), 1.0f / 32768.0f},
        {"24 min", 24, 1, std::string("\x00\x00\x80", 3), -1.0f},
        {"24 max", 24, 1, std::string("\xff\xff\x7f", 3), 8388607.0f / 8388608.0f},
        {"24 minus one", 24, 1, std::string("\xff\xff\xff", 3), -1.0f / 8388608.0f},
        {"32 min", 32, 1, std::string("\x00\x00\x00\x80", 4), -1.0f},
        {"32 max", 32, 1, std::string("\xff\xff\xff\x7f", 4), 2147483647.0f / 2147483648.0f},
        {"float unchanged", 32, 3, floatBytesMax, maxFloat},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("s.wav");
        ASSERT_TRUE(WavBuilder{}.fmt(48000, uint16_t(c.bits), 1, uint16_t(c.tag)).data(c.sample).writeTo(path));
        WavFileReader reader;
        ASSERT_TRUE(reader.open(path));
        // A start value that no row expects, so a read that reports one frame without writing it
        // fails.
        float v = 99.0f;
        ASSERT_EQ(reader.readFrames(&v, 1, 1), 1);
        EXPECT_EQ(v, c.expected);
        // The single-sample conversion gets just a pointer; width and tag come from the file the
        // reader has open, so it has to be called while that file is open.
        EXPECT_EQ(reader.convertSampleToFloat(reinterpret_cast<const unsigned char*>(c.sample.data())), c.expected);
    }
}

TEST(WavFileReaderSync, ReadsChannelsPositionsAndEnd)
{
    TempDir dir;
    const std::string path = dir.file("three.wav");
    // Channel c of frame f holds f + c / 4, exactly.
    ASSERT_TRUE(writeFloatWav(path, 1000, 3, 2500, [](int64_t f, int c) { return float(f) + float(c) * 0.25f; }));
    WavFileReader reader;
    ASSERT_TRUE(reader.open(path));

    // dstChannels outside 1..channels means all channels.
    for (int asked : {0, -2, 4, 3}) {
        SCOPED_TRACE(asked);
        // Reads move the position, so each pass goes back to frame 10. With all 3 channels
        // delivered, dst[2] is channel 2 of frame 10 and dst[3] starts frame 11.
        reader.setPosition(10);
        float dst[6];
        ASSERT_EQ(reader.readFrames(dst, 2, asked), 2);
        EXPECT_EQ(dst[0], 10.0f);
        EXPECT_EQ(dst[2], 10.5f);
        EXPECT_EQ(dst[3], 11.0f);
    }
    // Asking for 2 of 3 channels drops the third and packs the rest, so frame 8 starts at index 2
    // and not at 3.
    reader.setPosition(7);
    float two[4];
    ASSERT_EQ(reader.readFrames(two, 2, 2), 2);
    EXPECT_EQ(two[1], 7.25f);
    EXPECT_EQ(two[2], 8.0f);

    // Blocks larger than the first buffer, through to the end.
    reader.setPosition(0);
    std::vector<float> block(3 * 8192);
    int64_t total = 0;
    bool ordered = true;
    while (!reader.isAtEnd()) {
        const int got = reader.readFrames(block.data(), 8192, 3);
        // Besides checking the count, this stops the loop from running forever if a read returns 0
        // before the end is reached.
        ASSERT_GT(got, 0);
        for (int i = 0; i < got; ++i)
            ordered = ordered && block[size_t(3 * i)] == float(total + i);
        total += got;
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(total, 2500);
    EXPECT_EQ(reader.readFrames(block.data(), 10, 3), 0);
    EXPECT_EQ(reader.readFrames(block.data(), 0, 3), 0);

    // At 1000 frames per second, 1.5 s is frame 1500. Negative times and NaN go to the start; each
    // is tried from a later position, so a seek that did nothing would show.
    reader.seekSeconds(-1.0);
    EXPECT_FALSE(reader.isAtEnd());
    ASSERT_EQ(reader.readFrames(block.data(), 1, 1), 1);
    EXPECT_EQ(block[0], 0.0f);
    reader.seekSeconds(1.5);
    ASSERT_EQ(reader.readFrames(block.data(), 1, 1), 1);
    EXPECT_EQ(block[0], 1500.0f);
    reader.seekSeconds(std::nan(""));
    ASSERT_EQ(reader.readFrames(block.data(), 1, 1), 1);
    EXPECT_EQ(block[0], 0.0f);
    // The file lasts 2.5 s. The two larger values give frame numbers that no int64_t can hold, so
    // the limit has to be applied before the conversion to an integer.
    for (double past : {3.0, 1e300, std::numeric_limits<double>::infinity()}) {
        reader.seekSeconds(past);
        EXPECT_TRUE(reader.isAtEnd());
        EXPECT_EQ(reader.readFrames(block.data(), 10, 3), 0);
    }
    reader.setPosition(-5);
    EXPECT_EQ(reader.currentFrame(), 0);
}

TEST(WavFileReaderSync, DataChunkClaimingMoreThanTheFileDeliversWholeFramesOnly)
{
    TempDir dir;
    const std::string path = dir.file("short.wav");
    // 10 frames and half of an eleventh, while the chunk claims 100 frames.
    std::string audio = floatBytes(2, 10, [](int64_t f, int) { return float(f); }) + std::string(4, '\0');
    // A frame is 8 bytes, so the claimed 800 bytes mean 100 frames while 84 bytes are there.
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).data(audio).declaredSize(800).noPad().writeTo(path));
    WavFileReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.totalFrames, 100);
    std::vector<float> dst(200);
    EXPECT_EQ(reader.readFrames(dst.data(), 100, 2), 10);
    // Index 18 is the left sample of the tenth frame, the last complete one.
    EXPECT_EQ(dst[18], 9.0f);
    EXPECT_EQ(reader.readFrames(dst.data(), 100, 2), 0);
    EXPECT_EQ(reader.currentFrame(), 10);
    // The end is judged by the claimed 100 frames, while the position advances by the 10
    // delivered. A loop that waits for isAtEnd() on such a file must therefore also stop when a
    // read returns 0.
    EXPECT_FALSE(reader.isAtEnd());
}

TEST(WavFileReaderConversion, BlockReadsMatchSampleBySampleForEveryFormat)
{
    // Odd frame and channel counts, so the fast block paths meet their tails;
    // values sweep the whole range including both extremes.
    struct Format {
        int bits;
        int tag;
    };
    const Format formats[] = {{16, 1}, {24, 1}, {32, 1}, {32, 3}};
    TempDir dir;
    for (const Format& fmt : formats) {
        SCOPED_TRACE(testing::Message() << fmt.bits << " bits, tag " << fmt.tag);
        const int channels = 3;
        const int frames = 1237;
        const int bytes = fmt.bits / 8;
        std::string audio;
        uint32_t x = 12345;
        for (int i = 0; i < frames * channels; ++i) {
            // Unsigned arithmetic wraps by definition, and the fixed start value gives the same
            // samples on each run.
            x = x * 1664525u + 1013904223u;
            uint32_t v = x;
            if (i == 5)
                v = 0x80000000u; // most negative at any width (top bytes)
            if (i == 6)
                v = 0x7FFFFFFFu;
            if (fmt.tag == 3) {
                // Scales to -1..1 and puts the float's bit pattern back into v, so the byte loop
                // below serves both sample kinds.
                const float f = float(int32_t(v)) / 2147483648.0f;
                std::memcpy(&v, &f, 4);
            } else {
                // Keeps the top bits, so the sign survives: 0x80000000 becomes 0x8000 at 16 bits
                // and 0x800000 at 24.
                v >>= 32 - fmt.bits;
            }
            for (int b = 0; b < bytes; ++b)
                audio.push_back(char((v >> (8 * b)) & 0xFF));
        }
        const std::string path = dir.file("block.wav");
        ASSERT_TRUE(WavBuilder{}.fmt(48000, uint16_t(fmt.bits), channels, uint16_t(fmt.tag)).data(audio).writeTo(path));
        WavFileReader reader;
        ASSERT_TRUE(reader.open(path));
        const auto* raw = reinterpret_cast<const unsigned char*>(audio.data());
        // With 2 of 3 channels the source still advances by 3 samples per frame while the output
        // advances by 2, which the two index formulas below reflect.
        for (int asked : {channels, 2}) {
            SCOPED_TRACE(asked);
            reader.setPosition(0);
            std::vector<float> out(size_t(frames) * size_t(asked));
            ASSERT_EQ(reader.readFrames(out.data(), frames, asked), frames);
            // Mismatches are counted and checked once, which avoids thousands of separate failure
            // messages.
            int wrong = 0;
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < asked; ++c)
                    wrong += out[size_t(f * asked + c)]
                             != reader.convertSampleToFloat(raw + size_t((f * channels + c) * bytes));
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(WavFileReaderSeek, Ds64ClaimingAlmostTwoToThe64BytesSeeksAndReadsSafely)
{
    // Every frame-to-byte step meets frame counts near 2^62 here; a seek
    // beyond what the file holds lands at its end, and reads there give
    // nothing.
    struct Case {
        uint64_t claim;
        uint16_t bits;
        uint16_t channels;
        uint16_t tag;
    };
    // The claims give 2^62, 2^63 - 1, 2^60 and about 2^61 frames. These counts fit in int64_t, but
    // multiplying them back into bytes does not.
    const Case cases[] = {
        {uint64_t{1} << 63, 16, 1, 1},
        {~uint64_t{0}, 16, 1, 1},
        {uint64_t{1} << 63, 32, 2, 3},
        {~uint64_t{0}, 24, 3, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.claim << ", " << c.bits << " bits x " << c.channels);
        const int64_t held = 300;
        std::string bytes = WavBuilder{}.rf64().fmt(48000, c.bits, c.channels, c.tag)
                                .data(std::string(size_t(held) * c.channels * (c.bits / 8u), '\x11'))
                                .bytes();
        // Byte 28 follows the 12-byte header, the 8-byte ds64 chunk header and the 8-byte RIFF
        // size. The image is patched after building, so the file still holds just 300 frames.
        std::memcpy(bytes.data() + 28, &c.claim, 8); // ds64 data size
        const std::string path = dir.file("huge.wav");
        ASSERT_TRUE(WavBuilder::writeFile(path, bytes));

        for (bool prefetch : {false, true}) {
            SCOPED_TRACE(prefetch ? "prefetching" : "synchronous");
            WavFileReader reader;
            ASSERT_TRUE(reader.open(path));
            EXPECT_EQ(uint64_t(reader.totalFrames), c.claim / (uint64_t(c.bits / 8) * c.channels));
            if (prefetch) {
                ASSERT_TRUE(reader.startPrefetch(c.channels));
            }
            std::vector<float> block(size_t(c.channels) * 512);
            // While prefetching, a 0 may only mean that data has not arrived yet. Retrying for 50
            // ms gives frames that should not exist time to appear before 0 is accepted.
            auto readSome = [&] {
                int got = 0;
                waitFor([&] { return (got = reader.readFrames(block.data(), 512, c.channels)) > 0; },
                        prefetch ? std::chrono::milliseconds(50) : std::chrono::milliseconds(0));
                return got;
            };
            const int64_t total = reader.totalFrames;
            // These cover the claimed end, positions inside the claim but beyond the file, and a
            // frame past the claim. 301 lies just beyond the 300 frames held.
            for (int64_t frame : {total, total - 1, total / 2, held + 1, std::numeric_limits<int64_t>::max()}) {
                SCOPED_TRACE(frame);
                reader.setPosition(frame);
                EXPECT_EQ(readSome(), 0);
            }
            // 1e14 s is 4.8e18 frames, which fits in int64_t but exceeds the claim in all cases
            // but the second. There the total is 2^63 - 1, which rounds up to 2^63 as a double,
            // one more than int64_t can hold.
            for (double seconds : {1e300, 1e14, double(total) / 48000.0}) {
                reader.seekSeconds(seconds);
                EXPECT_EQ(readSome(), 0);
            }
            // And back at the start the frames the file holds are all there.
            reader.setPosition(0);
            int64_t delivered = 0;
            // Prefetched frames may come in several pieces, so they are added up until 300 have
            // arrived or 5 s have passed. The equality check afterwards also catches a surplus.
            waitFor([&] {
                delivered += reader.readFrames(block.data(), 512, c.channels);
                return delivered >= held;
            }, std::chrono::milliseconds(5000));
            EXPECT_EQ(delivered, held);
        }
    }
}
