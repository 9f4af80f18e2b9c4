// The prefetch ring under its real producer thread: a consumer checks the
// frame sequence while another thread seeks.

#include "WavFileReader.h"

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PlaybackFixtures.h"
#include "TempDir.h"

using namespace PlaybackFixtures;
using namespace std::chrono_literals;

namespace {

// Channel 0 of frame f holds f, channel 1 holds -f: every delivered frame
// names its own position.
constexpr int64_t kFrames = 200000;

// Gives each test an open stereo file that counts its frames. Prefetching is left to the test,
// which may seek first or choose how many channels the ring holds.
class PrefetchRingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("count.wav");
        // Frame numbers stay below 2^24, so each one is exact as a float and can be compared with
        // ==.
        ASSERT_TRUE(writeFloatWav(path, 48000, 2, kFrames, [](int64_t f, int c) { return c == 0 ? float(f) : -float(f); }));
        ASSERT_TRUE(reader.open(path));
    }

    // Reads until `frames` arrive or the time limit passes.
    std::vector<float> readSome(int frames, std::chrono::milliseconds limit = 2000ms)
    {
        std::vector<float> out;
        std::vector<float> block(2 * 256);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (int(out.size() / 2) < frames && std::chrono::steady_clock::now() < end) {
            // Asking only for what is still missing keeps the result from exceeding `frames`; a
            // shorter result means the time limit passed.
            const int want = std::min(256, frames - int(out.size() / 2));
            const int got = reader.readFrames(block.data(), want, 2);
            // With prefetch running, zero frames can simply mean that the producer has not caught
            // up, so wait and retry instead of stopping.
            if (got == 0)
                std::this_thread::sleep_for(1ms);
            out.insert(out.end(), block.begin(), block.begin() + 2 * got);
        }
        return out;
    }

    // Members are destroyed in reverse order, so the reader goes before the directory that holds
    // its file.
    TempDir dir;
    std::string path;
    WavFileReader reader;
};

} // namespace

TEST_F(PrefetchRingTest, DeliversEveryFrameInOrderToTheEnd)
{
    ASSERT_TRUE(reader.startPrefetch(2));
    EXPECT_FALSE(reader.startPrefetch(2)); // already running
    std::mt19937 rng(7);
    // The upper bound matches the 700 stereo frames that `block` can hold. The seed is fixed, so
    // the requested sizes repeat from run to run.
    std::uniform_int_distribution<int> size(1, 700);
    std::vector<float> block(2 * 700);
    int64_t next = 0;
    bool ordered = true;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (next < kFrames && std::chrono::steady_clock::now() < end) {
        const int got = reader.readFrames(block.data(), size(rng), 2);
        for (int i = 0; i < got; ++i) {
            ordered = ordered && block[size_t(2 * i)] == float(next) && block[size_t(2 * i + 1)] == -float(next);
            ++next;
        }
        // The position counts frames delivered to the consumer, not how far the producer has read
        // ahead.
        EXPECT_EQ(reader.currentFrame(), next);
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(next, kFrames);
    EXPECT_TRUE(reader.isAtEnd());
    EXPECT_EQ(reader.readFrames(block.data(), 10, 2), 0);
}

TEST_F(PrefetchRingTest, SeeksFromAnotherThreadNeverDeliverStaleFrames)
{
    ASSERT_TRUE(reader.startPrefetch(2));
    std::atomic<bool> stop{false};
    // Every target the seeking thread may use, known to the consumer up front.
    std::vector<int64_t> targets;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int64_t> where(0, kFrames - 1);
    for (int i = 0; i < 120; ++i)
        targets.push_back(where(rng));
    const std::set<int64_t> allowed(targets.begin(), targets.end());

    // This thread only seeks and the test's own thread only reads, so seeks land at arbitrary
    // points between and during reads.
    std::thread seeker([&] {
        for (int64_t t : targets) {
            if (stop.load())
                break;
            reader.setPosition(t);
            // Some seeks come faster than the producer's 5 ms pass and collapse,
            // most are taken.
            std::this_thread::sleep_for(std::chrono::microseconds(1000 + t % 10000));
        }
        stop.store(true);
    });

    std::vector<float> block(2 * 256);
    int64_t expected = 0;
    int jumps = 0;
    bool consistent = true;
    while (!stop.load()) {
        const int got = reader.readFrames(block.data(), 256, 2);
        for (int i = 0; i < got; ++i) {
            const float f = block[size_t(2 * i)];
            // Both channels must name the same frame; a mismatch would mean a frame put together
            // from two positions.
            consistent = consistent && block[size_t(2 * i + 1)] == -f;
            // After a jump the count goes on from the new frame. If 501 is expected and 90000
            // arrives, 90000 must be a target, and the next frame must be 90001 or another target.
            if (f != float(expected)) {
                // A jump lands only on a requested target.
                consistent = consistent && allowed.count(int64_t(f)) == 1;
                ++jumps;
            }
            expected = int64_t(f) + 1;
        }
        if (got == 0)
            std::this_thread::yield();
    }
    // Joined before any check: the thread uses locals by reference, and destroying a joinable
    // std::thread ends the program.
    seeker.join();
    EXPECT_TRUE(consistent);
    // Without seeks taking effect the checks above would pass on plain playback. The bound is far
    // below the 120 targets because collapsed seeks deliver no jump.
    EXPECT_GT(jumps, 20);
}

TEST_F(PrefetchRingTest, WaitingSeekDeliversNothingThenTheNewPosition)
{
    ASSERT_TRUE(reader.startPrefetch(2));
    ASSERT_EQ(readSome(1000).size(), 2000u);
    std::this_thread::sleep_for(20ms); // let the ring fill

    reader.setPosition(150000);
    // The new position is reported at once, before any frame from there has been delivered.
    EXPECT_EQ(reader.currentFrame(), 150000);
    std::vector<float> first = readSome(1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], 150000.0f);

    // Two seeks before the producer's next pass: only the last counts.
    reader.setPosition(5000);
    reader.setPosition(90000);
    first = readSome(3);
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0], 90000.0f);
    // Index 4 is the left sample of the third frame, so the run continues unbroken from the
    // target.
    EXPECT_EQ(first[4], 90002.0f);

    // The file lasts 200000 / 48000, about 4.2 seconds. A target past it is held to the end, and a
    // negative one to frame 0.
    reader.seekSeconds(100.0); // past the end
    EXPECT_TRUE(reader.isAtEnd());
    EXPECT_TRUE(readSome(1, 50ms).empty());
    reader.seekSeconds(-3.0);
    first = readSome(1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], 0.0f);
}

TEST_F(PrefetchRingTest, SynchronousSeekCarriesOverAndFewerRingChannelsReadAsZero)
{
    // Seeking before the start must set where the producer begins; otherwise the first frame would
    // be 0.
    reader.setPosition(4242);
    ASSERT_TRUE(reader.startPrefetch(1));
    std::vector<float> out = readSome(2);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 4242.0f);
    EXPECT_EQ(out[1], 0.0f); // the ring holds channel 0 only
    EXPECT_EQ(out[2], 4243.0f);
    EXPECT_EQ(out[3], 0.0f);

    // Closing stops the thread; reopening needs a new start.
    reader.close();
    ASSERT_TRUE(reader.open(path));
    float v[2];
    // A single call must yield its frame, with no retry as in readSome, because no prefetch thread
    // is running now.
    ASSERT_EQ(reader.readFrames(v, 1, 2), 1);
    EXPECT_EQ(v[0], 0.0f);
}

TEST(PrefetchRingTruncated, DataChunkClaimingMoreStopsAtTheLastWholeFrame)
{
    TempDir dir;
    const std::string path = dir.file("cut.wav");
    const int64_t real = 10000;
    std::string audio = floatBytes(2, real, [](int64_t f, int) { return float(f); });
    // A frame takes 8 bytes, so the header claims 50000 frames where only 10000 are present.
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 32, 2, 3).data(audio).declaredSize(uint32_t(8 * 50000)).writeTo(path));
    WavFileReader reader;
    ASSERT_TRUE(reader.open(path));
    ASSERT_TRUE(reader.startPrefetch(2));
    std::vector<float> block(2 * 512);
    int64_t got = 0;
    bool ordered = true;
    // The condition does the reading itself: each poll takes up to 512 frames, so at least 20
    // polls are needed for all 10000.
    ASSERT_TRUE(waitFor([&] {
        const int n = reader.readFrames(block.data(), 512, 2);
        for (int i = 0; i < n; ++i)
            ordered = ordered && block[size_t(2 * i)] == float(got++);
        return got >= real;
    }, 5000ms));
    EXPECT_TRUE(ordered);
    // Leaves the producer time to queue anything past the real data, which the next read would
    // then expose.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(reader.readFrames(block.data(), 512, 2), 0);
    // Nothing more is delivered, yet isAtEnd stays false, so a caller cannot rely on it alone to
    // notice that a cut file has run out.
    EXPECT_FALSE(reader.isAtEnd());
}
