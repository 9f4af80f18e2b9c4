/*
 * Compares two BwfMetadata records with one gtest check per field, so a single run names the
 * fields that differ instead of stopping at the first. Only a differing track count ends the
 * comparison early.
 */
#pragma once

#include "BwfMetadata.h"

#include <gtest/gtest.h>

// Field-by-field comparison of two records (the record has no operator==).
// fileFields=false skips filename and fileSize, which only the path-based
// reads fill; description=false skips the bext description, which a write
// may rebuild.
inline void expectSameRecord(const BwfMetadata& a, const BwfMetadata& b, bool fileFields = true,
                             bool description = true)
{
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.bitsPerSample, b.bitsPerSample);
    EXPECT_EQ(a.timeReference, b.timeReference);
    EXPECT_EQ(a.tcSampleRate, b.tcSampleRate);
    // EXPECT_EQ allows no tolerance, so rates and durations must come out identical, not just
    // close.
    EXPECT_EQ(a.frameRate, b.frameRate);
    EXPECT_EQ(a.dropFrame, b.dropFrame);
    EXPECT_EQ(a.isRF64, b.isRF64);
    if (description) {
        EXPECT_EQ(a.description, b.description);
    }
    EXPECT_EQ(a.originator, b.originator);
    EXPECT_EQ(a.originatorReference, b.originatorReference);
    EXPECT_EQ(a.originationDate, b.originationDate);
    EXPECT_EQ(a.originationTime, b.originationTime);
    EXPECT_EQ(a.bextVersion, b.bextVersion);
    EXPECT_EQ(a.umid, b.umid);
    EXPECT_EQ(a.codingHistory, b.codingHistory);
    EXPECT_EQ(a.ubits, b.ubits);
    EXPECT_EQ(a.circled, b.circled);
    EXPECT_EQ(a.wildTrack, b.wildTrack);
    EXPECT_EQ(a.scene, b.scene);
    EXPECT_EQ(a.project, b.project);
    EXPECT_EQ(a.tape, b.tape);
    EXPECT_EQ(a.take, b.take);
    EXPECT_EQ(a.notes, b.notes);
    // Must be fatal: the loop below indexes both lists up to the size of a.tracks and would read
    // past the end of a shorter b.tracks. The assertion returns from this function only, so the
    // calling test carries on, with duration and the file fields unchecked.
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    for (size_t i = 0; i < a.tracks.size(); ++i) {
        EXPECT_EQ(a.tracks[i].channelIndex, b.tracks[i].channelIndex) << "track " << i;
        EXPECT_EQ(a.tracks[i].name, b.tracks[i].name) << "track " << i;
        EXPECT_EQ(a.tracks[i].function, b.tracks[i].function) << "track " << i;
    }
    EXPECT_EQ(a.duration, b.duration);
    if (fileFields) {
        EXPECT_EQ(a.filename, b.filename);
        EXPECT_EQ(a.fileSize, b.fileSize);
    }
}
