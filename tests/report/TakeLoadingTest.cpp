/*
 * Checks how WAV files become a sorted list of TakeInfo, and how a take's values become report
 * texts. The loading tests write a file with takefixture or WavBuilder and read it back through
 * takeloading, so they cover header, iXML and file name together. The sorting rule and the
 * formatting functions are also called directly with hand-made values, where a file could hardly
 * supply the odd cases such as NaN.
 */
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>

#include "SoundReportDialog.h"
#include "TakeFixtures.h"
#include "TakeLoading.h"
#include "TempDir.h"

using takefixture::Take;

namespace {

QFileInfo info(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path));
}

TakeInfo load(const std::string& path)
{
    return takeloading::takeFromFile(info(path));
}

// Fills in just the three fields that compareTakes is tested on; the rest stay at their defaults.
TakeInfo keyed(const std::string& id, const std::string& scene, const std::string& take)
{
    TakeInfo t;
    t.fileId = id;
    t.scene = scene;
    t.take = take;
    return t;
}

} // namespace

TEST(TakeLoadingTest, FileIdIsTheZvtPrefixBeforeTheFirstUnderscore)
{
    struct Case {
        const char* name;
        const char* id;
    };
    // The id is what stands before the first underscore of the base name, and only if it begins
    // with upper-case ZVT. The base name ends at the first dot, so in ZVT.01_A.wav the underscore
    // comes too late to count.
    const Case cases[] = {
        {"ZVT0012_S04_T02.wav", "ZVT0012"},
        {"ZVT_A.wav", "ZVT"},
        {"ZVT0012_S04_T02.x.wav", "ZVT0012"},
        {"zvt0012_S04_T02.wav", ""},   // the prefix is case-sensitive
        {"ZVT0012.wav", ""},           // no "_"
        {"ZVT.01_A.wav", ""},          // the base name (up to the first ".") is "ZVT"
        {"A_ZVT0012.wav", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(takefixture::write(path, Take{}));
        EXPECT_EQ(load(path).fileId, c.id) << c.name;
    }
}

TEST(TakeLoadingTest, TakeOrderIsFileIdThenSceneThenTakeAsBytes)
{
    // In the expected order; each neighbour pair shows one rule.
    const std::vector<TakeInfo> ordered = {
        keyed("", "9", "1"),            // files without an id come first
        keyed("", "Z", "1"),
        keyed("", "a", "1"),            // upper case before lower case
        keyed("", "z", "1"),
        keyed("", "\xc3\xa9", "1"),     // UTF-8 bytes after ASCII
        keyed("ZVT10", "1", "1"),       // "ZVT10" before "ZVT9": text, not number
        keyed("ZVT9", "1", ""),         // an empty take before any other
        keyed("ZVT9", "1", "1"),
        keyed("ZVT9", "1", "10"),       // "10" before "2"
        keyed("ZVT9", "1", "2"),
        keyed("ZVT9", "10", "1"),       // the scene decides before the take
    };
    // Each pair is compared both ways, so a rule that merely treats neighbours as equal fails as
    // well.
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_TRUE(compareTakes(ordered[i], ordered[i + 1])) << "pair " << i;
        EXPECT_FALSE(compareTakes(ordered[i + 1], ordered[i])) << "pair " << i;
    }
    // A take must not sort before itself; std::sort requires such a strict order and may misbehave
    // without it.
    EXPECT_FALSE(compareTakes(ordered[3], ordered[3]));

    std::vector<TakeInfo> shuffled = ordered;
    // The fixed seed gives the same sequence of random numbers on each run.
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::sort(shuffled.begin(), shuffled.end(), compareTakes);
    for (size_t i = 0; i < ordered.size(); ++i) {
        EXPECT_EQ(shuffled[i].fileId, ordered[i].fileId);
        EXPECT_EQ(shuffled[i].scene, ordered[i].scene);
        EXPECT_EQ(shuffled[i].take, ordered[i].take);
    }
}

TEST(TakeLoadingTest, LoadingSortsTheTakesOfTheFiles)
{
    TempDir dir;
    // The second value is the take. Files without an id come first, and there "10" sorts before
    // "2" as text; then ZVT10 comes before ZVT9. The take order thus differs from the order given
    // here.
    const std::pair<const char*, const char*> files[] = {
        {"ZVT9_a.wav", "1"}, {"ZVT10_a.wav", "1"}, {"plain_b.wav", "2"}, {"plain_a.wav", "10"}};
    QList<QFileInfo> list;
    for (const auto& [name, takeText] : files) {
        Take t;
        t.scene = "S";
        t.take = takeText;
        ASSERT_TRUE(takefixture::write(dir.file(name), t));
        list.append(info(dir.file(name)));
    }
    const std::vector<TakeInfo> takes = takeloading::loadTakes(list);
    std::vector<std::string> names;
    for (const TakeInfo& t : takes)
        names.push_back(t.fileName);
    EXPECT_EQ(names, (std::vector<std::string>{"plain_a.wav", "plain_b.wav", "ZVT10_a.wav", "ZVT9_a.wav"}));
}

TEST(TakeLoadingTest, TrackNamesFollowTheChannelIndexOrElseAreMixAndTrackN)
{
    struct Case {
        const char* what;
        uint16_t channels;
        std::vector<std::pair<int, std::string>> tracks;
        std::vector<std::string> names;
    };
    // Listed tracks are ordered by index and then by name as bytes, which puts "B" before "a".
    // Without a list, the first channel is called Mix and the others Track1 onwards, so four
    // channels end at Track3.
    const Case cases[] = {
        {"listed out of order", 3, {{3, "Lav2"}, {1, "Boom"}, {2, "Lav1"}}, {"Boom", "Lav1", "Lav2"}},
        {"same index: by name", 2, {{1, "b"}, {1, "B"}, {1, "a"}}, {"B", "a", "b"}},
        {"an empty name keeps its place", 3, {{2, ""}, {1, "Boom"}, {3, "Lav"}}, {"Boom", "", "Lav"}},
        {"negative index sorts first", 2, {{1, "One"}, {-1, "Minus"}}, {"Minus", "One"}},
        {"more tracks than channels", 1, {{1, "A"}, {2, "B"}}, {"A", "B"}},
        {"two channels, no list", 2, {}, {"Mix", "Track1"}},
        {"four channels, no list", 4, {}, {"Mix", "Track1", "Track2", "Track3"}},
        {"one channel, no list", 1, {}, {"Mix"}},
        {"no channels, no list", 0, {}, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Take t;
        t.channels = c.channels;
        t.tracks = c.tracks;
        const std::string path = dir.file("take.wav");
        ASSERT_TRUE(takefixture::write(path, t));
        const TakeInfo take = load(path);
        EXPECT_EQ(take.trackNames, c.names) << c.what;
        // Poly depends on the channels, not on the names: the file with one channel and two listed
        // tracks is not poly.
        EXPECT_EQ(take.isPoly, c.channels >= 2) << c.what;
    }
}

TEST(TakeLoadingTest, TimecodesCountTheTimeReferenceInTheTimecodeRateAlone)
{
    // One hour counted in samples at 48 kHz.
    constexpr uint64_t kHour = 3600ull * 48000;
    struct Case {
        const char* what;
        std::string rate;
        std::string flag;
        uint32_t timestampRate;
        uint64_t start;
        uint64_t frames;
        const char* in;
        const char* out;
    };
    // At 25 fps a frame is 1920 samples, so 47999 samples into a second is still frame 24. In the
    // last drop-frame case 2642640 samples are 3300 frames of 800.8, or 55 s. 600 frames later the
    // count is 3900, past the minute at 3600, where four labels are skipped, so it reads
    // 00:01:05;04. When the stamp's sample rate, the time reference or the frame rate is 0, both
    // texts stay empty.
    const Case cases[] = {
        {"one hour at 25 fps, 10.5 s", "25/1", "NDF", 48000, kHour, 504000, "01:00:00:00", "01:00:10:12"},
        {"last frame of a second", "25/1", "NDF", 48000, kHour + 47999, 0, "01:00:00:24", "01:00:00:24"},
        {"past midnight: hours go on", "25/1", "NDF", 48000, 24 * kHour - 48000, 6 * 48000, "23:59:59:00",
         "24:00:05:00"},
        // 2002 samples a frame: 1094376 frames since midnight and one sample,
        // as the Sound Devices files of the corpus are stamped.
        {"23.976 stamped in the sample rate", "24000/1001", "NDF", 48000, 2190940753, 5 * 48000, "12:39:59:00",
         "12:40:04:00"},
        {"29.97 drop frame", "30000/1001", "DF", 48000, 1727998272, 10 * 48000, "10:00:00;00", "10:00:10;00"},
        // 216 frames a nominal hour ahead of the non-drop label (3.6 s).
        {"59.94 drop frame", "60000/1001", "DF", 48000, 172972800, 10 * 48000, "01:00:03;36", "01:00:13;36"},
        {"59.94 drop frame across a minute", "60000/1001", "DF", 48000, 2642640, 10 * 48000, "00:00:55;00",
         "00:01:05;04"},
        {"no timecode sample rate", "25/1", "NDF", 0, kHour, 48000, "", ""},
        {"time reference 0", "25/1", "NDF", 48000, 0, 48000, "", ""},
        {"frame rate 0", "0/1", "NDF", 48000, kHour, 48000, "", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Take t;
        t.timecodeRate = c.rate;
        t.timecodeFlag = c.flag;
        t.timestampRate = c.timestampRate;
        t.samplesSinceMidnight = c.start;
        t.frames = c.frames;
        // The same file is overwritten for each case, so it has to be loaded before the next one
        // is written.
        const std::string path = dir.file("tc.wav");
        ASSERT_TRUE(takefixture::write(path, t));
        const TakeInfo take = load(path);
        EXPECT_EQ(take.timecodeIn, c.in) << c.what;
        EXPECT_EQ(take.timecodeOut, c.out) << c.what;
    }
}

TEST(TakeLoadingTest, TakeCopiesTheFileFields)
{
    TempDir dir;
    Take t;
    t.scene = "12A";
    t.take = "3";
    t.tape = "R07";
    t.project = "Feature";
    t.notes = "car pass";
    // No timestamp rate goes with it, so the take has no timecode, yet its frame rate is still
    // expected below.
    t.timecodeRate = "25/1";
    t.channels = 2;
    t.bits = 16;
    t.sampleRate = 96000;
    // Twice the sample rate, so the duration is exactly 2 s.
    t.frames = 96000 * 2;
    const std::string path = dir.file("ZVT4_12A_3.wav");
    ASSERT_TRUE(takefixture::write(path, t));
    const TakeInfo take = load(path);
    EXPECT_EQ(take.fileName, "ZVT4_12A_3.wav");
    EXPECT_EQ(take.filePath, QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString());
    EXPECT_EQ(take.scene, "12A");
    EXPECT_EQ(take.take, "3");
    EXPECT_EQ(take.soundRoll, "R07");
    EXPECT_EQ(take.project, "Feature");
    EXPECT_EQ(take.notes, "car pass");
    EXPECT_DOUBLE_EQ(take.duration, 2.0);
    EXPECT_DOUBLE_EQ(take.frameRate, 25.0);
    EXPECT_EQ(take.sampleRate, 96000u);
    EXPECT_EQ(take.bitDepth, 16u);
    EXPECT_TRUE(take.isPoly);
    EXPECT_TRUE(take.fileDate.isValid());
}

// A file that cannot be read must still appear in the report under its name, so loading gives a
// take with empty fields instead of skipping it.
TEST(TakeLoadingTest, FilesThatAreNotWavOrVanishedStillGiveATake)
{
    TempDir dir;
    const std::string text = dir.file("ZVT1_notes.wav");
    ASSERT_TRUE(WavBuilder::writeFile(text, "not a wave file at all"));
    const std::string gone = dir.file("ZVT2_gone.wav");
    ASSERT_TRUE(takefixture::write(gone, Take{}));
    // The entries are made while both files exist, as a folder listing would do.
    const QList<QFileInfo> list = {info(text), info(gone)};
    std::filesystem::remove(gone);   // between the listing and the reading

    const std::vector<TakeInfo> takes = takeloading::loadTakes(list);
    ASSERT_EQ(takes.size(), 2u);
    // The id is taken from the name, so it is there even though the content is no WAV file.
    EXPECT_EQ(takes[0].fileId, "ZVT1");
    EXPECT_EQ(takes[1].fileId, "ZVT2");
    EXPECT_EQ(takes[1].fileName, "ZVT2_gone.wav");
    EXPECT_FALSE(takes[1].filePath.empty());
    for (const TakeInfo& t : takes) {
        EXPECT_TRUE(t.scene.empty() && t.take.empty() && t.timecodeIn.empty() && t.timecodeOut.empty());
        EXPECT_TRUE(t.trackNames.empty());
        EXPECT_EQ(t.sampleRate, 0u);
        // Without a readable header both duration and frame rate are missing, and the text must
        // still come out as zero.
        EXPECT_EQ(SoundReportDialog::formatDuration(t.duration, t.frameRate), "00:00:00:00");
    }
}

TEST(TakeLoadingTest, TakesThatTieOnEveryKeyKeepTheOrderTheyWereGivenIn)
{
    // A family of files of one take (a poly recorder's mono files): more of
    // them than a sort handles by plain insertion, so an unstable sort would
    // shuffle them.
    TempDir dir;
    QList<QFileInfo> list;
    std::vector<std::string> given;
    // Names starting with Sr give no id, and scene and take are the same for all 24 files, so
    // every sort key ties.
    for (int i = 1; i <= 24; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Sr001-001-06_%02d.wav", i);
        Take t;
        t.scene = "001";
        t.take = "06";
        ASSERT_TRUE(takefixture::write(dir.file(name), t));
        list.append(info(dir.file(name)));
        given.push_back(name);
    }
    std::vector<std::string> names;
    for (const TakeInfo& t : takeloading::loadTakes(list))
        names.push_back(t.fileName);
    EXPECT_EQ(names, given);
}

TEST(TakeLoadingTest, FolderScanListsTheWavFilesDirectlyInside)
{
    TempDir dir;
    const std::filesystem::path roll = dir.path() / "R12";
    std::filesystem::create_directories(roll / "sub");
    // A folder whose name ends in .wav, to show that only files are listed.
    std::filesystem::create_directories(roll / "folder.wav");
    // Covers three spellings of the extension, plus a hidden file and one in a subfolder, both of
    // which must be left out.
    for (const char* name : {"b.WAV", "a.wav", "c.Wav", ".hidden.wav", "sub/d.wav"})
        ASSERT_TRUE(takefixture::write((roll / name).string(), Take{}));
    ASSERT_TRUE(WavBuilder::writeFile((roll / "notes.txt").string(), "x"));

    const QList<QFileInfo> files = takeloading::wavFilesIn(QString::fromStdString(roll.string()));
    QStringList names;
    for (const QFileInfo& f : files)
        names.append(f.fileName());
    EXPECT_EQ(names, (QStringList{"a.wav", "b.WAV", "c.Wav"}));

    // A folder that does not exist gives an empty list, the same as one without WAV files.
    EXPECT_TRUE(takeloading::wavFilesIn(QString::fromStdString((dir.path() / "missing").string())).isEmpty());
}

TEST(TakeTextsTest, TimecodeAndDurationTexts)
{
    // A sample rate or frame rate of 0 gives dashes, because no position can be worked out.
    // Position 0 is valid here, although a take whose time reference is 0 gets no timecode at all.
    EXPECT_EQ(SoundReportDialog::formatTimecode(48000, 0, 25), "--:--:--:--");
    EXPECT_EQ(SoundReportDialog::formatTimecode(48000, 48000, 0), "--:--:--:--");
    EXPECT_EQ(SoundReportDialog::formatTimecode(0, 48000, 25), "00:00:00:00");
    // Hours are neither wrapped at 24 nor cut to two digits. The product is 17280000000, beyond 32
    // bits, hence the unsigned long long factor.
    EXPECT_EQ(SoundReportDialog::formatTimecode(100ull * 3600 * 48000, 48000, 25), "100:00:00:00");

    struct Case {
        double seconds;
        double fps;
        const char* text;
    };
    // The fraction of a second is turned into whole frames and cut, never rounded up: 59.999 s at
    // 24 fps is 1439.976 frames, so 59 s and frame 23. A rate that is zero, negative or not a
    // number counts as 30 fps, which makes half a second 15 frames.
    const Case durations[] = {
        {3725.5, 0, "01:02:05:15"},     // 30 fps without a rate
        {59.999, 24, "00:00:59:23"},
        {0, 25, "00:00:00:00"},
        {10.5, 25, "00:00:10:12"},
        {90000, 25, "25:00:00:00"},     // hours not wrapped
        {1.5, -25, "00:00:01:15"},
        {1.5, std::nan(""), "00:00:01:15"},
    };
    for (const Case& c : durations)
        EXPECT_EQ(SoundReportDialog::formatDuration(c.seconds, c.fps), c.text) << c.seconds << " s at " << c.fps;
}

TEST(TakeTextsTest, AbsurdPositionsSaturateInsteadOfFaulting)
{
    // The largest position, so multiplying it by a frame rate leaves the 64-bit range. Converting
    // such a value to an integer unchecked is undefined in C++.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Only corrupt headers give these; the texts must come out, whatever they say.
    EXPECT_FALSE(SoundReportDialog::formatTimecode(kMax, 1, 25).isEmpty());
    EXPECT_FALSE(SoundReportDialog::formatTimecode(kMax, 1, 1e300).isEmpty());
    EXPECT_FALSE(SoundReportDialog::formatTimecode(kMax, 1, 30, true).isEmpty());
    EXPECT_FALSE(SoundReportDialog::formatDuration(1e300, 25).isEmpty());
    EXPECT_FALSE(SoundReportDialog::formatDuration(std::numeric_limits<double>::infinity(), 25).isEmpty());
    EXPECT_FALSE(SoundReportDialog::formatDuration(std::nan(""), 25).isEmpty());
    EXPECT_FALSE(SoundReportDialog::formatDuration(5, 1e300).isEmpty());
}

TEST(TakeTextsTest, FrameRateTexts)
{
    // The rate is shown with at most two decimals, so 23.976 becomes 23.98. Only rates very close
    // to 29.97 or 59.94 are marked df: 29.97002 still is, 29.95 is not. Zero, negative or NaN
    // rates give an empty text.
    const std::pair<double, const char*> cases[] = {
        {23.976, "23.98nd-C"}, {24, "24nd-C"},     {25, "25nd-C"},       {29.97, "29.97df-C"},
        {29.97002, "29.97df-C"}, {29.95, "29.95nd-C"}, {30, "30nd-C"},   {50, "50nd-C"},
        {59.94, "59.94df-C"},  {60, "60nd-C"},     {100, "100nd-C"},     {47.952, "47.95nd-C"},
        {0, ""},               {-25, ""},          {std::nan(""), ""},
    };
    for (const auto& [fps, text] : cases)
        EXPECT_EQ(SoundReportDialog::formatFramerate(fps), text) << fps;
}

TEST(TakeTextsTest, CsvFieldsAreQuotedOnlyWhenTheyMustBe)
{
    // A comma, a quote or a line break of either kind forces quotes around the field, and quotes
    // inside it are doubled. Semicolons and tabs do not separate CSV fields here and stay as they
    // are.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"semi; colon\ttab", "semi; colon\ttab"},
    };
    for (const auto& [field, text] : cases)
        EXPECT_EQ(SoundReportDialog::escapeCSV(QString::fromUtf8(field)), QString::fromUtf8(text)) << field;
}

// Substitute names stop at the channels the player opens (64): a header
// claiming 65,535 channels gives one entry and keeps its count.
TEST(TakeLoadingTest, ChannelsBeyondWhatThePlayerOpensGetOneEntry)
{
    struct Case {
        uint16_t channels;
        size_t names;
        uint64_t count;
    };
    // 64 is the last count that gets a name for each channel; from 65 on there is one name, while
    // the count stays that of the header.
    const Case cases[] = {{64, 64, 64}, {65, 1, 65}, {65535, 1, 65535}};
    TempDir dir;
    for (const Case& c : cases) {
        // Adds the channel count to failure messages, since the checks below do not print it
        // themselves.
        SCOPED_TRACE(c.channels);
        const std::string path = dir.file("wide.wav");
        // There is no iXML, so the names must be substitutes. The data is 4000 bytes for each
        // case; at 65535 channels of 24 bits one frame alone would need 196605.
        ASSERT_TRUE(WavBuilder{}.fmt(48000, 24, c.channels).data(std::string(4000, '\0')).writeTo(path));
        const TakeInfo take = load(path);
        ASSERT_EQ(take.trackNames.size(), c.names);
        // The single entry is spelled MIX, which sets it apart from the Mix that starts a full
        // list of names.
        EXPECT_EQ(take.trackNames.front(), c.names == 1 ? "MIX" : "Mix");
        // The count must not be taken from the number of names: for 65 channels it is 65, with
        // just one name present.
        EXPECT_EQ(trackCountOf(take), c.count);
        EXPECT_TRUE(take.isPoly);
    }
}
