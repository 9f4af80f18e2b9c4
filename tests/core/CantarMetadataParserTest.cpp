/*
 * Pins how description text is turned into a CantarMetadata record and back. Single lines go
 * through parseField, and tables of cases check which field a line lands in, how the track list
 * grows and when the style flag turns on; parseDescription does the same for whole texts.
 * buildDescription runs the other way, and the last test joins the two to show what survives the
 * round trip. Table cases do not share a record, so their order does not matter.
 */
#include "CantarMetadataParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(CantarMetadataParserTest, TrimRemovesOnlyBlankTabCrLf)
{
    // Blanks inside the text stay; only the two ends are cut.
    EXPECT_EQ(CantarMetadataParser::trim(" \t\r\n a b \n\r\t "), "a b");
    // Vertical tab and form feed count as content here, so replacing the character set with
    // isspace would break this check.
    EXPECT_EQ(CantarMetadataParser::trim("\v x \f"), "\v x \f");
    EXPECT_EQ(CantarMetadataParser::trim(" \t\r\n"), "");
    EXPECT_EQ(CantarMetadataParser::trim(""), "");
}

struct FieldCase {
    const char* line;
    // A pointer to member lets one loop read whichever string field the line is meant to fill.
    std::string CantarMetadata::*field;
    const char* expected;
    // Expected usesDPrefix. In this table the D forms of the scene and user-bits keys and TS turn
    // it on, even with an empty value; DTAKE and DFRAMERATE do not.
    bool dStyle;
};

TEST(CantarMetadataParserTest, ParseFieldStoresTableKeysInEitherCase)
{
    // Only the first equals sign splits, so "tag=Show=Name" keeps "Show=Name". A rate loses one
    // closing "-ND" or "FF", not both: "25FF-ND" becomes "25FF". The suffix match is
    // case-sensitive, and blanks left in front of it are trimmed afterwards, so "25 \r-ND" gives
    // "25".
    const FieldCase cases[] = {
        {"  scene  =  12A ", &CantarMetadata::scene, "12A", false},
        {"aSCENE=1", &CantarMetadata::scene, "1", false},
        {"dscene=7", &CantarMetadata::scene, "7", true},
        {"TS=", &CantarMetadata::ubits, "", true},
        {"DUBITS=00112233", &CantarMetadata::ubits, "00112233", true},
        {"aUBITS=99", &CantarMetadata::ubits, "", false},  // never read back
        {"DTAKE=3", &CantarMetadata::take, "3", false},
        {"ATAPE=R1", &CantarMetadata::tape, "R1", false},
        {"tag=Show=Name", &CantarMetadata::tag, "Show=Name", false},
        {"ANOTE=noisy plane", &CantarMetadata::note, "noisy plane", false},
        {"SPEED=23.976-ND", &CantarMetadata::frameRate, "23.976", false},
        {"DFRAMERATE=23.976FF", &CantarMetadata::frameRate, "23.976", false},
        {"aSPEED=25FF-ND", &CantarMetadata::frameRate, "25FF", false},
        {"aSPEED=25ff", &CantarMetadata::frameRate, "25ff", false},
        {"aSPEED=F", &CantarMetadata::frameRate, "F", false},
        {"aSPEED=FF", &CantarMetadata::frameRate, "", false},
        {"aSPEED=25 \r-ND", &CantarMetadata::frameRate, "25", false},
        {"dFRAMERATE=24 FF", &CantarMetadata::frameRate, "24", false},
        {"=12", &CantarMetadata::scene, "", false},
        {"SCENE 12", &CantarMetadata::scene, "", false},
        {"SCENES=12", &CantarMetadata::scene, "", false},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh record per line is needed because the style flag, once set, stays set and would
        // leak into the next case.
        CantarMetadata meta;
        CantarMetadataParser::parseField(c.line, meta);
        EXPECT_EQ(meta.*c.field, c.expected);
        EXPECT_EQ(meta.usesDPrefix, c.dStyle);
    }
}

// Both lines go into one record: the second clears the scene but cannot take back the d style set
// by the first.
TEST(CantarMetadataParserTest, EmptyValueReplacesEarlierOneAndStyleFlagSticks)
{
    CantarMetadata meta;
    CantarMetadataParser::parseField("DSCENE=4", meta);
    CantarMetadataParser::parseField("aSCENE=", meta);
    EXPECT_EQ(meta.scene, "");
    EXPECT_TRUE(meta.usesDPrefix);
}

struct TrackCase {
    const char* line;
    size_t size;        // expected list length
    const char* value;  // expected in the last entry when size > 0
};

TEST(CantarMetadataParserTest, TrackKeys)
{
    // The number is one-based and sets the list length, so TRK3 gives three entries with the first
    // two empty. Digits end at the first other character (TRK12A is track 12). Numbers outside 1
    // to 1024 are dropped, which keeps a wild number from growing a huge list, and an empty name
    // adds nothing.
    const TrackCase cases[] = {
        {"TRK3=Boom", 3, "Boom"},
        {"aTRK1=Mix", 1, "Mix"},
        {"dtrk2=Lav", 2, "Lav"},
        {"TRK12A=X", 12, "X"},
        {"TRK 2=Y", 2, "Y"},
        {"TRK+2=Y", 2, "Y"},
        {"TRK1024=X", 1024, "X"},
        {"TRK0=X", 0, ""},
        {"TRK-1=X", 0, ""},
        {"TRK=X", 0, ""},
        {"DTRK=X", 0, ""},
        {"TRKA=X", 0, ""},
        {"TRK2=", 0, ""},
        {"TRK1025=X", 0, ""},
        {"TRK2147483647=X", 0, ""},
        {"TRK99999999999=X", 0, ""},
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.line);
        CantarMetadata meta;
        CantarMetadataParser::parseField(c.line, meta);
        // Must be an ASSERT: the lines below index the list and call back(), which is undefined on
        // an empty one.
        ASSERT_EQ(meta.trackNames.size(), c.size);
        // Written as i + 1 < size because size - 1 would wrap around for the cases that expect no
        // tracks.
        for (size_t i = 0; i + 1 < c.size; ++i)
            EXPECT_EQ(meta.trackNames[i], "");
        if (c.size > 0) {
            EXPECT_EQ(meta.trackNames.back(), c.value);
        }
        EXPECT_FALSE(meta.usesDPrefix);
    }
}

// The return value tells whether the line was used, not whether its key looks familiar: TRK0 has a
// track key but an unusable number, and aUBITS is recognised by no reader path.
TEST(CantarMetadataParserTest, KnownFieldTellsWhichLinesTheCodecKeeps)
{
    CantarMetadata meta;
    EXPECT_TRUE(CantarMetadataParser::parseKnownField("aSCENE=1", meta));
    EXPECT_TRUE(CantarMetadataParser::parseKnownField("aTRK2=Boom", meta));
    EXPECT_FALSE(CantarMetadataParser::parseKnownField("aUBITS=11", meta));
    EXPECT_FALSE(CantarMetadataParser::parseKnownField("free text", meta));
    EXPECT_FALSE(CantarMetadataParser::parseKnownField("TRK0=x", meta));
    EXPECT_FALSE(CantarMetadataParser::parseKnownField("   ", meta));
}

TEST(CantarMetadataParserTest, ParseDescriptionReadsCrLfLikeLf)
{
    const CantarMetadata lf = CantarMetadataParser::parseDescription("sSCENE=x\naSCENE=12\naTAKE=3\n");
    // The CR before each line feed has to be trimmed from the value, or the take would read "3\r".
    const CantarMetadata crlf = CantarMetadataParser::parseDescription("sSCENE=x\r\naSCENE=12\r\naTAKE=3\r\n");
    EXPECT_EQ(lf.scene, "12");
    EXPECT_EQ(lf.take, "3");
    EXPECT_EQ(crlf.scene, lf.scene);
    EXPECT_EQ(crlf.take, lf.take);

    const CantarMetadata empty = CantarMetadataParser::parseDescription("\n\n\n");
    EXPECT_TRUE(empty.scene.empty());
    EXPECT_TRUE(empty.trackNames.empty());
    EXPECT_FALSE(empty.usesDPrefix);

    // With a repeated key the later line wins, and the final line needs no closing line feed.
    const CantarMetadata last = CantarMetadataParser::parseDescription("TAKE=1\nTAKE=2");
    EXPECT_EQ(last.take, "2");
}

struct BuildCase {
    const char* name;
    CantarMetadata meta;
    // Numeric rate handed over beside the record; the record's own rate text is used only when
    // this is not a positive number.
    double frameRate;
    const char* expected;
};

CantarMetadata record(bool d, std::string scene, std::string take, std::string rate = {})
{
    CantarMetadata m;
    m.usesDPrefix = d;
    m.scene = std::move(scene);
    m.take = std::move(take);
    m.frameRate = std::move(rate);
    return m;
}

TEST(CantarMetadataParserTest, BuildDescription)
{
    CantarMetadata full;
    full.ubits = "11223344";
    full.scene = "5";
    full.take = "2";
    full.tape = "R7";
    full.tag = "Show";
    full.note = "n";
    full.trackNames = {"Mix", "", "Boom"};
    // Copied after every field is set, so the two records differ in the style flag alone.
    CantarMetadata fullD = full;
    fullD.usesDPrefix = true;

    // A positive rate is printed with three decimals, so 29.97 becomes "29.970". Zero, negative
    // and NaN rates fall back to the text, which is written as it stands. Empty values produce no
    // line, and an empty track name leaves a gap in the numbering: TRK1 is followed by TRK3. TAG
    // and NOTE keep the a prefix in both styles.
    const BuildCase cases[] = {
        {"a style", record(false, "12", "3"), 23.976, "aSCENE=12\naTAKE=3\naSPEED=23.976-ND\n"},
        {"d style", record(true, "12", "3"), 23.976, "dSCENE=12\ndTAKE=3\ndFRAMERATE=23.976FF\n"},
        {"three decimals", record(false, "", ""), 29.97, "aSPEED=29.970-ND\n"},
        {"whole rate", record(false, "", ""), 24.0, "aSPEED=24.000-ND\n"},
        {"text rate", record(true, "", "", "25"), 0.0, "dFRAMERATE=25FF\n"},
        {"nan takes text", record(false, "", "", "25"), std::nan(""), "aSPEED=25-ND\n"},
        {"no rate", record(false, "", ""), 0.0, ""},
        {"negative rate", record(false, "", ""), -1.0, ""},
        {"line breaks inside values become one space", record(false, "1\r\n2", "3\n\n\r4"), 0.0,
         "aSCENE=1 2\naTAKE=3 4\n"},
        {"all a", full, 25.0,
         "aUBITS=11223344\naSCENE=5\naTAKE=2\naTAPE=R7\naSPEED=25.000-ND\naTAG=Show\naNOTE=n\n"
         "aTRK1=Mix\naTRK3=Boom\n"},
        {"all d", fullD, 25.0,
         "TS=11223344\ndSCENE=5\ndTAKE=2\ndTAPE=R7\ndFRAMERATE=25.000FF\naTAG=Show\naNOTE=n\n"
         "dTRK1=Mix\ndTRK3=Boom\n"},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CantarMetadataParser::buildDescription(c.meta, c.frameRate), c.expected);
    }
}

TEST(CantarMetadataParserTest, BuiltDescriptionParsesBack)
{
    for (bool d : {false, true}) {
        SCOPED_TRACE(d ? "d style" : "a style");
        CantarMetadata in;
        in.usesDPrefix = d;
        in.ubits = "01020304";
        in.scene = "101A";
        in.take = "4";
        in.tape = "Roll 2";
        in.tag = "Project";
        in.note = "a=b";
        // The leading empty name gets no line of its own; TRK2 restores it by growing the list. A
        // closing empty name would not come back.
        in.trackNames = {"", "Boom", "Lav"};
        const CantarMetadata out =
            CantarMetadataParser::parseDescription(CantarMetadataParser::buildDescription(in, 23.976));
        EXPECT_EQ(out.scene, in.scene);
        EXPECT_EQ(out.take, in.take);
        EXPECT_EQ(out.tape, in.tape);
        EXPECT_EQ(out.tag, in.tag);
        EXPECT_EQ(out.note, in.note);
        EXPECT_EQ(out.trackNames, in.trackNames);
        EXPECT_EQ(out.frameRate, "23.976");
        EXPECT_EQ(out.usesDPrefix, d);
        // The a style writes user bits as aUBITS, which parsing ignores, so they are lost; the d
        // style writes TS, which is read back.
        EXPECT_EQ(out.ubits, d ? in.ubits : "");
    }
}

} // namespace
