/*
 * Feeds small iXML texts to the reader and compares the resulting record with fixed answers,
 * mostly in tables of labelled cases. Most texts pass through bwfxml and parsed, whose start
 * record plays the part of what was known before the iXML was read, so a field left alone can be
 * told from one that was set. Between them the cases fix which source wins when iXML elements, the
 * bext values and the description disagree. One test goes through real files instead, to cover how
 * the chunks are found and combined.
 */
#include "BwfMetadataReader.h"

#include "TempDir.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

namespace {

// Adds the declaration and the root element. Some tests pass bare fragments instead, as the parser
// finds elements without a root.
std::string bwfxml(const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n" + inner + "\n</BWFXML>\n";
}

// Takes start by value, so a caller can use the same start record for several texts; without one
// the record is blank.
BwfMetadata parsed(const std::string& text, BwfMetadata start = {})
{
    BwfMetadataReader::parseIxml(text, start);
    return start;
}

// Returns a record read before the TempDir goes out of scope. The check is an EXPECT because
// gtest's ASSERT macros can't be used in a function that returns a value.
BwfMetadata readBytes(const std::string& bytes)
{
    TempDir dir;
    const std::string path = dir.file("take.wav");
    EXPECT_TRUE(WavBuilder::writeFile(path, bytes));
    return BwfMetadataReader::readMetadata(path);
}

// Presets the sample rate the file's format would give; the stamp rate is derived from it.
BwfMetadata withRate(uint32_t sampleRate)
{
    BwfMetadata m;
    m.sampleRate = sampleRate;
    return m;
}

} // namespace

// A start tag counts when it is written exactly as <SCENE> or <scene>, and the value runs to the
// next "<". That is why CDATA gives an empty value, its "<" following at once, and why an
// attribute or a blank before ">" hides the element.
TEST(IxmlReading, ElementValuesAreFoundByTheirStartTag)
{
    struct Case {
        const char* label;
        std::string text;
        std::string scene;
    };
    // The upper-case tag is looked for in the whole text before the lower-case one. Entities are
    // decoded in a single pass: "&amp;lt;" becomes "&lt;" and is not decoded again into "<".
    const Case cases[] = {
        {"upper case", "<SCENE>12A</SCENE>", "12A"},
        {"lower case", "<scene>12A</scene>", "12A"},
        {"capital first letter only is not found", "<Scene>12A</Scene>", ""},
        {"upper case anywhere wins over earlier lower case", "<scene>low</scene><SCENE>up</SCENE>", "up"},
        {"blanks and line breaks trimmed", "<SCENE> \t\r\n 12A \n</SCENE>", "12A"},
        {"only blanks", "<SCENE>   </SCENE>", ""},
        {"empty element", "<SCENE></SCENE>", ""},
        {"amp entity", "<SCENE>a &amp; b</SCENE>", "a & b"},
        {"lt gt quot apos", "<SCENE>&lt;&gt;&quot;&apos;</SCENE>", "<>\"'"},
        {"one pass: &amp;lt; stays &lt;", "<SCENE>&amp;lt;</SCENE>", "&lt;"},
        {"other entity kept", "<SCENE>&copy; x</SCENE>", "&copy; x"},
        {"bare ampersand kept", "<SCENE>R & D</SCENE>", "R & D"},
        {"CDATA gives nothing", "<SCENE><![CDATA[12]]></SCENE>", ""},
        {"attributes hide the element", "<SCENE id=\"1\">12</SCENE>", ""},
        {"blank before > hides it", "<SCENE >12</SCENE>", ""},
        {"self-closing gives nothing", "<SCENE/>", ""},
        {"value without a following <", "<SCENE>12", ""},
        {"first element counts, whatever section", "<TRACK><SCENE>in track</SCENE></TRACK><SCENE>top</SCENE>", "in track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The bare text is passed on purpose: bwfxml would add "</BWFXML>" after it, and the row
        // whose value has no following "<" would then find one and read "12".
        EXPECT_EQ(parsed(c.text).scene, c.scene);
    }
}

TEST(IxmlReading, ProductionTextsAndFlags)
{
    const BwfMetadata m = parsed(bwfxml("<PROJECT>Film</PROJECT><TAPE>R01</TAPE><TAKE>3</TAKE><NOTE>noisy</NOTE>"
                                        "<CIRCLED>TRUE</CIRCLED><WILD_TRACK>false</WILD_TRACK>"));
    EXPECT_EQ(m.project, "Film");
    EXPECT_EQ(m.tape, "R01");
    EXPECT_EQ(m.take, "3");
    EXPECT_EQ(m.notes, "noisy");
    EXPECT_TRUE(m.circled);
    EXPECT_FALSE(m.wildTrack);

    struct Case {
        std::string value;
        bool circled;
    };
    // Surrounding blanks are trimmed before the comparison. A non-empty value that is neither a
    // spelling of true listed here nor "1" clears the flag, "yes" included.
    const Case cases[] = {{"true", true}, {"True", true}, {"1", true},     {"yes", false},
                          {"0", false},   {"FALSE", false}, {" TRUE ", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        BwfMetadata start;
        // Both flags start as the opposite of the expected result, so each row passes only if the
        // parser really sets them.
        start.circled = !c.circled;
        start.wildTrack = !c.circled;
        const BwfMetadata r = parsed(bwfxml("<CIRCLED>" + c.value + "</CIRCLED><WILD_TRACK>" + c.value + "</WILD_TRACK>"), start);
        EXPECT_EQ(r.circled, c.circled);
        EXPECT_EQ(r.wildTrack, c.circled);
    }
    {
        SCOPED_TRACE("empty value keeps the flag");
        // Starts at true, so that a reset to the default would be noticed.
        BwfMetadata start;
        start.circled = true;
        EXPECT_TRUE(parsed(bwfxml("<CIRCLED></CIRCLED>"), start).circled);
    }
}

// Covers two linked results: the frame rate, and the rate in which the time stamps count. At a
// frame rate with a 1001 denominator the stamp rate is the sample rate times 1001/1000, so 48000
// gives 48048, which is 2002 samples for each of 24 frames.
TEST(IxmlReading, TimecodeRateAndSampleRate)
{
    // An expected frameRate of -1.0 means the element was rejected; a tcSampleRate of 0 means that
    // no stamp rate was set.
    struct Case {
        const char* label;
        std::string speed;
        uint32_t sampleRate;
        double frameRate;
        uint32_t tcSampleRate;
    };
    // A stated stamp rate is pulled up when it equals the sample rate: 48000 becomes 48048 in a
    // 48000 file but stays in a 96000 one. A decimal counts as a 1001 rate within 0.001: 29.97 is
    // 0.00003 from 30000/1001, while 29.972 is about 0.002 away. The limit follows from rounding:
    // 4290676618 * 1.001 is 4294967294.6 and rounds to the largest 32-bit number, and one more
    // sample a second would need 4294967296.
    const Case cases[] = {
        {"whole rate", "<TIMECODE_RATE>25</TIMECODE_RATE>", 48000, 25.0, 0},
        {"fraction", "<TIMECODE_RATE>30000/1001</TIMECODE_RATE>", 0, 30000.0 / 1001, 0},
        {"1001 fraction pulls the stamp rate up", "<TIMECODE_RATE>24000/1001</TIMECODE_RATE>", 48000, 24000.0 / 1001, 48048},
        // Sound Devices states its sample rate and counts 2002 samples a frame.
        {"stamp rate stated as the sample rate is pulled up",
         "<TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE><TIMECODE_RATE>24000/1001</TIMECODE_RATE>", 48000,
         24000.0 / 1001, 48048},
        {"stated stamp rate of its own stays",
         "<TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE><TIMECODE_RATE>24000/1001</TIMECODE_RATE>", 96000,
         24000.0 / 1001, 48000},
        {"stated pulled-up rate stays",
         "<TIMESTAMP_SAMPLE_RATE>48048</TIMESTAMP_SAMPLE_RATE><TIMECODE_RATE>30000/1001</TIMECODE_RATE>", 48000,
         30000.0 / 1001, 48048},
        {"stated rate at a whole frame rate stays",
         "<TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE><TIMECODE_RATE>25</TIMECODE_RATE>", 48000, 25.0,
         48000},
        {"29.97 written as a decimal pulls up", "<TIMECODE_RATE>29.97</TIMECODE_RATE>", 96000, 29.97, 96096},
        {"47.952 pulls up", "<TIMECODE_RATE>48000/1001</TIMECODE_RATE>", 48000, 48000.0 / 1001, 48048},
        {"59.94 stated as the sample rate pulls up",
         "<TIMESTAMP_SAMPLE_RATE>96000</TIMESTAMP_SAMPLE_RATE><TIMECODE_RATE>59.94</TIMECODE_RATE>", 96000, 59.94,
         96096},
        {"near a 1001 rate but not within 0.001", "<TIMECODE_RATE>29.972</TIMECODE_RATE>", 48000, 29.972, 0},
        {"1000 denominator is no pull-up", "<TIMECODE_RATE>25000/1000</TIMECODE_RATE>", 48000, 25.0, 0},
        {"zero denominator changes nothing", "<TIMECODE_RATE>25/0</TIMECODE_RATE>", 48000, -1.0, 0},
        {"no number changes nothing", "<TIMECODE_RATE>fast</TIMECODE_RATE>", 48000, -1.0, 0},
        {"zero without slash is taken", "<TIMECODE_RATE>0</TIMECODE_RATE>", 48000, 0.0, 0},
        {"leading number with a tail", "<TIMECODE_RATE>23.976NDF</TIMECODE_RATE>", 48000, 23.976, 48048},
        {"zero stamp rate ignored", "<TIMESTAMP_SAMPLE_RATE>0</TIMESTAMP_SAMPLE_RATE>", 48000, -1.0, 0},
        {"negative stamp rate ignored", "<TIMESTAMP_SAMPLE_RATE>-48000</TIMESTAMP_SAMPLE_RATE>", 48000, -1.0, 0},
        {"stamp rate above 32 bits ignored", "<TIMESTAMP_SAMPLE_RATE>4295015296</TIMESTAMP_SAMPLE_RATE>", 48000, -1.0, 0},
        {"largest 32-bit stamp rate taken", "<TIMESTAMP_SAMPLE_RATE>4294967295</TIMESTAMP_SAMPLE_RATE>", 48000, -1.0,
         4294967295u},
        // The pulled-up rate must fit 32 bits; past that the stamp rate stays.
        {"pull-up just fits", "<TIMECODE_RATE>24000/1001</TIMECODE_RATE>", 4290676618u, 24000.0 / 1001, 4294967295u},
        {"pull-up past 32 bits leaves the stamp rate", "<TIMECODE_RATE>24000/1001</TIMECODE_RATE>", 4290676619u,
         24000.0 / 1001, 0},
        {"pull-up of the largest sample rate", "<TIMECODE_RATE>30000/1001</TIMECODE_RATE>", 4294967295u,
         30000.0 / 1001, 0},
        {"quotient overflowing to infinity changes nothing", "<TIMECODE_RATE>1e308/1e-300</TIMECODE_RATE>", 48000,
         -1.0, 0},
        {"huge but finite quotient is taken", "<TIMECODE_RATE>1e308/1001</TIMECODE_RATE>", 48000,
         1e308 / 1001, 48048},
        {"hexadecimal rate is no number", "<TIMECODE_RATE>0x19</TIMECODE_RATE>", 48000, -1.0, 0},
        {"hexadecimal numerator is no number", "<TIMECODE_RATE>0x5DC0/1001</TIMECODE_RATE>", 48000, -1.0, 0},
        {"signed hexadecimal is no number", "<TIMECODE_RATE>-0X19</TIMECODE_RATE>", 48000, -1.0, 0},
        {"a plain zero is still a number", "<TIMECODE_RATE>0/1</TIMECODE_RATE>", 48000, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The sample rate must be in the record before the parse, since the pull-up is worked out
        // from it.
        BwfMetadata start = withRate(c.sampleRate);
        start.frameRate = -1.0; // marks "left unchanged"
        const BwfMetadata m = parsed(bwfxml("<SPEED>" + c.speed + "</SPEED>"), start);
        EXPECT_DOUBLE_EQ(m.frameRate, c.frameRate);
        EXPECT_EQ(m.tcSampleRate, c.tcSampleRate);
    }
}

// "DF" and "df" set the flag, an empty value keeps it, and other text clears it, even "Df". In the
// non-empty rows the flag starts as the opposite of what is expected.
TEST(IxmlReading, DropFrameFlag)
{
    struct Case {
        std::string flag;
        bool before;
        bool dropFrame;
    };
    const Case cases[] = {
        {"DF", false, true}, {"df", false, true}, {"NDF", true, false}, {"Df", true, false}, {"", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        BwfMetadata start;
        start.dropFrame = c.before;
        EXPECT_EQ(parsed(bwfxml("<SPEED><TIMECODE_FLAG>" + c.flag + "</TIMECODE_FLAG></SPEED>"), start).dropFrame, c.dropFrame);
    }
}

// The time is a 64-bit sample count stated as two 32-bit halves. It may come from the SPEED
// section, the BEXT section or the chunk read earlier, and the rows settle which of them counts.
TEST(IxmlReading, TimeReferenceFromSpeedAndBextSections)
{
    // Takes the halves as text, so that a row can pass something that is not a number or does not
    // fit.
    const auto speedTime = [](const std::string& hi, const std::string& lo) {
        return "<SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>" + hi + "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
            + "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>" + lo + "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>";
    };
    // Takes the low half first, the reverse of speedTime: bextTime("1", "2") means 2 * 2^32 + 1 =
    // 8589934593. An empty high half leaves its element out.
    const auto bextTime = [](const std::string& low, const std::string& high) {
        std::string s = "<BEXT><BWF_TIME_REFERENCE_LOW>" + low + "</BWF_TIME_REFERENCE_LOW>";
        if (!high.empty())
            s += "<BWF_TIME_REFERENCE_HIGH>" + high + "</BWF_TIME_REFERENCE_HIGH>";
        return s + "</BEXT>";
    };
    struct Case {
        const char* label;
        std::string text;
        uint64_t expected;
    };
    const uint64_t fromBext = 1000; // what the bext chunk gave
    // A non-zero BEXT time wins over SPEED, and SPEED wins over the chunk. Zero differs between
    // them: in SPEED it is a real time, in BEXT it counts as not stated. A high half of 4294967296
    // cut to 32 bits would be 0 and give the time 777, so it has to be rejected as a whole. A
    // missing end tag also differs: SPEED then runs to the end of the text, while BEXT is ignored.
    const Case cases[] = {
        {"speed replaces bext", speedTime("1", "5"), (1ULL << 32) | 5},
        {"speed zero replaces bext too", speedTime("0", "0"), 0},
        {"speed needs both halves", "<SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>5</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>", fromBext},
        {"speed above the limit ignored", speedTime("5", "0"), fromBext},
        {"speed half not a number", speedTime("x", "5"), fromBext},
        {"speed high half of 2^32 does not wrap", speedTime("4294967296", "777"), fromBext},
        {"speed high half of 2^64-1 does not wrap", speedTime("18446744073709551615", "777"), fromBext},
        {"speed without end tag runs to the end", "<SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                                                  "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>77</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>", 77},
        {"lower-case section tag", "<Speed><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                                   "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>78</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></Speed>", 78},
        {"bext low only", bextTime("48000", ""), 48000},
        {"bext low and high", bextTime("1", "2"), (2ULL << 32) | 1},
        {"bext zero does not clear", bextTime("0", ""), fromBext},
        {"bext high of 2^32 does not wrap", bextTime("777", "4294967296"), fromBext},
        {"bext signed low ignored", bextTime("-1944591466", ""), fromBext},
        {"bext without end tag ignored", "<BEXT><BWF_TIME_REFERENCE_LOW>5</BWF_TIME_REFERENCE_LOW>", fromBext},
        {"valid bext wins over speed", speedTime("0", "9") + bextTime("12", ""), 12},
        {"zero bext leaves speed", speedTime("0", "9") + bextTime("0", ""), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BwfMetadata start;
        // A value that no accepted row yields, so a rejected time shows as 1000.
        start.timeReference = fromBext;
        EXPECT_EQ(parsed(bwfxml(c.text), start).timeReference, c.expected);
    }
}

// Checks values that are changed on the way in or kept back: the "$" is put before user bits that
// lack it and is not doubled.
TEST(IxmlReading, UserBitsAndOriginationFromBextSection)
{
    EXPECT_EQ(parsed(bwfxml("<UBITS>12311801</UBITS>")).ubits, "$12311801");
    EXPECT_EQ(parsed(bwfxml("<UBITS>$12311801</UBITS>")).ubits, "$12311801");

    // The time is written with dashes here and must come out with colons, while the date keeps its
    // dashes.
    const std::string bext = "<BEXT><BWF_ORIGINATION_DATE>2024-01-02</BWF_ORIGINATION_DATE>"
                             "<BWF_ORIGINATION_TIME>10-11-12</BWF_ORIGINATION_TIME></BEXT>";
    const BwfMetadata filled = parsed(bwfxml(bext));
    EXPECT_EQ(filled.originationDate, "2024-01-02");
    EXPECT_EQ(filled.originationTime, "10:11:12");

    // A date and time already in the record stay: the BEXT section fills them when they are empty.
    BwfMetadata fromChunk;
    fromChunk.originationDate = "2023-12-31";
    fromChunk.originationTime = "23:59:59";
    const BwfMetadata kept = parsed(bwfxml(bext), fromChunk);
    EXPECT_EQ(kept.originationDate, "2023-12-31");
    EXPECT_EQ(kept.originationTime, "23:59:59");
}

// Tracks keep the order of the text, not that of their indexes. Name and function are looked for
// inside the track's own element, so a missing one stays empty.
TEST(IxmlReading, TrackList)
{
    // What one entry of the list must read as; an empty text stands for a missing element.
    struct Track {
        int32_t index;
        std::string name;
        std::string function;
    };
    struct Case {
        const char* label;
        std::string list;
        std::vector<Track> tracks;
    };
    // A track without a usable index takes its place in the list, counted from 1: the third one,
    // with "x", gets 3. An unclosed track swallows a track that starts inside it: in A, B, C, the
    // "B" is lost and "C" becomes number 2. The list itself must have its end tag, or nothing is
    // read from it.
    const Case cases[] = {
        {"stated indexes, order kept",
         "<TRACK_LIST><TRACK><CHANNEL_INDEX>3</CHANNEL_INDEX><NAME>Boom</NAME><FUNCTION>M</FUNCTION></TRACK>"
         "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Lav</NAME></TRACK></TRACK_LIST>",
         {{3, "Boom", "M"}, {1, "Lav", ""}}},
        {"missing name stays empty, running count stands in",
         "<TRACK_LIST><TRACK></TRACK><TRACK><NAME>Two</NAME></TRACK><TRACK><CHANNEL_INDEX>x</CHANNEL_INDEX></TRACK></TRACK_LIST>",
         {{1, "", ""}, {2, "Two", ""}, {3, "", ""}}},
        {"zero and negative indexes kept",
         "<TRACK_LIST><TRACK><CHANNEL_INDEX>0</CHANNEL_INDEX></TRACK><TRACK><CHANNEL_INDEX>-2</CHANNEL_INDEX></TRACK></TRACK_LIST>",
         {{0, "", ""}, {-2, "", ""}}},
        {"index beyond 32 bits takes the count",
         "<TRACK_LIST><TRACK><CHANNEL_INDEX>4294967297</CHANNEL_INDEX></TRACK></TRACK_LIST>", {{1, "", ""}}},
        {"unclosed track runs to the end of the list",
         "<TRACK_LIST><TRACK><NAME>A</NAME></TRACK><TRACK><NAME>B</NAME></TRACK_LIST>", {{1, "A", ""}, {2, "B", ""}}},
        {"a track reaches to the first end tag after it",
         "<TRACK_LIST><TRACK><NAME>A</NAME><TRACK><NAME>B</NAME></TRACK><TRACK><NAME>C</NAME></TRACK></TRACK_LIST>",
         {{1, "A", ""}, {2, "C", ""}}},
        {"name of a track does not leak from the next",
         "<TRACK_LIST><TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX></TRACK><TRACK><NAME>B</NAME></TRACK></TRACK_LIST>",
         {{1, "", ""}, {2, "B", ""}}},
        {"TrackList spelling", "<TrackList><TRACK><NAME>A</NAME></TRACK></TrackList>", {{1, "A", ""}}},
        {"list without end tag reads nothing", "<TRACK_LIST><TRACK><NAME>A</NAME></TRACK>", {}},
        {"track outside the list ignored", "<TRACK><NAME>A</NAME></TRACK><TRACK_LIST></TRACK_LIST>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BwfMetadata m = parsed(bwfxml(c.list));
        // Stops the test on a different count, as the loop below indexes both lists by the same i.
        ASSERT_EQ(m.tracks.size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            // Adds the position to the label, so a failure names the track as well as the row.
            SCOPED_TRACE(i);
            EXPECT_EQ(m.tracks[i].channelIndex, c.tracks[i].index);
            EXPECT_EQ(m.tracks[i].name, c.tracks[i].name);
            EXPECT_EQ(m.tracks[i].function, c.tracks[i].function);
        }
    }
}

// The description is a fallback taken value by value: an element that is missing or empty in the
// iXML is filled from it, and one with a value is kept.
TEST(IxmlReading, DescriptionFillsWhatIxmlLeftEmpty)
{
    BwfMetadata start = withRate(48000);
    // The track lines skip number 2, which shows that the channel index comes from the number in
    // the line: the second track must be 3, not 2.
    start.description = "aSCENE=D12\naTAKE=4\naTAPE=DT\naNOTE=from desc\naTAG=proj\naSPEED=25.000-ND\n"
                        "aTRK1=Boom\naTRK3=Lav\n";
    {
        SCOPED_TRACE("empty iXML values give way to the description");
        // SCENE is present but empty and counts as missing, so D12 is used; TAKE has a value, so 7
        // stands against the 4 in the description.
        const BwfMetadata m = parsed(bwfxml("<SCENE></SCENE><TAKE>7</TAKE>"), start);
        EXPECT_EQ(m.scene, "D12");
        EXPECT_EQ(m.take, "7");
        EXPECT_EQ(m.tape, "DT");
        EXPECT_EQ(m.notes, "from desc");
        EXPECT_EQ(m.project, "proj"); // the writer keeps the project in the tag line
        EXPECT_DOUBLE_EQ(m.frameRate, 25.0);
        EXPECT_EQ(m.tcSampleRate, 0u); // a-style: no stamp rate
        ASSERT_EQ(m.tracks.size(), 2u);
        EXPECT_EQ(m.tracks[0].channelIndex, 1);
        EXPECT_EQ(m.tracks[0].name, "Boom");
        EXPECT_EQ(m.tracks[1].channelIndex, 3);
        EXPECT_EQ(m.tracks[1].name, "Lav");
    }
    {
        SCOPED_TRACE("iXML frame rate, project and tracks win");
        // The track list is taken whole from one source: a single iXML track replaces both
        // description tracks and is not merged with them.
        const BwfMetadata m = parsed(bwfxml("<PROJECT>Film</PROJECT><SPEED><TIMECODE_RATE>24</TIMECODE_RATE></SPEED>"
                                            "<TRACK_LIST><TRACK><NAME>X</NAME></TRACK></TRACK_LIST>"),
                                     start);
        EXPECT_DOUBLE_EQ(m.frameRate, 24.0);
        EXPECT_EQ(m.project, "Film");
        ASSERT_EQ(m.tracks.size(), 1u);
        EXPECT_EQ(m.tracks[0].name, "X");
    }
    {
        SCOPED_TRACE("no description, no fallback");
        // Without a description the scene stays empty and the frame rate stays 0, even though the
        // sample rate is known.
        const BwfMetadata m = parsed(bwfxml(""), withRate(48000));
        EXPECT_TRUE(m.scene.empty());
        EXPECT_EQ(m.frameRate, 0.0);
    }
}

// How the stamp rate follows from the description alone depends on the style of its lines as well
// as on the frame rate.
TEST(IxmlReading, DescriptionUserBitsAndDStyleStampRate)
{
    struct Case {
        const char* label;
        std::string description;
        std::string ixml;
        uint32_t tcSampleRate;
    };
    // The styles part at whole frame rates: at 25 the d style gives the sample rate, 48000, while
    // the a style leaves 0. At 23.976 and 29.97 both pull 48000 up to 48048. A stamp rate stated
    // in the iXML wins even when it differs from the sample rate, as 44100 does here.
    const Case cases[] = {
        {"d style at 23.976 pulls up", "TS=11223344\ndSCENE=1\ndFRAMERATE=23.976FF\n", "", 48048},
        {"d style at 29.97 pulls up", "DUBITS=1\ndFRAMERATE=29.97FF\n", "", 48048},
        {"d style at 25 counts in the sample rate", "TS=1\ndFRAMERATE=25FF\n", "", 48000},
        {"d style keeps a stated stamp rate", "TS=1\ndFRAMERATE=23.976FF\n",
         "<SPEED><TIMESTAMP_SAMPLE_RATE>44100</TIMESTAMP_SAMPLE_RATE></SPEED>", 44100},
        {"d style without frame rate", "TS=1\n", "", 0},
        {"a style at 23.976 pulls up", "aSPEED=23.976-ND\n", "", 48048},
        {"a style at 25 leaves it", "aSPEED=25.000-ND\n", "", 0},
        {"no prefix at 29.97 pulls up", "SPEED=29.970-ND\n", "", 48048},
        {"d style keeps a stated pulled-up rate", "TS=1\ndFRAMERATE=29.97FF\n",
         "<SPEED><TIMESTAMP_SAMPLE_RATE>48048</TIMESTAMP_SAMPLE_RATE></SPEED>", 48048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BwfMetadata start = withRate(48000);
        start.description = c.description;
        EXPECT_EQ(parsed(bwfxml(c.ixml), start).tcSampleRate, c.tcSampleRate);
    }
    // A sample rate whose pull-up does not fit 32 bits leaves the stamp rate.
    for (const uint32_t rate : {4290676619u, 4294967295u}) {
        SCOPED_TRACE(rate);
        // The first rate is the lowest that fails: 4290676619 * 1.001 rounds to 4294967296, one
        // more than 32 bits hold. The d style then leaves 0 and does not fall back to the plain
        // sample rate.
        BwfMetadata start = withRate(rate);
        start.description = "TS=1\ndFRAMERATE=29.97FF\n";
        EXPECT_EQ(parsed(bwfxml(""), start).tcSampleRate, 0u);
    }
    BwfMetadata start;
    // The parse gets an empty text, so this also shows that the fallback runs when there is no XML
    // at all.
    start.description = "TS=11223344\n";
    EXPECT_EQ(parsed("", start).ubits, "11223344"); // no "$" from the description
}

// Goes through readMetadata, so it covers finding the chunks, dropping the padding and joining
// bext with iXML, whichever side of the audio the iXML lies on.
TEST(IxmlReading, ChunkReadingFromFiles)
{
    const std::string xml = bwfxml("<SCENE>12</SCENE><TRACK_LIST><TRACK><NAME>Boom</NAME></TRACK></TRACK_LIST>");
    BextFields bext;
    // These lines have no maker's prefix. The scene differs from the "12" in the iXML, so each row
    // shows which source supplied it.
    bext.description = "SCENE=desc\r\nTAKE=5\r\nTAPE=R9\r\n";
    struct Case {
        const char* label;
        std::string bytes;
        std::string scene;
        std::string take;
    };
    // An empty take means that no description was read. An iXML chunk whose declared size runs
    // past the end of the file is still read as far as the file goes. With another form type
    // neither chunk is used, although both are in the file.
    const Case cases[] = {
        {"plain", WavBuilder{}.fmt(48000, 24, 2).ixml(xml).frames(4).bytes(), "12", ""},
        {"padded with NULs", WavBuilder{}.fmt(48000, 24, 2).ixml(xml, 4096, '\0').frames(4).bytes(), "12", ""},
        {"padded with spaces", WavBuilder{}.fmt(48000, 24, 2).ixml(xml, 4096, ' ').frames(4).bytes(), "12", ""},
        {"after the audio", WavBuilder{}.fmt(48000, 24, 2).frames(4).ixml(xml).bytes(), "12", ""},
        {"bext and iXML: iXML first, description for the rest",
         WavBuilder{}.fmt(48000, 24, 2).bext(bext).ixml(xml).frames(4).bytes(), "12", "5"},
        // Bext-only recorders: their description is all the metadata there is.
        {"bext without iXML uses the description", WavBuilder{}.fmt(48000, 24, 2).bext(bext).frames(4).bytes(), "desc", "5"},
        {"iXML of size 0 still runs the fallback", WavBuilder{}.bext(bext).ixml("").fmt(48000, 24, 2).bytes(), "desc", "5"},
        {"iXML size past the end of the file",
         WavBuilder{}.fmt(48000, 24, 2).ixml(xml).declaredSize(0xFFFFFFF0u).bytes(), "12", ""},
        {"not a WAVE file: nothing at all", WavBuilder{}.formType("AVI ").bext(bext).ixml(xml).bytes(), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BwfMetadata m = readBytes(c.bytes);
        EXPECT_EQ(m.scene, c.scene);
        EXPECT_EQ(m.take, c.take);
    }
}

TEST(IxmlReading, HostileMarkupAroundRealElements)
{
    // Texts that once cost a search per "<", or that a tag index could get
    // wrong: values must still be found exactly where a plain search finds them.
    struct Case {
        const char* label;
        std::string text;
        std::string scene;
        std::string take;
    };
    // Long enough that work repeated for each "<" over the rest of the text would show up as a
    // slow test.
    const std::string many(20000, '<');
    // A value ends at the first "<", whether or not that one begins a tag: "12" followed by 20000
    // of them is still "12", and "9 " before an unfinished "<TAKE" gives "9". In "<<<SCENE>" the
    // "<" next to the name is the one that opens the tag.
    const Case cases[] = {
        {"many < before the elements", many + "<SCENE>12</SCENE><TAKE>3</TAKE>", "12", "3"},
        {"many < between value and next tag", "<SCENE>12" + many + "<TAKE>3</TAKE>", "12", "3"},
        {"a < inside a would-be name", "<SC<SCENE>7</SCENE>", "7", ""},
        {"> shared by several <", "<<<SCENE>8</SCENE>", "8", ""},
        {"value running to a < without >", "<SCENE>9 <TAKE", "9", ""},
        {"overlong name is no tag", "<" + std::string(100, 'A') + "><SCENE>5</SCENE>", "5", ""},
        {"no > at all", many, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BwfMetadata m = parsed(c.text);
        EXPECT_EQ(m.scene, c.scene);
        EXPECT_EQ(m.take, c.take);
    }
}

// A note inside SPEED is about the speed and must not be taken for the take's note, wherever the
// section stands. This is an exception to the rule for SCENE, where the first element counts in
// whatever section it lies.
TEST(IxmlReading, NotesComeFromTheNoteOutsideTheSpeedSection)
{
    const std::string speed = "<SPEED><NOTE>camera overcranked</NOTE><TIMECODE_RATE>25</TIMECODE_RATE></SPEED>";
    struct Case {
        const char* label;
        std::string inner;
        std::string notes;
    };
    // "kept" is expected where there is no note outside SPEED. A section without its end tag
    // reaches to the end of the text, so in that row the second note, "y", lies inside it and is
    // passed over as well.
    const Case cases[] = {
        {"speed section first", speed + "<NOTE>plane</NOTE>", "plane"},
        {"take's note first", "<NOTE>plane</NOTE>" + speed, "plane"},
        {"only a speed note", speed, "kept"},
        {"empty speed note, take's note after", "<SPEED><NOTE></NOTE></SPEED><NOTE>plane</NOTE>", "plane"},
        {"speed section without end holds the rest", "<SPEED><NOTE>x</NOTE><NOTE>y</NOTE>", "kept"},
        {"lower-case note outside", speed + "<note>plane</note>", "plane"},
        {"capitalised speed section", "<Speed><NOTE>x</NOTE></Speed><NOTE>plane</NOTE>", "plane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BwfMetadata start;
        start.notes = "kept";  // what the description fallback or nothing would leave
        const BwfMetadata m = parsed(bwfxml(c.inner), start);
        EXPECT_EQ(m.notes, c.notes);
        // Passing over the note must not lose the rest of the section: the rate in the same SPEED
        // still has to be read. Rows without a rate expect the 0 of a blank record.
        EXPECT_DOUBLE_EQ(m.frameRate, c.inner.find("TIMECODE_RATE") != std::string::npos ? 25.0 : 0.0);
    }
}
