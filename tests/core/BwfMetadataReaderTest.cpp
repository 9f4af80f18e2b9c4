/*
 * Checks BwfMetadataReader against WAV files that are built in memory, written to a temporary
 * folder and read back as a record. The order of the WavBuilder calls is the order of the chunks
 * in the file, and noPad and declaredSize act on the chunk added just before them, so expected
 * offsets and durations can be worked out from the call chain. Most tests go through readBytes;
 * those that need a folder, a sparse file or a bare stream set these up themselves. One
 * distinction runs through the checks: an empty umid means that no bext chunk was found, while 128
 * zeros mean that one was found without a UMID in it.
 */
#include "BwfMetadataReader.h"

#include "MetadataCompare.h"
#include "TempDir.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

// The checks in here are EXPECT and not ASSERT because a fatal assertion can return only from a
// function without a return value. If the write fails, the read still runs and the caller's checks
// fail as well. Pass a name when the test looks at the filename; otherwise it is take.wav.
BwfMetadata readBytes(const std::string& bytes, const std::string& name = "take.wav")
{
    TempDir dir;
    const std::string path = dir.file(name);
    EXPECT_TRUE(WavBuilder::writeFile(path, bytes));
    return BwfMetadataReader::readMetadata(path);
}

// Every field at its not-given value, apart from the two that name the file.
void expectOnlyFileFields(const BwfMetadata& m, const std::string& filename, uint64_t fileSize)
{
    // isRF64 is left to the caller, because a file that is refused can still have it set, as the
    // RF64 file with an AVI form shows.
    EXPECT_EQ(m.filename, filename);
    EXPECT_EQ(m.fileSize, fileSize);
    EXPECT_EQ(m.sampleRate, 0u);
    EXPECT_EQ(m.channels, 0u);
    EXPECT_EQ(m.bitsPerSample, 0u);
    EXPECT_EQ(m.timeReference, 0u);
    EXPECT_EQ(m.tcSampleRate, 0u);
    EXPECT_EQ(m.frameRate, 0.0);
    EXPECT_FALSE(m.dropFrame);
    EXPECT_TRUE(m.description.empty());
    EXPECT_TRUE(m.originator.empty());
    EXPECT_TRUE(m.originationDate.empty());
    EXPECT_TRUE(m.originationTime.empty());
    EXPECT_EQ(m.bextVersion, 0u);
    EXPECT_TRUE(m.umid.empty());
    EXPECT_TRUE(m.codingHistory.empty());
    EXPECT_TRUE(m.scene.empty());
    EXPECT_TRUE(m.tracks.empty());
    EXPECT_EQ(m.duration, 0.0);
}

// The coding history is 20 bytes long, so a bext chunk made from this has 602 + 20 = 622 bytes.
// The umid is left unset and reads back as 64 zero bytes, which is 128 hex digits. Tests that
// count offsets or sizes rely on these lengths.
BextFields sampleBext()
{
    BextFields b;
    b.description = "sSCENE=12\r\nsTAKE=3\r\n";
    b.originator = "Recorder";
    b.originatorReference = "REF123";
    b.originationDate = "2024-05-06";
    b.originationTime = "07:08:09";
    b.timeReference = 172'800'000; // 01:00:00:00 at 48 kHz
    b.version = 2;
    b.codingHistory = "A=PCM,F=48000,W=24\r\n";
    return b;
}

// A frame is 2 channels of 3 bytes, so 480 frames are 2880 bytes of audio, or 0.01 s at 48 kHz.
// The audio comes last, so a short prefix of the result cuts into the header chunks.
std::string sampleFile()
{
    return WavBuilder{}.fmt(48000, 24, 2).bext(sampleBext()).frames(480).bytes();
}

// Writes `head`, a hole up to holeEnd, then `tail`: a large file that takes
// almost no disk because the audio region is never written.
bool writeSparse(const std::string& path, const std::string& head, uint64_t holeEnd, const std::string& tail)
{
    // holeEnd must not be less than the size of head, since resize_file would then cut head off
    // instead of growing the file.
    if (!WavBuilder::writeFile(path, head))
        return false;
    std::error_code ec;
    std::filesystem::resize_file(path, holeEnd, ec);
    if (ec)
        return false;
    // Append mode keeps what is already there and puts tail exactly at holeEnd, the end of the
    // resized file. Without it, opening for output would truncate the file and lose both head and
    // hole.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    return static_cast<bool>(out);
}

// The size goes out low byte first: a payload of 622 bytes (0x26E) gives 6E 02 00 00. No pad byte
// is added, so a payload of odd length must not be followed by another chunk.
std::string chunkBytes(const std::string& id, const std::string& payload)
{
    std::string out = id;
    const uint32_t n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return out + payload;
}

} // namespace

// The plain case that the other tests vary: each value given to the builder comes back unchanged,
// with the line ends in the description and the coding history kept. The duration is 2880 bytes /
// 6 bytes a frame / 48000 = 0.01 s.
TEST(BwfMetadataReader, ReadsFormatBextAndNameOfAGoodFile)
{
    const std::string bytes = sampleFile();
    const BwfMetadata m = readBytes(bytes, "A001.WAV");
    EXPECT_EQ(m.filename, "A001.WAV");
    EXPECT_EQ(m.fileSize, bytes.size());
    EXPECT_FALSE(m.isRF64);
    EXPECT_EQ(m.sampleRate, 48000u);
    EXPECT_EQ(m.channels, 2u);
    EXPECT_EQ(m.bitsPerSample, 24u);
    EXPECT_DOUBLE_EQ(m.duration, 0.01);
    EXPECT_EQ(m.description, "sSCENE=12\r\nsTAKE=3\r\n");
    EXPECT_EQ(m.originator, "Recorder");
    EXPECT_EQ(m.originatorReference, "REF123");
    EXPECT_EQ(m.originationDate, "2024-05-06");
    EXPECT_EQ(m.originationTime, "07:08:09");
    EXPECT_EQ(m.timeReference, 172'800'000u);
    EXPECT_EQ(m.bextVersion, 2u);
    EXPECT_EQ(m.umid, std::string(128, '0')); // all-zero UMID is still a UMID
    EXPECT_EQ(m.codingHistory, "A=PCM,F=48000,W=24\r\n");
}

// readMetadata shares one windowed stream between its steps; the record must
// be the one that three separate reads, or a plain file stream, give.
TEST(BwfMetadataReader, SharedStreamGivesTheRecordOfThreeSeparateSteps)
{
    // The 40,000 blanks put the track list far from the start of the text, so its name is found
    // only if the whole chunk is read and not just its beginning.
    const std::string bigXml = "<BWFXML><SCENE>big</SCENE>" + std::string(40000, ' ')
        + "<TRACK_LIST><TRACK><NAME>far</NAME></TRACK></TRACK_LIST></BWFXML>";
    BextFields longHistory = sampleBext();
    longHistory.codingHistory = std::string(70000, 'h');
    // Besides ordinary files the list holds awkward ones: a bext of 622 bytes that declares 300, a
    // file cut 10 bytes into its 16-byte fmt chunk, and an iXML chunk that claims almost 4 GiB.
    // Equal results are what counts here, not particular values, so a new file can be added
    // without working out its record.
    const std::string files[] = {
        sampleFile(),
        WavBuilder{}.rf64().fmt(48000, 24, 8).bext(sampleBext()).ixml("<BWFXML><SCENE>1</SCENE></BWFXML>").frames(10).bytes(),
        WavBuilder{}.chunk("JUNK", "xyz").fmt(44100, 16, 1).data("ab").bext(sampleBext()).declaredSize(300).bytes(),
        WavBuilder{}.fmt(48000, 24, 2).bytes().substr(0, 30),
        // Chunks larger than the stream's window, and chunks beyond it.
        WavBuilder{}.chunk("JUNK", std::string(20001, 'j')).fmt(48000, 24, 2).bext(longHistory).ixml(bigXml).frames(3000).bytes(),
        WavBuilder{}.bext(sampleBext()).frames(30000).fmt(48000, 24, 2).ixml(bigXml, 70000, '\0').bytes(),
        WavBuilder{}.fmt(48000, 24, 2).ixml(bigXml).declaredSize(0xFFFFFFF0u).bytes(),
    };
    for (size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(i);
        TempDir dir;
        const std::string path = dir.file("x.wav");
        ASSERT_TRUE(WavBuilder::writeFile(path, files[i]));
        const BwfMetadata shared = BwfMetadataReader::readMetadata(path);
        // Each of these calls gets the path and so finds its chunks independently of the others.
        // The order is kept the same as below, since the steps fill one record and a later one may
        // build on what an earlier one stored.
        BwfMetadata steps;
        BwfMetadataReader::readFileInfo(path, steps);
        BwfMetadataReader::readBextChunk(path, steps);
        BwfMetadataReader::readIxmlChunk(path, steps);
        expectSameRecord(shared, steps);

        BwfMetadata plain;
        // One stream now serves the three calls in turn, so each must cope with the position and
        // the failed or end-of-file state that the one before left behind. A bare stream also has
        // no path to take a file name from.
        std::ifstream in(path, std::ios::binary);
        BwfMetadataReader::readFileInfo(in, plain);
        BwfMetadataReader::readBextChunk(in, plain);
        BwfMetadataReader::readIxmlChunk(in, plain);
        expectSameRecord(shared, plain, false);
    }
}

TEST(BwfMetadataReader, UnreadableOrForeignFilesKeepDefaults)
{
    const std::string good = sampleFile();
    struct Case {
        const char* label;
        std::string bytes;
        bool isRF64;
    };
    // A refused file still reports its size. The RF64 flag follows the first four bytes, so it is
    // set even though the AVI form then stops the reading, and the fmt chunk in that file is not
    // used. A prefix of 12 bytes is a complete header with no chunk after it.
    const Case cases[] = {
        {"empty file", "", false},
        {"shorter than a header", good.substr(0, 7), false},
        {"RIFX byte order", WavBuilder{}.riffId("RIFX").fmt(48000, 24, 2).bext(sampleBext()).bytes(), false},
        {"RIFF but AVI form", WavBuilder{}.formType("AVI ").fmt(48000, 24, 2).bext(sampleBext()).bytes(), false},
        {"RF64 but not WAVE", WavBuilder{}.rf64().formType("AVI ").fmt(48000, 24, 2).bytes(), true},
        {"header only", good.substr(0, 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BwfMetadata m = readBytes(c.bytes);
        expectOnlyFileFields(m, "take.wav", c.bytes.size());
        EXPECT_EQ(m.isRF64, c.isRF64);
    }
}

TEST(BwfMetadataReader, MissingPathOrFolderYieldsOnlyTheName)
{
    TempDir dir;
    {
        SCOPED_TRACE("deleted file");
        const std::string path = dir.file("gone.wav");
        ASSERT_TRUE(WavBuilder::writeFile(path, sampleFile()));
        std::filesystem::remove(path);
        // The name comes from the path alone, so it is there although nothing could be opened; the
        // size falls back to 0 instead of raising an error. The folder below must give the same
        // result.
        expectOnlyFileFields(BwfMetadataReader::readMetadata(path), "gone.wav", 0);
    }
    {
        SCOPED_TRACE("folder named like a take");
        const std::string path = dir.file("folder.wav");
        std::filesystem::create_directory(path);
        expectOnlyFileFields(BwfMetadataReader::readMetadata(path), "folder.wav", 0);
    }
}

TEST(BwfMetadataReader, DurationFollowsDataSizeAndFrameWidth)
{
    struct Case {
        const char* label;
        uint32_t rate;
        uint16_t bits;
        uint16_t channels;
        uint32_t dataBytes;
        double duration;
    };
    // Bytes per sample is bits / 8 in whole numbers. 12 bits give 1 byte, so stereo frames are 2
    // bytes and 96,000 bytes are 48,000 frames, 1 s. 4 bits give 0, and with no frame width there
    // is no division and the duration stays 0. 48000 * 6 + 5 bytes hold 48,000 whole frames, and
    // the 5 bytes left over are ignored.
    const Case cases[] = {
        {"16-bit stereo, 1,920,000 bytes", 48000, 16, 2, 1'920'000, 10.0},
        {"12-bit counts one byte per sample", 48000, 12, 2, 96'000, 1.0},
        {"4-bit gives no frame width", 48000, 4, 2, 96'000, 0.0},
        {"partial last frame is dropped", 48000, 24, 2, 48000 * 6 + 5, 1.0},
        {"zero sample rate", 0, 24, 2, 600, 0.0},
        {"zero channels", 48000, 24, 0, 600, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BwfMetadata m = readBytes(WavBuilder{}.fmt(c.rate, c.bits, c.channels).data(std::string(c.dataBytes, '\0')).bytes());
        // The stored format values are reported as they are, zeros included, even when no duration
        // can be derived from them.
        EXPECT_EQ(m.sampleRate, c.rate);
        EXPECT_EQ(m.bitsPerSample, c.bits);
        EXPECT_EQ(m.channels, c.channels);
        EXPECT_DOUBLE_EQ(m.duration, c.duration);
    }
}

// A file cut short (a card pulled while copying) is as long as the whole
// frames it holds, not as long as its header claims.
TEST(BwfMetadataReader, DurationCountsTheFramesACutShortFileHolds)
{
    // 1 s of 24-bit stereo at 48 kHz: 6 bytes a frame.
    const std::string riff = WavBuilder{}.fmt(48000, 24, 2).bext(sampleBext()).frames(48000).bytes();
    const std::string rf64 = WavBuilder{}.rf64().fmt(48000, 24, 2).bext(sampleBext()).frames(48000).bytes();
    // The offset of the first audio byte. Counting back from the end works because the audio is
    // the last chunk and its 288,000 bytes are an even number, so no pad byte follows.
    const size_t riffAudio = riff.size() - 48000 * 6;
    const size_t rf64Audio = rf64.size() - 48000 * 6;
    struct Case {
        const char* label;
        std::string bytes;
        double duration;
    };
    // Cutting after riffAudio + 28,805 bytes leaves 4800 whole frames and 5 spare bytes, so the
    // result is 4800 / 48000 = 0.1 s, the same as without the spare bytes. The RF64 file holds
    // 14,400 bytes, or 2400 frames, although its ds64 still claims 288,000. In the last case the
    // rest of the file is longer than the audio, so the claimed size must be the limit.
    const Case cases[] = {
        {"whole file", riff, 1.0},
        {"cut after 4,800 frames", riff.substr(0, riffAudio + 4800 * 6), 0.1},
        {"cut inside a frame", riff.substr(0, riffAudio + 4800 * 6 + 5), 0.1},
        {"cut at the start of the audio", riff.substr(0, riffAudio), 0.0},
        {"RF64 cut after 2,400 frames", rf64.substr(0, rf64Audio + 2400 * 6), 0.05},
        // Chunks after the audio are not audio: the claimed size still holds.
        {"chunk after the audio",
         WavBuilder{}.fmt(48000, 24, 2).frames(4800).bext(sampleBext()).bytes(), 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BwfMetadata m = readBytes(c.bytes);
        EXPECT_DOUBLE_EQ(m.duration, c.duration);
        EXPECT_EQ(m.sampleRate, 48000u);
    }
}

TEST(BwfMetadataReader, ChunkWalkCopesWithOrderPadsAndMissingChunks)
{
    {
        SCOPED_TRACE("odd chunk before fmt, with pad byte");
        // Three payload bytes and one pad byte put the fmt header at 12 + 8 + 4 = 24. The walk has
        // to round odd sizes up to get there.
        const BwfMetadata m = readBytes(WavBuilder{}.chunk("JUNK", "abc").fmt(44100, 16, 1).frames(44100).bytes());
        EXPECT_EQ(m.sampleRate, 44100u);
        EXPECT_DOUBLE_EQ(m.duration, 1.0);
    }
    {
        SCOPED_TRACE("odd chunk without its pad byte hides what follows");
        // Here the fmt header starts at 23, but the walk looks at 24 and reads an id that begins
        // with "mt ". The reader does not search for a lost header, so the sample rate stays 0.
        const BwfMetadata m = readBytes(WavBuilder{}.chunk("JUNK", "abc").noPad().fmt(44100, 16, 1).frames(10).bytes());
        EXPECT_EQ(m.sampleRate, 0u);
    }
    {
        SCOPED_TRACE("fmt and bext after the audio");
        // The walk must go on past the audio to reach the other chunks, and the duration has to
        // wait until both the data size and the format are known: 1920 bytes / 4 / 48000 = 0.01 s.
        const BwfMetadata m = readBytes(WavBuilder{}.data(std::string(1920, 'a')).fmt(48000, 16, 2).bext(sampleBext()).bytes());
        EXPECT_EQ(m.sampleRate, 48000u);
        EXPECT_EQ(m.originator, "Recorder");
        EXPECT_DOUBLE_EQ(m.duration, 0.01);
    }
    {
        SCOPED_TRACE("no fmt chunk");
        // Without fmt there is no frame width, so the 100 frames give no duration. The bext chunk
        // is found independently of that and must still be read.
        const BwfMetadata m = readBytes(WavBuilder{}.bext(sampleBext()).frames(100).bytes());
        EXPECT_EQ(m.sampleRate, 0u);
        EXPECT_EQ(m.duration, 0.0);
        EXPECT_EQ(m.originator, "Recorder");
    }
    {
        SCOPED_TRACE("no data chunk");
        const BwfMetadata m = readBytes(WavBuilder{}.fmt(48000, 24, 2).bext(sampleBext()).bytes());
        EXPECT_EQ(m.sampleRate, 48000u);
        EXPECT_EQ(m.duration, 0.0);
    }
    {
        SCOPED_TRACE("chunk size claiming past the end of the file");
        // The JUNK size points beyond the end of the file, so the walk ends there and the bext
        // chunk behind it is not found. The fmt chunk came earlier and keeps its values.
        const BwfMetadata m = readBytes(WavBuilder{}.fmt(48000, 24, 2).chunk("JUNK", "xx").declaredSize(0xFFFFFFF0u).bext(sampleBext()).bytes());
        EXPECT_EQ(m.sampleRate, 48000u);
        EXPECT_TRUE(m.umid.empty());
    }
}

TEST(BwfMetadataReader, Rf64TakesAudioSizeFromDs64)
{
    {
        SCOPED_TRACE("ds64, fmt, bext, iXML before data");
        // The 4800 frames are 28,800 bytes, a size taken from ds64 and not from the data chunk's
        // own 32-bit field. The chunks ahead of the data are found as in a RIFF file.
        const BwfMetadata m = readBytes(WavBuilder{}
                                            .rf64()
                                            .fmt(48000, 24, 2)
                                            .bext(sampleBext())
                                            .ixml("<BWFXML><SCENE>7</SCENE></BWFXML>")
                                            .frames(4800)
                                            .bytes());
        EXPECT_TRUE(m.isRF64);
        EXPECT_DOUBLE_EQ(m.duration, 0.1);
        EXPECT_EQ(m.originator, "Recorder");
        EXPECT_EQ(m.scene, "7");
    }
    {
        SCOPED_TRACE("bext after a placeholder-sized data chunk is out of reach");
        // The chunk walk steps by the 32-bit size in the data header, not by the ds64 one, so it
        // overshoots the file and misses the bext chunk. The duration is still right, because that
        // does use ds64.
        const BwfMetadata m = readBytes(WavBuilder{}.rf64().fmt(48000, 24, 2).frames(4800).bext(sampleBext()).bytes());
        EXPECT_TRUE(m.isRF64);
        EXPECT_DOUBLE_EQ(m.duration, 0.1);
        EXPECT_TRUE(m.umid.empty());
        EXPECT_TRUE(m.originator.empty());
    }
    {
        SCOPED_TRACE("RF64 without ds64 has no duration");
        // riffId changes the first four bytes and nothing else, so there is no ds64 chunk. The
        // reader then reports no duration instead of falling back to the data chunk's own size.
        const BwfMetadata m = readBytes(WavBuilder{}.riffId("RF64").fmt(48000, 24, 2).frames(4800).bytes());
        EXPECT_TRUE(m.isRF64);
        EXPECT_EQ(m.sampleRate, 48000u);
        EXPECT_EQ(m.duration, 0.0);
    }
}

TEST(BwfMetadataReader, LargeRiffFindsChunksAfterTheAudioBelowFourGiB)
{
    constexpr uint64_t kGiB = 1ULL << 30;
    struct Case {
        const char* label;
        uint32_t dataSize;
        bool bextFound;
    };
    // 3 GiB is 3,221,225,472 and still fits in 32 bits. In the second case the header is 44 bytes
    // and the audio ends at 44 + 4,294,967,280 = 4,294,967,324, which is 28 bytes past 4 GiB.
    const Case cases[] = {
        {"3 GiB of audio", static_cast<uint32_t>(3 * kGiB), true},
        // Its data would begin past 4 GiB: a 32-bit position cannot name it.
        {"audio ending past 4 GiB", 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("long.wav");
        const std::string head = WavBuilder{}.fmt(48000, 24, 2).data("").declaredSize(c.dataSize).bytes();
        // The head declares the audio size without holding any audio, and the hole stands in for
        // it. Both sizes are even, so the bext chunk starts where the audio ends, with no pad byte
        // between them.
        ASSERT_TRUE(writeSparse(path, head, head.size() + c.dataSize, chunkBytes("bext", WavBuilder::bextPayload(sampleBext()))));
        const BwfMetadata m = BwfMetadataReader::readMetadata(path);
        // The hole counts as audio that is present, so both files have their full length:
        // 3,221,225,472 / 6 = 536,870,912 frames for the first. The division by 6 is in whole
        // numbers, as partial frames are dropped.
        EXPECT_DOUBLE_EQ(m.duration, static_cast<double>(c.dataSize / 6) / 48000);
        EXPECT_EQ(m.originator, c.bextFound ? "Recorder" : "");
        EXPECT_EQ(m.timeReference, c.bextFound ? 172'800'000u : 0u);
    }
}

TEST(BwfMetadataReader, OriginationTimeNeedsTheClockShape)
{
    struct Case {
        std::string stored;
        std::string expected;
    };
    // The check is on shape: two digits, colon, two digits, colon, two digits. 99:99:99 passes
    // because the values are not range-checked, while a dash, a blank or a NUL in a digit's place
    // empties the whole field. The NUL case needs an explicit length of 8, as the string would
    // otherwise end at the NUL.
    const Case cases[] = {
        {"12:34:56", "12:34:56"},
        {"99:99:99", "99:99:99"},
        {"12-34-56", ""},
        {std::string("12:34:5\0", 8), ""},
        {"12:3 :56", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        BextFields b = sampleBext();
        b.originationTime = c.stored;
        EXPECT_EQ(readBytes(WavBuilder{}.fmt(48000, 24, 2).bext(b).bytes()).originationTime, c.expected);
    }
}

TEST(BwfMetadataReader, TimeReferenceIsTakenOnlyInRange)
{
    struct Case {
        uint64_t stored;
        uint64_t expected;
    };
    // A value above the limit reads as 0 and is not clamped to the limit. 20,000,000,000 itself is
    // accepted, and so is 0xFFFFFFFF, whose low half is all ones; the refused value has the same
    // low half with 4 in the high half.
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {20'000'000'000ULL, 20'000'000'000ULL},
        {0x4FFFFFFFFULL, 0}, // 21,474,836,479: above the limit
        {0xFFFFFFFFULL, 0xFFFFFFFFULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        BextFields b = sampleBext();
        b.timeReference = c.stored;
        EXPECT_EQ(readBytes(WavBuilder{}.fmt(48000, 24, 2).bext(b).bytes()).timeReference, c.expected);
    }
}

TEST(BwfMetadataReader, BextTextsEndAtNulOrFillTheirWidth)
{
    BextFields b = sampleBext();
    // 256 characters fill the field and leave no room for a NUL, so the reader must stop at the
    // width. Reading on to a NUL would add the originator to the description, and likewise the
    // reference to the originator.
    b.description = std::string(256, 'D');
    b.originator = std::string(32, 'O');
    // Unlike the time, the date is passed on as stored, with colons where dashes are usual.
    b.originationDate = "2024:01:01";
    // The length 4 is needed because the text starts with a NUL. Together with the 60 bytes after
    // it this fills the 64-byte field, and each byte becomes two lower-case hex digits: 00 01 AB
    // FF reads as 0001abff.
    b.umid = std::string("\x00\x01\xAB\xFF", 4) + std::string(60, '\x10');
    const BwfMetadata m = readBytes(WavBuilder{}.fmt(48000, 24, 2).bext(b).bytes());
    EXPECT_EQ(m.description, std::string(256, 'D'));
    EXPECT_EQ(m.originator, std::string(32, 'O'));
    EXPECT_EQ(m.originatorReference, "REF123");
    EXPECT_EQ(m.originationDate, "2024:01:01");
    std::string umid = "0001abff";
    for (int i = 0; i < 60; ++i)
        umid += "10";
    EXPECT_EQ(m.umid, umid);
}

TEST(BwfMetadataReader, CodingHistoryRunsToNulChunkEndOrFileEnd)
{
    struct Case {
        const char* label;
        std::string history;                 // bytes after the 602 fixed ones
        std::optional<uint32_t> declared;    // chunk size field, when it lies
        std::string expected;
    };
    const std::string twenty = "A=PCM,F=48000,W=24,M";
    // The text ends at whichever comes first: a NUL, the declared chunk end or the end of the
    // file. 20 + 78 bytes make a chunk of 700 that yields 20 characters. A declared 605 leaves 605
    // - 602 = 3 characters, "abc", although more follow. With a claim of almost 4 GiB the four
    // bytes that the file holds are the result.
    const Case cases[] = {
        {"size 602", "", std::nullopt, ""},
        {"text then NULs", twenty + std::string(78, '\0'), std::nullopt, twenty},
        {"98 bytes without NUL", std::string(98, 'h'), std::nullopt, std::string(98, 'h')},
        {"size claims 4 GiB, file ends", "tail", 0xFFFFFFF0u, "tail"},
        {"size shorter than the text", "abcdef", 605u, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BextFields b = sampleBext();
        b.codingHistory = c.history;
        WavBuilder w;
        w.fmt(48000, 24, 2).bext(b);
        if (c.declared)
            w.declaredSize(*c.declared);
        EXPECT_EQ(readBytes(w.bytes()).codingHistory, c.expected);
    }
}

TEST(BwfMetadataReader, ShortBextNeverBorrowsTheNextChunksBytes)
{
    // A bext chunk of 300 bytes followed by another chunk: the fields past
    // byte 300 are not in the chunk, so they read as zero.
    const std::string payload = WavBuilder::bextPayload(sampleBext()).substr(0, 300);
    // The second chunk is full of '7' so that borrowed bytes would show: the date would read
    // 7777777777 and the version 0x3737 = 14135. The date starts at byte 320 of the payload and
    // the version at 346, both past the 300 bytes that are there.
    const BwfMetadata m = readBytes(WavBuilder{}.fmt(48000, 24, 2).chunk("bext", payload).chunk("JUNK", std::string(400, '7')).bytes());
    EXPECT_EQ(m.description, "sSCENE=12\r\nsTAKE=3\r\n");
    EXPECT_EQ(m.originator, "Recorder");
    EXPECT_EQ(m.originatorReference, "REF123"); // bytes 288..293, inside the chunk
    EXPECT_EQ(m.originationDate, "");
    EXPECT_EQ(m.timeReference, 0u);
    EXPECT_EQ(m.bextVersion, 0u);
    // The chunk was found, so the UMID is 128 zeros and not empty, even though none of its bytes
    // are in the chunk.
    EXPECT_EQ(m.umid, std::string(128, '0'));
}

TEST(BwfMetadataReader, TruncatedFilesReadWhatTheyHold)
{
    const std::string full = WavBuilder{}
                                 .fmt(48000, 24, 2)
                                 .bext(sampleBext())
                                 .ixml("<BWFXML><SCENE>9</SCENE><TRACK_LIST><TRACK><NAME>Boom</NAME></TRACK></TRACK_LIST></BWFXML>")
                                 .frames(100)
                                 .bytes();
    // Every prefix: nothing may crash, and what is read obeys the record's rules.
    for (size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        const BwfMetadata m = readBytes(full.substr(0, n));
        EXPECT_EQ(m.fileSize, n);
        EXPECT_TRUE(m.umid.empty() || m.umid.size() == 128);
        EXPECT_LE(m.timeReference, 20'000'000'000ULL);
        EXPECT_LE(m.description.size(), 256u);
        // The sample rate starts at byte 24: 12 bytes of header, 8 of chunk header, then 2 each
        // for the format tag and the channel count. From n = 24 on the value may be partial,
        // because short reads are filled with zeros; with one byte, 48000 (0xBB80) reads as 0x80 =
        // 128. That is why the check stops there.
        if (n < 12 + 8 + 4) { // sample rate not yet reached
            EXPECT_EQ(m.sampleRate, 0u);
        }
    }
    {
        SCOPED_TRACE("cut inside the bext description");
        // 44 bytes lie ahead of the bext data: file header 12, fmt chunk 8 + 16, bext header 8.
        // Six more bytes hold "sSCENE" and nothing of the later fields.
        const size_t bextData = 12 + 8 + 16 + 8;
        const BwfMetadata m = readBytes(full.substr(0, bextData + 6));
        EXPECT_EQ(m.description, "sSCENE");
        EXPECT_TRUE(m.originator.empty());
        EXPECT_EQ(m.umid, std::string(128, '0'));
    }
}

TEST(BwfMetadataReader, FindChunkReportsDataPositionAndStartsAfreshEachTime)
{
    const std::string bytes = WavBuilder{}.chunk("JUNK", "abc").fmt(48000, 24, 2).bext(sampleBext()).bytes();
    std::istringstream in(bytes);

    // Arbitrary start values that are not a result of the search, so a failed search that stored
    // something in them would be noticed.
    uint32_t size = 77;
    uint32_t pos = 88;
    EXPECT_FALSE(BwfMetadataReader::findChunk(in, "LIST", size, pos));
    EXPECT_EQ(size, 77u); // untouched on failure
    EXPECT_EQ(pos, 88u);

    // The failed walk left the stream failed; the next search still works.
    ASSERT_TRUE(BwfMetadataReader::findChunk(in, "bext", size, pos));
    EXPECT_EQ(size, 602u + sampleBext().codingHistory.size());
    // JUNK takes 8 + 3 bytes and a pad byte, and fmt takes 8 + 16, so the bext data starts at 12 +
    // 12 + 24 + 8 = 56. The position is that of the data and not of the chunk header, and the
    // stream is left there, ready to read.
    EXPECT_EQ(pos, 12u + 8 + 4 + 8 + 16 + 8);
    EXPECT_EQ(static_cast<uint64_t>(in.tellg()), pos);

    // fmt lies before bext, where the stream now stands, so this succeeds only if the search goes
    // back to the first chunk.
    ASSERT_TRUE(BwfMetadataReader::findChunk(in, "fmt ", size, pos));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(pos, 12u + 8 + 4 + 8);
    EXPECT_FALSE(BwfMetadataReader::findChunk(in, "FMT ", size, pos)); // case matters
}

TEST(BwfMetadataReader, LittleEndianReadersZeroFillShortReads)
{
    {
        std::istringstream in(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
        // The two reads follow each other on one stream: the first takes bytes 01 02 and the
        // second 03 to 06, each with the lowest byte first.
        EXPECT_EQ(BwfMetadataReader::readUint16LE(in), 0x0201u);
        EXPECT_EQ(BwfMetadataReader::readUint32LE(in), 0x06050403u);
    }
    {
        std::istringstream in(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
        EXPECT_EQ(BwfMetadataReader::readUint64LE(in), 0x0807060504030201ULL);
    }
    {
        std::istringstream in(std::string("\xFF\x01", 2));
        // Two bytes are left for a four-byte read: FF 01 00 00 gives 0x01FF, with the missing high
        // bytes as zero. The next read gets no bytes at all and gives 0, not the previous value.
        EXPECT_EQ(BwfMetadataReader::readUint32LE(in), 0x01FFu);
        EXPECT_EQ(BwfMetadataReader::readUint16LE(in), 0u);
    }
}
