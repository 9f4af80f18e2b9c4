/*
 * Checks how edits to recording metadata are carried into an iXML text without rebuilding it.
 * IxmlUpdater::apply gets the text, a record of what the file holds and a record of what is
 * wanted; it changes the string in place and reports whether it did.
 * BwfMetadataWriter::updateIxmlFields does the same on a stream, where the chunk has a fixed size
 * and neighbours that must survive. BwfMetadataReader::parseIxml reads results back, so that
 * writer and reader have to agree on escaping and on which element carries a value.
 */
#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"
#include "IxmlUpdater.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <sstream>
#include <string>

namespace {

// The body brings its own indentation and last newline, since the root end tag follows it
// directly. Nothing comes after that tag, so whatever a chunk test appends is fill behind the
// root.
std::string doc(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<BWFXML>\n" + body + "</BWFXML>";
}

// Track 1 has no FUNCTION while track 2 has one: a search that ran past the end of track 1 would
// find LAV there, which the borrowing case below depends on.
const std::string kTwoTracks =
    "  <TRACK_LIST>\n"
    "    <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</NAME></TRACK>\n"
    "    <TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>Lav</NAME><FUNCTION>LAV</FUNCTION></TRACK>\n"
    "  </TRACK_LIST>\n";

// current = the file as the reader sees it, edited = the record of changes.
using Edit = std::function<void(BwfMetadata& current, BwfMetadata& edited)>;

// One table row; changed is the value apply must return. Rows with false repeat the input as
// expected, so a refusal that still touched the text fails too.
struct TextCase {
    const char* name;
    std::string text;
    Edit edit;
    std::string expected;
    bool changed;
};

// Applies each case's edit to its text: the result and the text must be the
// expected ones.
void expectTextCases(std::span<const TextCase> cases)
{
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records start from the same defaults, so a field the edit leaves alone is equal in
        // them. The "circled false" row relies on this: it sets the flag in current and leaves
        // edited at its default, which asks for FALSE.
        BwfMetadata current;
        BwfMetadata edited;
        c.edit(current, edited);
        std::string text = c.text;
        EXPECT_EQ(IxmlUpdater::apply(text, current, edited), c.changed);
        EXPECT_EQ(text, c.expected);
    }
}

BwfTrackInfo track(int32_t channel, std::string name, std::string function = {})
{
    return {channel, std::move(name), std::move(function)};
}

// Repeats the content of kTwoTracks, so the two must be changed together. An edit may then list
// fewer tracks than the text: with just track 1 in edited, track 2 keeps its text.
void twoTracksCurrent(BwfMetadata& current)
{
    current.tracks = {track(1, "Boom"), track(2, "Lav", "LAV")};
}

// Two comparisons decide what happens. An element that is present is compared with the wanted
// value by what its text reads as, whatever the current record says. A missing element is inserted
// when the wanted value differs from the current record, so scene 12 in both adds nothing to an
// empty root.
TEST(IxmlUpdateTest, RewritesProductionElementsAsText)
{
    // A scene of 11 in the text is rewritten to 12 even with 12 in both records, while "a & b",
    // escaped and with blanks around it, already reads as wanted and stays. Inserted lines go
    // before the root end tag in the order NOTE, TAKE, PROJECT, CIRCLED, whatever the order of the
    // assignments. Clearing the wild track cuts out the element itself, so its indentation and
    // newline remain. A lower-case scene element does not count as SCENE and is neither updated
    // nor an obstacle to inserting one.
    const TextCase cases[] = {
        {"replace scene", doc("  <SCENE>12</SCENE>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.scene = "12"; e.scene = "12A"; },
         doc("  <SCENE>12A</SCENE>\n"), true},
        {"equal scene untouched", doc("  <SCENE>12</SCENE>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.scene = "12"; e.scene = "12"; },
         doc("  <SCENE>12</SCENE>\n"), false},
        {"scene that reads as the wanted one keeps its text", doc("  <SCENE> a &amp; b </SCENE>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.scene = "x"; e.scene = "a & b"; },
         doc("  <SCENE> a &amp; b </SCENE>\n"), false},
        {"stale scene rewritten although the merged one is the wanted one", doc("  <SCENE>11</SCENE>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.scene = "12"; e.scene = "12"; },
         doc("  <SCENE>12</SCENE>\n"), true},
        {"missing element inserted only for a value that differs from the file's", doc(""),
         [](BwfMetadata& c, BwfMetadata& e) { c.scene = "12"; e.scene = "12"; }, doc(""), false},
        {"inserted in table order", doc(""),
         [](BwfMetadata&, BwfMetadata& e) { e.project = "P"; e.take = "3"; e.notes = "n"; e.circled = true; },
         doc("  <NOTE>n</NOTE>\n  <TAKE>3</TAKE>\n  <PROJECT>P</PROJECT>\n  <CIRCLED>TRUE</CIRCLED>\n"), true},
        {"lower-case element stays, upper-case one inserted", doc("  <scene>1</scene>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.scene = "1"; e.scene = "2"; },
         doc("  <scene>1</scene>\n  <SCENE>2</SCENE>\n"), true},
        {"no root end tag, nothing inserted", "<BWFXML>\n  <TAKE>1</TAKE>\n",
         [](BwfMetadata&, BwfMetadata& e) { e.project = "P"; }, "<BWFXML>\n  <TAKE>1</TAKE>\n", false},
        {"xml specials escaped", doc("  <NOTE>old</NOTE>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.notes = "old"; e.notes = "a & b < c > d"; },
         doc("  <NOTE>a &amp; b &lt; c &gt; d</NOTE>\n"), true},
        {"circled false", doc("  <CIRCLED>TRUE</CIRCLED>\n"),
         [](BwfMetadata& c, BwfMetadata&) { c.circled = true; }, doc("  <CIRCLED>FALSE</CIRCLED>\n"), true},
        {"wild track set", doc("  <WILD_TRACK>FALSE</WILD_TRACK>\n"),
         [](BwfMetadata&, BwfMetadata& e) { e.wildTrack = true; }, doc("  <WILD_TRACK>TRUE</WILD_TRACK>\n"), true},
        {"wild track cleared removes the element", doc("  <WILD_TRACK>TRUE</WILD_TRACK>\n"),
         [](BwfMetadata& c, BwfMetadata&) { c.wildTrack = true; }, doc("  \n"), true},
        {"wild track cleared without element", doc(""),
         [](BwfMetadata& c, BwfMetadata&) { c.wildTrack = true; }, doc(""), false},
        {"wild track inserted", doc(""), [](BwfMetadata&, BwfMetadata& e) { e.wildTrack = true; },
         doc("  <WILD_TRACK>TRUE</WILD_TRACK>\n"), true},
        // Malformed texts: nothing may reach past the element.
        {"end tag before start tag is skipped", doc("  </SCENE>\n  <TAKE>1</TAKE>\n  <SCENE>4</SCENE>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.scene = "4"; e.scene = "5"; },
         doc("  </SCENE>\n  <TAKE>1</TAKE>\n  <SCENE>4</SCENE>\n"), false},
        {"unclosed element is skipped", doc("  <SCENE>4\n  <TAKE>1</TAKE>\n  <NOTE>x</NOTE></SCENE>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.scene = "4"; e.scene = "5"; },
         doc("  <SCENE>4\n  <TAKE>1</TAKE>\n  <NOTE>x</NOTE></SCENE>\n"), false},
        {"start tag without any end tag is skipped", doc("  <SCENE>4\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.scene = "4"; e.scene = "5"; }, doc("  <SCENE>4\n"), false},
        {"unclosed wild track is not removed", doc("  <WILD_TRACK>TRUE\n  <TAKE>1</TAKE></WILD_TRACK>\n"),
         [](BwfMetadata& c, BwfMetadata&) { c.wildTrack = true; },
         doc("  <WILD_TRACK>TRUE\n  <TAKE>1</TAKE></WILD_TRACK>\n"), false},
    };
    // In the malformed rows an end tag is missing, comes first or lies beyond other elements.
    // Replacing up to such a tag would swallow the TAKE and NOTE in between, so the text must stay
    // and the result be false.
    expectTextCases(cases);
}

// A track in edited finds its place through CHANNEL_INDEX, and the search for NAME and FUNCTION
// stays between the TRACK tags around that index. These elements are replaced, not inserted: an
// unknown channel or a track without FUNCTION leaves the text as it was.
TEST(IxmlUpdateTest, RewritesTrackNamesAndFunctionsInsideTheirTrack)
{
    // The row with the unclosed NAME is a trap for end tags: the next one after Boom closes the
    // NAME of track 2, and a replacement reaching up to it would delete the boundary between the
    // tracks.
    const TextCase cases[] = {
        {"name of track 1 only", doc(kTwoTracks),
         [](BwfMetadata& c, BwfMetadata& e) { twoTracksCurrent(c); e.tracks = {track(1, "Boom 2")}; },
         doc("  <TRACK_LIST>\n"
             "    <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom 2</NAME></TRACK>\n"
             "    <TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>Lav</NAME><FUNCTION>LAV</FUNCTION></TRACK>\n"
             "  </TRACK_LIST>\n"),
         true},
        {"function of a track without FUNCTION is not borrowed from the next", doc(kTwoTracks),
         [](BwfMetadata& c, BwfMetadata& e) { twoTracksCurrent(c); e.tracks = {track(1, "Boom", "BOOM")}; },
         doc(kTwoTracks), false},
        {"long name and function both replaced", doc(kTwoTracks),
         [](BwfMetadata& c, BwfMetadata& e) {
             twoTracksCurrent(c);
             // The escaped name takes 36 characters where Lav took 3, so the FUNCTION behind it
             // moves by 33. A position found before the name was replaced would no longer point at
             // LAV.
             e.tracks = {track(1, "Boom"), track(2, "Lavalier on the lead <A&B>", "LAV2")};
         },
         doc("  <TRACK_LIST>\n"
             "    <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</NAME></TRACK>\n"
             "    <TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>Lavalier on the lead &lt;A&amp;B&gt;</NAME>"
             "<FUNCTION>LAV2</FUNCTION></TRACK>\n"
             "  </TRACK_LIST>\n"),
         true},
        {"unknown channel index skipped", doc(kTwoTracks),
         [](BwfMetadata& c, BwfMetadata& e) { twoTracksCurrent(c); e.tracks = {track(1, "Boom"), track(2, "Lav", "LAV"), track(3, "X")}; },
         doc(kTwoTracks), false},
        {"unclosed NAME followed by the next track's is skipped",
         doc("  <TRACK_LIST>\n"
             "    <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</TRACK>\n"
             "    <TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>Lav</NAME></TRACK>\n"
             "  </TRACK_LIST>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.tracks = {track(1, "Boom"), track(2, "Lav")}; e.tracks = {track(1, "New")}; },
         doc("  <TRACK_LIST>\n"
             "    <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</TRACK>\n"
             "    <TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>Lav</NAME></TRACK>\n"
             "  </TRACK_LIST>\n"),
         false},
        {"key of a track without its own TRACK start tag is skipped",
         doc("  <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>A</NAME></TRACK>\n"
             "  <CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>B</NAME></TRACK>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.tracks = {track(1, "A")}; e.tracks = {track(1, "A"), track(2, "C")}; },
         doc("  <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>A</NAME></TRACK>\n"
             "  <CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>B</NAME></TRACK>\n"),
         false},
    };
    expectTextCases(cases);
}

// The start is one 64-bit sample count stored as two 32-bit halves, in SPEED and again in BEXT
// under other names. Each half is judged by its own number within its own section, and is replaced
// but not inserted.
TEST(IxmlUpdateTest, NewStartRewritesExistingTimestampElementsOnly)
{
    const uint64_t start = (uint64_t{3} << 32) | 1234;  // above 32 bits: both halves matter
    // Going from 2190940753 to 2190988753 adds 48000 samples and stays below 4294967296, so the
    // high half is 0 before and after: "0000000000" and " 00 " both read as 0 and keep their text
    // while the low halves change. Likewise "+01234" reads as 1234 and stays. An element outside
    // its section is not touched, even when an unclosed BEXT follows it.
    const TextCase cases[] = {
        {"speed and bext sections",
         doc("  <SPEED>\n"
             "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0000000000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\n"
             "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>2190940753</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\n"
             "  </SPEED>\n"
             "  <BEXT><BWF_TIME_REFERENCE_LOW>-1944591466</BWF_TIME_REFERENCE_LOW>"
             "<BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH></BEXT>\n"),
         [start](BwfMetadata& c, BwfMetadata& e) { c.timeReference = 2190940753; e.timeReference = start; },
         doc("  <SPEED>\n"
             "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>3</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\n"
             "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>1234</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\n"
             "  </SPEED>\n"
             "  <BEXT><BWF_TIME_REFERENCE_LOW>1234</BWF_TIME_REFERENCE_LOW>"
             "<BWF_TIME_REFERENCE_HIGH>3</BWF_TIME_REFERENCE_HIGH></BEXT>\n"),
         true},
        {"lower-case elements in a capitalised section",
         doc("  <Speed><timestamp_samples_since_midnight_lo>5</timestamp_samples_since_midnight_lo>"
             "<timestamp_samples_since_midnight_hi>0</timestamp_samples_since_midnight_hi></Speed>\n"),
         [start](BwfMetadata&, BwfMetadata& e) { e.timeReference = start; },
         doc("  <Speed><timestamp_samples_since_midnight_lo>1234</timestamp_samples_since_midnight_lo>"
             "<timestamp_samples_since_midnight_hi>3</timestamp_samples_since_midnight_hi></Speed>\n"),
         true},
        // A half whose number stays is the recorder's text, kept as written.
        {"unchanged high halves keep their text",
         doc("  <SPEED>\n"
             "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0000000000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\n"
             "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>2190940753</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\n"
             "  </SPEED>\n"
             "  <BEXT><BWF_TIME_REFERENCE_LOW>-1944591466</BWF_TIME_REFERENCE_LOW>"
             "<BWF_TIME_REFERENCE_HIGH> 00 </BWF_TIME_REFERENCE_HIGH></BEXT>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.timeReference = 2190940753; e.timeReference = 2190988753; },
         doc("  <SPEED>\n"
             "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0000000000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\n"
             "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>2190988753</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\n"
             "  </SPEED>\n"
             "  <BEXT><BWF_TIME_REFERENCE_LOW>2190988753</BWF_TIME_REFERENCE_LOW>"
             "<BWF_TIME_REFERENCE_HIGH> 00 </BWF_TIME_REFERENCE_HIGH></BEXT>\n"),
         true},
        {"an unchanged low half keeps its text, a high half that is no plain number is rewritten",
         doc("  <SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0x0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
             "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>+01234</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>\n"),
         [start](BwfMetadata& c, BwfMetadata& e) { c.timeReference = 1234; e.timeReference = start; },
         doc("  <SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>3</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
             "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>+01234</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>\n"),
         true},
        {"never inserted", doc("  <SPEED>\n  </SPEED>\n  <BEXT></BEXT>\n"),
         [start](BwfMetadata&, BwfMetadata& e) { e.timeReference = start; },
         doc("  <SPEED>\n  </SPEED>\n  <BEXT></BEXT>\n"), false},
        {"outside their section untouched",
         doc("  <BWF_TIME_REFERENCE_LOW>7</BWF_TIME_REFERENCE_LOW>\n  <BEXT>\n"),
         [start](BwfMetadata&, BwfMetadata& e) { e.timeReference = start; },
         doc("  <BWF_TIME_REFERENCE_LOW>7</BWF_TIME_REFERENCE_LOW>\n  <BEXT>\n"), false},
        {"same start untouched",
         doc("  <SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>5</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.timeReference = 5; e.timeReference = 5; },
         doc("  <SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>5</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>\n"),
         false},
        // Each element is compared with the wanted start, not with the
        // file's merged one: an element left behind by a save that stopped
        // part way is brought up to date.
        {"an element that states another start is rewritten, merged start unchanged",
         doc("  <SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>9</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>\n"),
         [](BwfMetadata& c, BwfMetadata& e) { c.timeReference = 5; e.timeReference = 5; },
         doc("  <SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>5</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>\n"),
         true},
    };
    expectTextCases(cases);
}

// The notes and the scene have no element in the text and go in by insertion. The track's NAME and
// FUNCTION must be there, though empty, because track elements are not inserted. Both paths have
// to escape, and the reader has to undo it.
TEST(IxmlUpdateTest, EscapedValuesReadBackUnchanged)
{
    BwfMetadata current;
    BwfMetadata edited;
    edited.notes = "a & b < c";
    edited.scene = "<12>";
    edited.tracks = {track(1, "R&D", "M>S")};
    std::string text = doc("  <TRACK_LIST><TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME></NAME>"
                           "<FUNCTION></FUNCTION></TRACK></TRACK_LIST>\n");
    ASSERT_TRUE(IxmlUpdater::apply(text, current, edited));

    BwfMetadata read;
    BwfMetadataReader::parseIxml(text, read);
    EXPECT_EQ(read.notes, edited.notes);
    EXPECT_EQ(read.scene, edited.scene);
    ASSERT_EQ(read.tracks.size(), 1u);
    EXPECT_EQ(read.tracks[0].name, "R&D");
    EXPECT_EQ(read.tracks[0].function, "M>S");
}

// The chunk on a stream: 4 bytes before, the chunk data, 4 bytes after.
struct ChunkCase {
    const char* name;
    std::string data;      // chunk data as stored
    std::string scene;     // edited scene (file holds 12)
    // What updateIxmlFields returns; in the rows with false the chunk data stays byte for byte as
    // stored.
    bool result;
    std::string expected;  // chunk data afterwards
};

// The chunk cannot grow, so a longer text takes its extra bytes from the NULs and blanks behind
// the root end tag, and a shorter one leaves NULs in the bytes it frees. When the room is too
// small, or other bytes follow the root end, growing is refused as a whole. Without a root end tag
// neither growing nor shrinking is allowed.
TEST(IxmlUpdateTest, KeepsTheChunkSizeAndWritesOnlyWhatFits)
{
    const std::string body = doc("<SCENE>12</SCENE>");
    // Going from 12 to 12AB needs 2 bytes: 5 blanks behind the root become 3, and 7 mixed NULs and
    // blanks become 5. Going from 12 to 9 frees 1 byte, which becomes a NUL. Strings with NULs
    // inside are built with an explicit length, because a constructor given just the literal would
    // stop at the first NUL.
    const ChunkCase cases[] = {
        {"grows into the NUL fill", body + std::string(3, '\0'), "12A", true,
         doc("<SCENE>12A</SCENE>") + std::string(2, '\0')},
        {"fills the chunk exactly: nothing written", body, "12A", false, body},
        {"shrinks and gets a NUL", body, "9", true, doc("<SCENE>9</SCENE>") + std::string(1, '\0')},
        {"blank padding after the root is room, taken from its end", body + "\r\n   ", "12AB", true,
         doc("<SCENE>12AB</SCENE>") + "\r\n "},
        {"blanks before the root end are text", doc("<SCENE>12</SCENE>   "), "12A", false,
         doc("<SCENE>12</SCENE>   ")},
        // Other bytes after the root end (a size that takes in the next
        // chunk): the text keeps its length, and those bytes stay as they are.
        {"bytes after the root end: no growth", body + std::string("\ndata\x10\0\0\0", 9) + std::string(6, '\0'), "12A",
         false, body + std::string("\ndata\x10\0\0\0", 9) + std::string(6, '\0')},
        {"bytes after the root end: same length written", body + "\ndata" + std::string(6, '\0'), "13", true,
         doc("<SCENE>13</SCENE>") + "\ndata" + std::string(6, '\0')},
        {"no root end: no growth", "<BWFXML><SCENE>12</SCENE>" + std::string(8, '\0'), "12A", false,
         "<BWFXML><SCENE>12</SCENE>" + std::string(8, '\0')},
        {"no root end: no shrinking", "<BWFXML><SCENE>12</SCENE>" + std::string(8, '\0'), "9", false,
         "<BWFXML><SCENE>12</SCENE>" + std::string(8, '\0')},
        {"NULs and blanks mixed after the root end are room", body + std::string("\n\0 \0\r\n\0", 7), "12AB", true,
         doc("<SCENE>12AB</SCENE>") + std::string("\n\0 \0\r", 5)},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The four bytes on either side play the neighbours of the chunk. They put the data at
        // offset 4 and reveal a write that begins too early or runs too far.
        const std::string before = "HEAD" + c.data + "TAIL";
        std::stringstream stream(before, std::ios::in | std::ios::out | std::ios::binary);
        BwfMetadata current;
        current.scene = "12";
        BwfMetadata edited;
        edited.scene = c.scene;
        EXPECT_EQ(BwfMetadataWriter::updateIxmlFields(stream, 4, static_cast<uint32_t>(c.data.size()), current,
                                                      edited),
                  c.result);
        // Comparing the whole stream covers the new data, the untouched neighbours and the
        // unchanged total length at once.
        EXPECT_EQ(stream.str(), "HEAD" + c.expected + "TAIL");
    }
}

// The stated size reaches 100 bytes past what the stream holds, so the chunk cannot be read in
// full. The call must then write nothing, not even to the part that is there.
TEST(IxmlUpdateTest, ChunkPastTheEndOfTheStreamIsLeftAlone)
{
    const std::string data = doc("<SCENE>12</SCENE>") + std::string(8, '\0');
    std::stringstream stream("HEAD" + data, std::ios::in | std::ios::out | std::ios::binary);
    BwfMetadata current;
    current.scene = "12";
    BwfMetadata edited;
    // This scene is as long as the old one and there are 8 NULs of fill, so the edit itself would
    // fit; the refusal can come from the size alone.
    edited.scene = "13";
    EXPECT_FALSE(BwfMetadataWriter::updateIxmlFields(stream, 4, static_cast<uint32_t>(data.size() + 100), current,
                                                     edited));
    EXPECT_EQ(stream.str(), "HEAD" + data);
}

// The SPEED section may carry a NOTE about the speed; the take's note is the
// NOTE outside it, wherever the section stands.
TEST(IxmlUpdateTest, TheTakesNoteIsTheOneOutsideTheSpeedSection)
{
    // When this section stands first, its NOTE is also the first in the text, and a plain search
    // for NOTE would overwrite the remark about the camera.
    const std::string speedNote = "  <SPEED>\n    <NOTE>camera overcranked</NOTE>\n    <TIMECODE_RATE>25</TIMECODE_RATE>\n  </SPEED>\n";
    const auto notes = [](const std::string& present, const std::string& wanted) {
        // The strings are captured by copy, as the returned function is kept in the table after
        // the temporaries passed to notes are gone.
        return [present, wanted](BwfMetadata& current, BwfMetadata& edited) {
            current.notes = present;
            edited.notes = wanted;
        };
    };
    // Where the section has the sole NOTE, the take has none: current is empty, and a second NOTE
    // goes in after the section instead of replacing the one inside it.
    const TextCase cases[] = {
        {"speed section first", doc(speedNote + "  <NOTE>plane</NOTE>\n"), notes("plane", "no plane"),
         doc(speedNote + "  <NOTE>no plane</NOTE>\n"), true},
        {"take's note first", doc("  <NOTE>plane</NOTE>\n" + speedNote), notes("plane", "no plane"),
         doc("  <NOTE>no plane</NOTE>\n" + speedNote), true},
        {"only the speed section's note: a take's note is inserted", doc(speedNote), notes("", "plane"),
         doc(speedNote + "  <NOTE>plane</NOTE>\n"), true},
        {"capitalised speed section", doc("  <Speed><NOTE>x</NOTE></Speed>\n  <NOTE>a</NOTE>\n"), notes("a", "b"),
         doc("  <Speed><NOTE>x</NOTE></Speed>\n  <NOTE>b</NOTE>\n"), true},
        // Without its end tag the section runs to the end of the text: a note
        // inserted before the root end would be the speed's, never read as
        // the take's (and inserted again by every save).
        {"speed section without its end: no note inserted", doc("  <SPEED>\n    <NOTE>x</NOTE>\n"), notes("", "plane"),
         doc("  <SPEED>\n    <NOTE>x</NOTE>\n"), false},
    };
    expectTextCases(cases);

    // Second pass over the same rows, now through the reader. Updater and reader must pick the
    // same NOTE: if they differed, a saved note would not be the one read back, and the next save
    // would find a difference again.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        BwfMetadata before;
        BwfMetadataReader::parseIxml(c.text, before);
        BwfMetadata after;
        BwfMetadataReader::parseIxml(c.expected, after);
        BwfMetadata current;
        BwfMetadata edited;
        c.edit(current, edited);
        EXPECT_EQ(before.notes, current.notes);
        // After a change the reader must see the wanted note; in the row that refuses the
        // insertion it must still see the present one, which is empty there.
        EXPECT_EQ(after.notes, c.changed ? edited.notes : current.notes);
    }
}

} // namespace
